# Writes OUT as the compile hint's line (the first line of HINT, web/compile_hint.js) followed by
# the script IN, so that the browser compiles all of a vendored script's functions while it
# downloads, off the main thread, where each would otherwise be compiled at its first call.
#   cmake -DHINT=... -DIN=... -DOUT=... -P with_compile_hint.cmake
file(STRINGS ${HINT} hint LIMIT_COUNT 1)
file(READ ${IN} script)
file(WRITE ${OUT} "${hint}\n${script}")
