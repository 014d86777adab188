#pragma once
// The host's texts are Latin-1 (one byte, one character); the database file
// holds UTF-8 so that any SQLite tool shows them as they are. Every text
// crosses between the two here, both ways.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qor::host::sqlite {

// The UTF-8 length of a Latin-1 text: bytes above 0x7F take two.
size_t utf8Length(std::string_view latin1);
// Writes the UTF-8 form of a Latin-1 text at `out` (utf8Length bytes).
void writeUtf8(std::string_view latin1, char* out);
std::string toUtf8(std::string_view latin1);

// Decodes UTF-8 into Latin-1 bytes at `out`, at most `capacity` of them, and
// says how many it wrote. False, with the reason in *fault, when the text is
// not UTF-8, holds a character above U+00FF or does not fit.
bool toLatin1(std::string_view utf8, uint8_t* out, size_t capacity, size_t* written,
              std::string* fault);
// The same into a string of any length.
bool toLatin1(std::string_view utf8, std::string* out, std::string* fault);

}  // namespace qor::host::sqlite
