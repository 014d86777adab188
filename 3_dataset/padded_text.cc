/*
 * Converts between C strings and blank-padded fixed-width fields, and measures both kinds.
 */
#include "3_dataset/padded_text.h"

#include <cstring>

namespace qor {

void copyPadded(const char* source, int32_t length, char* field, int32_t width) {
  if (width <= 0) return;
  int32_t copied = length < width ? length : width;
  if (copied > 0) std::memcpy(field, source, static_cast<size_t>(copied));
  // A negative length would otherwise start the fill before the field.
  if (copied < 0) copied = 0;
  std::memset(field + copied, ' ', static_cast<size_t>(width - copied));
}

int32_t paddedNameLength(const char* field, int32_t width) {
  if (width <= 0) return 0;
  // The first blank ends the name, so "AB CD" measures 2.
  const void* blank = std::memchr(field, ' ', static_cast<size_t>(width));
  return blank ? static_cast<int32_t>(static_cast<const char*>(blank) - field) : width;
}

int32_t textLength(const char* text) {
  return text ? static_cast<int32_t>(std::strlen(text)) : 0;
}

}  // namespace qor
