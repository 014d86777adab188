#pragma once
// Where a serving host keeps its tables, as a user says it: the engine
// ("sqlite", the default, or "memory") and, for SQLite, the root directory
// whose library files (<root>/<library>.sqlite) hold the tables.
#include <memory>
#include <string>

#include "host/storage/storage.h"

namespace qor::host {

struct StorageSettings {
  std::string engine = "sqlite";
  std::string root;
};

// The settings from the environment: QOR_ENGINE and QOR_ROOT, where set.
StorageSettings storageSettingsFromEnvironment();

// The storage the settings name; the root directory is made when it does not
// exist. Throws std::invalid_argument with a message for the user when the
// settings name no engine or SQLite has no root.
std::unique_ptr<Storage> openStorage(const StorageSettings& settings);

}  // namespace qor::host
