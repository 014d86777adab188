# The libraries qords is built with, all kept ones: CLI11 (arguments),
# nlohmann-json, fmt (header-only here), libcsv (RFC 4180 CSV) and libedit
# (the shell's line editing). Sets QOR_QORDS_LIBRARIES, or turns QOR_QORDS
# off with a message when one is missing.
if(WIN32)
  # The Windows build (mingw-w64) takes the three header-only libraries from
  # the build machine's Debian packages, through a directory of its own that
  # holds only them: /usr/include itself, with glibc's headers, must never be
  # on the cross compiler's path. libcsv is compiled from its source
  # (QOR_LIBCSV_SOURCE, which scripts/lib/setup.sh fetches). No libedit: the
  # shell reads lines without editing there.
  set(QOR_HEADER_ONLY_INCLUDE /usr/include CACHE PATH
      "Where the build machine's CLI, nlohmann and fmt header directories are")
  set(QOR_LIBCSV_SOURCE "" CACHE PATH "Directory holding libcsv.c and csv.h (libcsv's source)")
  set(QOR_QORDS_MISSING "")
  set(headers ${CMAKE_BINARY_DIR}/qords_headers)
  file(MAKE_DIRECTORY ${headers})
  foreach(entry CLI:CLI/CLI.hpp nlohmann:nlohmann/json.hpp fmt:fmt/format.h)
    string(REGEX MATCH "^[^:]*" folder "${entry}")
    string(REGEX REPLACE "^[^:]*:" "" header "${entry}")
    if(EXISTS ${QOR_HEADER_ONLY_INCLUDE}/${header})
      file(CREATE_LINK ${QOR_HEADER_ONLY_INCLUDE}/${folder} ${headers}/${folder} SYMBOLIC)
    else()
      list(APPEND QOR_QORDS_MISSING ${QOR_HEADER_ONLY_INCLUDE}/${header})
    endif()
  endforeach()
  if(NOT EXISTS "${QOR_LIBCSV_SOURCE}/libcsv.c" OR NOT EXISTS "${QOR_LIBCSV_SOURCE}/csv.h")
    list(APPEND QOR_QORDS_MISSING "QOR_LIBCSV_SOURCE (libcsv.c and csv.h: "
                "bash -c 'source scripts/lib/setup.sh && qor_libcsv_source' fetches them)")
  endif()
  if(QOR_QORDS_MISSING)
    message(STATUS "qords is not built: ${QOR_QORDS_MISSING} not found")
    set(QOR_QORDS OFF)
  else()
    # Third-party code: none of the project's warnings and none of the compiler's.
    add_library(qor_libcsv STATIC ${QOR_LIBCSV_SOURCE}/libcsv.c)
    target_include_directories(qor_libcsv SYSTEM PUBLIC ${QOR_LIBCSV_SOURCE})
    target_compile_options(qor_libcsv PRIVATE -w)
    add_library(qor_qords_dependencies INTERFACE)
    target_include_directories(qor_qords_dependencies SYSTEM INTERFACE ${headers})
    target_compile_definitions(qor_qords_dependencies INTERFACE FMT_HEADER_ONLY)
    target_link_libraries(qor_qords_dependencies INTERFACE qor_libcsv)
    set(QOR_QORDS_LIBRARIES qor_qords_dependencies)
  endif()
  return()
endif()
find_path(QOR_CLI11_INCLUDE CLI/CLI.hpp)
find_path(QOR_JSON_INCLUDE nlohmann/json.hpp)
find_path(QOR_FMT_INCLUDE fmt/format.h)
find_path(QOR_CSV_INCLUDE csv.h)
find_library(QOR_CSV_LIBRARY csv)
find_path(QOR_EDIT_INCLUDE editline/readline.h)
find_library(QOR_EDIT_LIBRARY edit)
set(QOR_QORDS_MISSING "")
foreach(found QOR_CLI11_INCLUDE QOR_JSON_INCLUDE QOR_FMT_INCLUDE QOR_CSV_INCLUDE
              QOR_CSV_LIBRARY QOR_EDIT_INCLUDE QOR_EDIT_LIBRARY)
  if(NOT ${found})
    list(APPEND QOR_QORDS_MISSING ${found})
  endif()
endforeach()
if(QOR_QORDS_MISSING)
  message(STATUS "qords is not built: ${QOR_QORDS_MISSING} not found "
                 "(libcli11-dev nlohmann-json3-dev libfmt-dev libcsv-dev libedit-dev)")
  set(QOR_QORDS OFF)
else()
  add_library(qor_qords_dependencies INTERFACE)
  target_include_directories(qor_qords_dependencies SYSTEM INTERFACE
                             ${QOR_CLI11_INCLUDE} ${QOR_JSON_INCLUDE} ${QOR_FMT_INCLUDE}
                             ${QOR_CSV_INCLUDE} ${QOR_EDIT_INCLUDE})
  target_compile_definitions(qor_qords_dependencies INTERFACE FMT_HEADER_ONLY)
  target_link_libraries(qor_qords_dependencies INTERFACE ${QOR_CSV_LIBRARY} ${QOR_EDIT_LIBRARY})
  set(QOR_QORDS_LIBRARIES qor_qords_dependencies)
endif()
