// The decoder both DataSet fuzz targets read their input with. The committed
// seeds mean calls only through it: a change here changes what every seed
// asks for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace qor::fuzz {

// Reads the input front to back; past the end every read gives zeros.
class ByteStream {
 public:
  ByteStream(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool empty() const { return position_ >= size_; }
  uint8_t byte() { return position_ < size_ ? data_[position_++] : 0; }
  uint16_t word16() { return static_cast<uint16_t>(byte() | byte() << 8); }
  uint32_t word32() { return word16() | static_cast<uint32_t>(word16()) << 16; }
  double number() {
    uint64_t bits = word32() | static_cast<uint64_t>(word32()) << 32;
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
  }
  // Small counts most of the time, now and then a large one (at most 65535).
  uint32_t count(uint32_t small) {
    uint8_t b = byte();
    if (b < 240) return b % (small + 1);
    return word16();
  }
  // Up to `longest` bytes of any value.
  std::string rawText(size_t longest) {
    size_t length = byte() % (longest + 1);
    std::string text;
    for (size_t i = 0; i < length; ++i) text += static_cast<char>(byte());
    return text;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t position_ = 0;
};

}  // namespace qor::fuzz
