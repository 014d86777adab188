/*
 * Turns an option text into a ParsedOptions in one pass from left to right. parseOpenOptions
 * drives an OptionReader, whose calls move a shared position forward and so must follow the order
 * of an item: skip blanks, keyword, equals sign, value, end of item. Small helpers then check
 * names and bookmark lengths. One bad item rejects the whole text, so a caller never gets part of
 * the options.
 */
#include "host/engine/engine_options.h"

#include <cctype>

#include "host/storage/table_definition.h"

namespace qor::host {

namespace {

std::string upper(std::string_view text) {
  std::string out(text);
  // toupper is undefined for negative values, hence the cast through unsigned char.
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// Keeps a view, not a copy, so the text must outlive the reader.
class OptionReader {
 public:
  explicit OptionReader(std::string_view text) : text_(text) {}

  // Also skips blanks, so it must run before keyword(), which would otherwise return an empty
  // string at a blank.
  bool atEnd() {
    while (pos_ < text_.size() && text_[pos_] == ' ') ++pos_;
    return pos_ >= text_.size();
  }
  // A keyword: up to '=' or a blank.
  std::string keyword() {
    size_t start = pos_;
    while (pos_ < text_.size() && text_[pos_] != ' ' && text_[pos_] != '=') ++pos_;
    return upper(text_.substr(start, pos_ - start));
  }
  bool equals() {
    if (pos_ < text_.size() && text_[pos_] == '=') {
      ++pos_;
      return true;
    }
    return false;
  }
  // A bare value up to the next blank.
  std::string word() {
    size_t start = pos_;
    while (pos_ < text_.size() && text_[pos_] != ' ') ++pos_;
    return std::string(text_.substr(start, pos_ - start));
  }
  // 'text' with '' standing for one quote; nullopt when it is not closed.
  std::optional<std::string> quoted() {
    if (pos_ >= text_.size() || text_[pos_] != '\'') return std::nullopt;
    std::string out;
    // Two quotes in a row add one quote and skip both; a single one closes the value. 'it''s'
    // gives it's, with the position just past the closing quote.
    for (++pos_; pos_ < text_.size(); ++pos_) {
      if (text_[pos_] != '\'') {
        out += text_[pos_];
      } else if (pos_ + 1 < text_.size() && text_[pos_ + 1] == '\'') {
        out += '\'';
        ++pos_;
      } else {
        ++pos_;
        return out;
      }
    }
    return std::nullopt;
  }
  // The item must end here.
  bool endOfItem() const { return pos_ >= text_.size() || text_[pos_] == ' '; }

 private:
  std::string_view text_;
  size_t pos_ = 0;
};

std::optional<int32_t> bookmarkLength(const std::string& text) {
  // At most two digits are accepted, so the sum below cannot overflow.
  if (text.empty() || text.size() > 2) return std::nullopt;
  int32_t value = 0;
  for (char c : text) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value < kMinBookmarkLength || value > kMaxBookmarkLength) return std::nullopt;
  return value;
}

// Refusing an empty name makes "TYPE=" followed by a blank an error.
std::optional<std::string> shortName(const std::string& text) {
  if (text.empty() || text.size() > 8) return std::nullopt;
  return text;
}

}  // namespace

// A keyword given twice is accepted and the later value replaces the earlier one. An empty text
// gives the defaults.
std::optional<ParsedOptions> parseOpenOptions(std::string_view text) {
  ParsedOptions options;
  OptionReader reader(text);
  while (!reader.atEnd()) {
    std::string key = reader.keyword();
    if (key == "SEQUENTIAL") {
      options.sequential = true;
      if (!reader.endOfItem()) return std::nullopt;
      continue;
    }
    if (!reader.equals()) return std::nullopt;
    if (key == "LABEL") {
      options.label = reader.quoted();
      if (!options.label || options.label->size() > kMaxTableLabel) return std::nullopt;
    } else if (key == "TYPE") {
      options.type = shortName(reader.word());
      if (!options.type) return std::nullopt;
    } else if (key == "COMPRESS") {
      options.compression = shortName(reader.word());
      if (!options.compression) return std::nullopt;
    } else if (key == "BOOKMARK") {
      options.bookmarkLength = bookmarkLength(reader.word());
      if (!options.bookmarkLength) return std::nullopt;
    } else {
      return std::nullopt;
    }
    // Catches text stuck to a value, such as LABEL='A'B, where quoted() stops after the closing
    // quote.
    if (!reader.endOfItem()) return std::nullopt;
  }
  return options;
}

}  // namespace qor::host
