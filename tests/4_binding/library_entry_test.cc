#include "4_binding/library_entry.h"

#include <gtest/gtest.h>

namespace qor {
namespace {

TEST(LibraryEntryTest, ReportsSuccessForEveryNotification) {
  // Process detach, process attach, thread attach, thread detach.
  for (uint32_t reason : {0u, 1u, 2u, 3u}) {
    int marker = 0;
    EXPECT_EQ(libraryLoadEntry(&marker, reason, nullptr), 1) << reason;
  }
}

}  // namespace
}  // namespace qor
