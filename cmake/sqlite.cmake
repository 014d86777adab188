# SQLite for the host's SQLite storage: the target qor_sqlite3.
#
# The Linux x86_64 builds link the distribution's library (Debian's
# libsqlite3-dev). The i686 build and the Windows builds have none to link:
# they compile SQLite's amalgamation (sqlite3.c and sqlite3.h, one directory,
# QOR_SQLITE_AMALGAMATION) into a static library. scripts/lib/setup.sh fetches
# and checks the amalgamation before configuring and passes the directory;
# the build itself never downloads.
#
# QOR_SQLITE_BUNDLED tells which of the two a build has, and
# QOR_SQLITE_MINIMUM_VERSION_NUMBER the oldest SQLite it accepts, in
# sqlite3_libversion_number()'s form (tests/host/sqlite_library_test.cc
# checks the library against both).
if(WIN32 OR CMAKE_SYSTEM_PROCESSOR MATCHES "^i[3-6]86$")
  set(QOR_SQLITE_BUNDLED ON)
  # The amalgamation scripts/lib/setup.sh pins (qor_sqlite_npm_version).
  set(QOR_SQLITE_MINIMUM_VERSION_NUMBER 3050000)
  set(QOR_SQLITE_AMALGAMATION "" CACHE PATH
      "Directory holding SQLite's amalgamation (sqlite3.c, sqlite3.h) for the builds without a system SQLite")
  if(NOT EXISTS "${QOR_SQLITE_AMALGAMATION}/sqlite3.c" OR NOT EXISTS "${QOR_SQLITE_AMALGAMATION}/sqlite3.h")
    message(FATAL_ERROR
      "This build (${CMAKE_SYSTEM_NAME} ${CMAKE_SYSTEM_PROCESSOR}) compiles SQLite from its amalgamation, "
      "but QOR_SQLITE_AMALGAMATION (\"${QOR_SQLITE_AMALGAMATION}\") is not a directory holding "
      "sqlite3.c and sqlite3.h. scripts/test and scripts/lib/setup.sh's qor_configure fetch it and pass it; "
      "to configure by hand, fetch it with\n"
      "  bash -c 'source scripts/lib/setup.sh && qor_sqlite_amalgamation'\n"
      "which prints the directory, and pass -DQOR_SQLITE_AMALGAMATION=<that directory>.")
  endif()
  # One static library, compiled once per build directory: the amalgamation is
  # one 9 MB C file that takes the better part of a minute to compile.
  add_library(qor_sqlite3 STATIC ${QOR_SQLITE_AMALGAMATION}/sqlite3.c)
  # SYSTEM: its header is third-party code too. The directory comes before the
  # compiler's own, so a distribution's sqlite3.h of another version (Debian's
  # x86_64 one in /usr/include) is never the one read.
  target_include_directories(qor_sqlite3 SYSTEM PUBLIC ${QOR_SQLITE_AMALGAMATION})
  target_compile_definitions(qor_sqlite3 PRIVATE
    SQLITE_THREADSAFE=1            # serialized: safe to call from any thread
    SQLITE_DEFAULT_FOREIGN_KEYS=0  # foreign keys off unless a connection turns them on
    SQLITE_OMIT_LOAD_EXTENSION     # a server loads no extensions (and needs no libdl)
    SQLITE_DQS=0)                  # a double-quoted name is never taken for a string
  # Third-party code: none of the project's warnings (qor_warnings is not
  # applied) and none of the compiler's. Optimised even in a debug build: it
  # is not the code being debugged, and unoptimised it slows every test that
  # stores through it.
  target_compile_options(qor_sqlite3 PRIVATE -w $<$<NOT:$<CONFIG:Release,MinSizeRel>>:-O2>)
  if(NOT WIN32)
    # Its mutexes are POSIX threads' (part of glibc's libc since 2.34).
    target_link_libraries(qor_sqlite3 PUBLIC Threads::Threads)
  endif()
else()
  set(QOR_SQLITE_BUNDLED OFF)
  set(QOR_SQLITE_MINIMUM_VERSION_NUMBER 3040000)
  find_package(SQLite3 3.40 REQUIRED)
  add_library(qor_sqlite3 INTERFACE)
  target_link_libraries(qor_sqlite3 INTERFACE SQLite::SQLite3)
endif()
