/*
 * Lays the environment's values over the default settings, and turns settings into a MemoryStorage
 * or a SqliteStorage, throwing std::invalid_argument for settings it cannot use.
 */
#include "host/storage_settings.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "host/storage/memory/memory_storage.h"
#include "host/storage/sqlite/sqlite_storage.h"

namespace qor::host {

StorageSettings storageSettingsFromEnvironment() {
  StorageSettings settings;
  // An empty QOR_ENGINE counts as unset and leaves the default engine.
  if (const char* engine = std::getenv("QOR_ENGINE"); engine != nullptr && *engine != '\0') {
    settings.engine = engine;
  }
  if (const char* root = std::getenv("QOR_ROOT"); root != nullptr) settings.root = root;
  return settings;
}

std::unique_ptr<Storage> openStorage(const StorageSettings& settings) {
  // Memory returns before the root is looked at, so it needs none.
  if (settings.engine == "memory") return std::make_unique<MemoryStorage>();
  if (settings.engine != "sqlite") {
    throw std::invalid_argument("unknown engine '" + settings.engine + "' (sqlite or memory)");
  }
  if (settings.root.empty()) {
    throw std::invalid_argument(
        "the SQLite engine needs a root directory for its library files (--root DIR or QOR_ROOT)");
  }
  std::error_code error;
  std::filesystem::create_directories(settings.root, error);
  // The second test catches a path that exists as something other than a directory when
  // create_directories reported no error.
  if (error || !std::filesystem::is_directory(settings.root)) {
    throw std::invalid_argument("cannot use " + settings.root + " as the root directory: " +
                                (error ? error.message() : std::string("not a directory")));
  }
  return std::make_unique<SqliteStorage>(settings.root);
}

}  // namespace qor::host
