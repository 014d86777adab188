/*
 * Finds a record's bookmark in one of two ways, chosen at construction by whether the table is
 * addressable by offset. An addressable table is asked anew for each number. For other tables the
 * first request fills a map in one pass, and later requests are answered from it.
 */
#include "qords/commands/record_bookmarks.h"

namespace qor::qords {

RecordBookmarks::RecordBookmarks(ClientDataSet& dataset)
    : dataset_(dataset), addressable_(dataset.properties().offsetAddressable) {}

std::optional<std::vector<uint8_t>> RecordBookmarks::of(int32_t number) {
  if (addressable_) return dataset_.bookmarkOf(number);
  if (!scanned_) scan();
  auto found = byNumber_.find(number);
  if (found == byNumber_.end()) return std::nullopt;
  return found->second;
}

void RecordBookmarks::scan() {
  scanned_ = true;
  ReadRequest read;
  read.flags = kFromFirst | kWithBookmarks;
  read.key = kStoredKey;
  read.rows = 1000;
  RecordBlock block;
  while (true) {
    dataset_.read(read, block);
    for (int32_t r = 0; r < block.rows(); ++r) {
      const uint8_t* bookmark = block.bookmark(r);
      if (bookmark == nullptr) continue;
      byNumber_.emplace(block.recordNumber(r),
                        std::vector<uint8_t>(bookmark, bookmark + block.bookmarkLength()));
    }
    // A block that is not full ends the scan, as does the end status: 2500 records come as 1000,
    // 1000 and 500.
    if (block.rows() < read.rows || block.status() == kEndedAtEnd) return;
    read.flags = kWithBookmarks;  // on from where the last block ended
  }
}

}  // namespace qor::qords
