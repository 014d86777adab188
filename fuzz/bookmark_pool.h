// Bookmarks a DataSet handed out during one fuzz input, kept so that later
// calls reach real records rather than only made-up positions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/byte_stream.h"

namespace qor::fuzz {

class BookmarkPool {
 public:
  static constexpr size_t kBookmarkLength = 8;  // the fuzz table's

  bool empty() const { return bytes_.size() < kBookmarkLength; }

  // Keeps the bytes of a returned bookmark array; the pool stays bounded.
  void keep(const uint8_t* data, int64_t length) {
    if (length <= 0 || length > 4096 || bytes_.size() > 4096) return;
    bytes_.insert(bytes_.end(), data, data + length);
  }

  // One kept bookmark, or a run of several; a shape of 240 and above alters
  // one byte, of 248 and above also cuts the run short. Not on an empty pool.
  std::vector<uint8_t> pick(ByteStream& in, uint8_t shape, bool several) const {
    size_t whole = bytes_.size() / kBookmarkLength;
    size_t first = in.byte() % whole;
    size_t count = several ? 1 + in.byte() % (whole - first) : 1;
    std::vector<uint8_t> values(
        bytes_.begin() + static_cast<ptrdiff_t>(first * kBookmarkLength),
        bytes_.begin() + static_cast<ptrdiff_t>((first + count) * kBookmarkLength));
    if (shape >= 240) values[in.byte() % values.size()] ^= in.byte();
    if (shape >= 248) values.resize(in.byte() % (values.size() + 1));
    return values;
  }

 private:
  std::vector<uint8_t> bytes_;  // the kept arrays' bytes, back to back
};

}  // namespace qor::fuzz
