//# allFunctionsCalledOnLoad
// Put before each program's script by the build (emcc --extern-pre-js): the line above has the
// browser compile all of the script's functions while it downloads, off the main thread, where
// each would otherwise be compiled at its first call, on the main thread, on the program's way to
// its first wait for a key.
