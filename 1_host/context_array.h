#pragma once
// The array record of every array argument and result of a call.
#include <cstdint>

#include "1_host/layout_check.h"

namespace qor {

constexpr uint16_t kColumnMajor = 0x1;  // layout flag bit 0

struct ContextArray {
  uint32_t hostWord;
  void* data;
  void* clientArray;     // set by the interface layer when it makes the client array
  uint16_t layoutFlags;
  uint16_t hostHalf;
  int32_t firstExtent;   // elements of a 1-D array; rows of a 2-D one
  int32_t secondExtent;  // columns of a 2-D array
};
QOR_CHECK_SIZE(ContextArray, 24);
QOR_CHECK_OFFSET(ContextArray, data, 4);
QOR_CHECK_OFFSET(ContextArray, clientArray, 8);
QOR_CHECK_OFFSET(ContextArray, layoutFlags, 12);
QOR_CHECK_OFFSET(ContextArray, firstExtent, 16);
QOR_CHECK_OFFSET(ContextArray, secondExtent, 20);

// Position of element (row, column) of a two-dimensional array, in either layout.
inline int32_t elementIndex(const ContextArray* array, int32_t row, int32_t column) {
  return (array->layoutFlags & kColumnMajor) ? column * array->firstExtent + row
                                             : row * array->secondExtent + column;
}

// Element count of an array that may be absent.
inline int32_t elementCount(const ContextArray* array) {
  return array ? array->firstExtent : 0;
}

template <typename T>
inline T* elements(const ContextArray* array) {
  return static_cast<T*>(array->data);
}

}  // namespace qor
