#include "host/storage/sqlite/latin1_text.h"

#include <cstring>

namespace qor::host::sqlite {

size_t utf8Length(std::string_view latin1) {
  size_t length = latin1.size();
  for (char c : latin1) length += static_cast<unsigned char>(c) >> 7;
  return length;
}

void writeUtf8(std::string_view latin1, char* out) {
  for (char c : latin1) {
    auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      *out++ = c;
    } else {
      *out++ = static_cast<char>(0xC0 | (byte >> 6));
      *out++ = static_cast<char>(0x80 | (byte & 0x3F));
    }
  }
}

std::string toUtf8(std::string_view latin1) {
  std::string out(utf8Length(latin1), '\0');
  writeUtf8(latin1, out.data());
  return out;
}

namespace {

// How many bytes the text starts with below 0x80, eight at a time.
size_t asciiPrefix(std::string_view text) {
  size_t at = 0;
  for (; at + 8 <= text.size(); at += 8) {
    uint64_t word;
    std::memcpy(&word, text.data() + at, sizeof word);
    if ((word & 0x8080808080808080ull) != 0) break;
  }
  while (at < text.size() && static_cast<unsigned char>(text[at]) < 0x80) ++at;
  return at;
}

}  // namespace

bool toLatin1(std::string_view utf8, uint8_t* out, size_t capacity, size_t* written,
              std::string* fault) {
  // Nearly every text is ASCII throughout: its bytes are its characters, and
  // they go across in one copy. The rest is decoded character by character.
  if (size_t ascii = asciiPrefix(utf8); ascii == utf8.size() && ascii <= capacity) {
    std::memcpy(out, utf8.data(), ascii);
    *written = ascii;
    return true;
  }
  size_t count = 0;
  for (size_t i = 0; i < utf8.size(); ++count) {
    auto lead = static_cast<unsigned char>(utf8[i]);
    unsigned char byte = lead;
    if (lead < 0x80) {
      i += 1;
    } else if ((lead == 0xC2 || lead == 0xC3) && i + 1 < utf8.size() &&
               (static_cast<unsigned char>(utf8[i + 1]) & 0xC0) == 0x80) {
      byte = static_cast<unsigned char>(((lead & 0x03) << 6) |
                                        (static_cast<unsigned char>(utf8[i + 1]) & 0x3F));
      i += 2;
    } else {
      // A well-formed sequence for a character above U+00FF gets its own reason:
      // the file is readable, the host just cannot hold the character.
      size_t extra = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC4 ? 1 : 0;
      bool wellFormed = extra > 0 && lead <= 0xF4;
      for (size_t k = 1; wellFormed && k <= extra; ++k) {
        wellFormed = i + k < utf8.size() &&
                     (static_cast<unsigned char>(utf8[i + k]) & 0xC0) == 0x80;
      }
      *fault = wellFormed ? "a text holds a character above U+00FF, which Latin-1 cannot hold"
                          : "a text is not valid UTF-8";
      return false;
    }
    if (count >= capacity) {
      *fault = "a text is longer than its column (" + std::to_string(capacity) + " characters)";
      return false;
    }
    out[count] = byte;
  }
  *written = count;
  return true;
}

bool toLatin1(std::string_view utf8, std::string* out, std::string* fault) {
  out->assign(utf8.size(), '\0');  // never longer than its UTF-8 form
  size_t written = 0;
  if (!toLatin1(utf8, reinterpret_cast<uint8_t*>(out->data()), out->size(), &written, fault)) {
    return false;
  }
  out->resize(written);
  return true;
}

}  // namespace qor::host::sqlite
