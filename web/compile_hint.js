//# allFunctionsCalledOnLoad
// Put before each program's script by the build (emcc --extern-pre-js), and its first line before
// the terminal's scripts (with_compile_hint.cmake): the line above has the browser compile all of
// the script's functions while it downloads, off the main thread, where each would otherwise be
// compiled at its first call, on the main thread, on the page's way to its first wait for a key.
