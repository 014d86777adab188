# The libraries qords is built with, all kept ones: CLI11 (arguments),
# nlohmann-json, fmt (header-only here), libcsv (RFC 4180 CSV) and libedit
# (the shell's line editing). Sets QOR_QORDS_LIBRARIES, or turns QOR_QORDS
# off with a message when one is missing.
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
