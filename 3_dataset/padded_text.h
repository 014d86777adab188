#pragma once
// The engine's fixed-width names: blank-padded fields without terminator.
#include <cstdint>

namespace qor {

// The width of the engine's name fields: formats, informats, types, libraries.
constexpr int32_t kNameWidth = 8;

// Copies at most `width` bytes of source into the field and fills the rest
// with blanks; writes no terminator. A source of length 0 gives blanks.
void copyPadded(const char* source, int32_t length, char* field, int32_t width);

// Length of a name held in a padded field: up to its first blank, or the whole width.
int32_t paddedNameLength(const char* field, int32_t width);

// Length of a text that may be absent (0 then).
int32_t textLength(const char* text);

}  // namespace qor
