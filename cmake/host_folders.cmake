# The host's folders, one concern each, and the folders each may include: the
# one-way rule of the module's layers, checked by cmake/check_layers.cmake and
# followed by the libraries (each folder is its own library linking only
# these). Every folder may also include the host's records (1_host) and the
# platform library; the files directly in host/ put the host together and may
# include any folder.
set(QOR_HOST_FOLDERS
  "kernel:"
  "formats:"
  "storage:"
  "storage/memory:storage"
  "storage/sqlite:storage"
  "contexts:kernel"
  "modules:kernel"
  "dispatcher:kernel"
  "engine:kernel formats storage"
  "format_service:kernel formats storage engine"
  "table_files:formats storage engine format_service"
  "runtime:kernel contexts dispatcher")
# Libraries from outside the project that a folder links.
set(QOR_HOST_EXTERNAL_storage_sqlite qor_sqlite3)
