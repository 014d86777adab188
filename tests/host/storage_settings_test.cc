// The storage a serving host is pointed at: engine and root directory.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "host/storage_settings.h"

namespace qor::test {
namespace {

using host::openStorage;
using host::StorageSettings;

TEST(StorageSettingsTest, EachEngineGivesItsStorage) {
  EXPECT_STREQ(openStorage(StorageSettings{.engine = "memory"})->kind(), "memory");
  // The folder is removed first, so one left by an earlier run cannot make the directory check
  // below pass by itself.
  std::filesystem::path root = std::filesystem::temp_directory_path() / "qor-settings-root";
  std::filesystem::remove_all(root);
  // Three levels below a root that was just removed, so the storage has to make the whole chain of
  // parents, not only the last folder.
  std::filesystem::path nested = root / "made" / "on" / "demand";
  EXPECT_STREQ(openStorage(StorageSettings{.engine = "sqlite", .root = nested.string()})->kind(),
               "sqlite");
  EXPECT_TRUE(std::filesystem::is_directory(nested)) << "a missing root is made";
  std::filesystem::remove_all(root);
}

TEST(StorageSettingsTest, WhatCannotServeIsRefusedWithItsReason) {
  struct Case {
    StorageSettings settings;
    const char* reason;
  };
  // An ordinary file standing where the root directory should be, which can neither be entered nor
  // made into a folder.
  std::filesystem::path file = std::filesystem::temp_directory_path() / "qor-settings-not-a-dir";
  if (std::FILE* made = std::fopen(file.string().c_str(), "w")) std::fclose(made);
  const Case cases[] = {
      {{.engine = "postgres"}, "unknown engine 'postgres'"},
      {{.engine = "sqlite"}, "needs a root directory"},
      {{.engine = "sqlite", .root = file.string()}, "cannot use"},
  };
  for (const Case& c : cases) {
    try {
      openStorage(c.settings);
      // Reached only when openStorage returned. The loop then goes on, so one accepted setting
      // does not hide the later cases, while an exception of another type leaves the loop and
      // fails the test.
      ADD_FAILURE() << c.reason << ": no refusal";
    } catch (const std::invalid_argument& e) {
      EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
    }
  }
  std::filesystem::remove(file);
}

}  // namespace
}  // namespace qor::test
