# 64-bit Windows with mingw-w64's x86_64 compilers (posix thread model, which
# GoogleTest's threads need). CTest runs the programs under wine64
# (scripts/lib/wine_run.sh: a fresh prefix per run, the type library registered).
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(QOR_MINGW_PREFIX x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/lib/wine_run.sh)
