#pragma once
// The bookmarks of live records, by record number, found through reads. On
// a table positioned by number, each through ClientDataSet::bookmarkOf (the
// first record, then the one at the offset); a table that cannot be
// positioned by number (a sequential one) has its bookmarks read once, front
// to back, and kept.
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "qords/client/client_dataset.h"

namespace qor::qords {

class RecordBookmarks {
 public:
  explicit RecordBookmarks(ClientDataSet& dataset);

  // The bookmark of record `number`, or none when it is not a live record.
  std::optional<std::vector<uint8_t>> of(int32_t number);

 private:
  void scan();

  ClientDataSet& dataset_;
  bool addressable_;
  bool scanned_ = false;
  std::unordered_map<int32_t, std::vector<uint8_t>> byNumber_;
};

}  // namespace qor::qords
