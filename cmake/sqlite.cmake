# SQLite for the host's SQLite storage: the target qor_sqlite3.
find_package(SQLite3 REQUIRED)
add_library(qor_sqlite3 INTERFACE)
target_link_libraries(qor_sqlite3 INTERFACE SQLite::SQLite3)
