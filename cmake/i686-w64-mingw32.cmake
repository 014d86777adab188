# 32-bit Windows, the module's own platform: mingw-w64's i686 compilers with
# the posix thread model. Nothing built here runs on this machine; the build
# makes the module library qoryhr2.dll and inspects it.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(QOR_MINGW_PREFIX i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
