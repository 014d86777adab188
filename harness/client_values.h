#pragma once
// The values a client program holds: its strings and arrays (owned, given
// back when they go out of scope), made from and read as plain texts and
// numbers, and the error information a failed call leaves.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/automation.h"

namespace qor::harness {

// A client string the caller owns; none stands for an absent text.
class ClientText {
 public:
  ClientText() = default;
  // The text widened from Latin-1.
  explicit ClientText(const std::string& text);
  ~ClientText() { SysFreeString(text_); }
  ClientText(const ClientText&) = delete;
  ClientText& operator=(const ClientText&) = delete;

  BSTR get() const { return text_; }
  // Where a method puts a string it gives the client.
  BSTR* out() { return &text_; }
  std::string narrow() const;

 private:
  BSTR text_ = nullptr;
};

// The characters of a client string narrowed to Latin-1; none is empty.
std::string narrow(BSTR text);

// A client array the caller owns; it may hold none.
class ClientArray {
 public:
  ClientArray() = default;
  explicit ClientArray(SAFEARRAY* array) : array_(array) {}
  ~ClientArray() { SafeArrayDestroy(array_); }
  ClientArray(const ClientArray&) = delete;
  ClientArray& operator=(const ClientArray&) = delete;

  SAFEARRAY* get() const { return array_; }
  // Where a method puts an array it gives the client.
  SAFEARRAY** out() { return &array_; }
  // The number of dimensions; 0 when none.
  UINT dimensions() const { return SafeArrayGetDim(array_); }
  // The number of elements along a dimension (1: rows); 0 when none.
  int32_t extent(UINT dimension) const;
  // The element at [index] of a vector, or at [row, column] of a matrix.
  template <typename T>
  T at(LONG index, std::optional<LONG> column = std::nullopt) const {
    const void* element = elementAt(index, column);
    return element ? *static_cast<const T*>(element) : T{};
  }
  std::string text(LONG index, std::optional<LONG> column = std::nullopt) const {
    return narrow(at<BSTR>(index, column));
  }

 private:
  const void* elementAt(LONG index, std::optional<LONG> column) const;

  SAFEARRAY* array_ = nullptr;
};

// A client string widened from Latin-1 text, which the caller frees.
BSTR widen(const std::string& text);

// Client vectors and row-by-row matrices (dimension 1 = rows). An absent
// text is a none element.
SAFEARRAY* byteVector(const std::vector<uint8_t>& values);
SAFEARRAY* shortVector(const std::vector<int16_t>& values);
SAFEARRAY* textVector(const std::vector<std::optional<std::string>>& values);
SAFEARRAY* byteMatrix(LONG rows, LONG columns, const std::vector<uint8_t>& values);
SAFEARRAY* doubleMatrix(LONG rows, LONG columns, const std::vector<double>& values);
SAFEARRAY* textMatrix(LONG rows, LONG columns,
                      const std::vector<std::optional<std::string>>& values);

// The description of the thread's error information, which it takes; empty
// when there is none.
std::string takeErrorDescription();


}  // namespace qor::harness
