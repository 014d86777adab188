#include "qords/input/json_reader.h"

#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <vector>
#include <nlohmann/json.hpp>

#include "qords/input/line_input.h"
#include "qords/values/latin1.h"

namespace qor::qords {

namespace {

// What nlohmann's lexer reads, with the line of the character it took last
// (a number's lexer takes one character past the number, so the line of the
// last character is taken before counting a line feed) and whether the last
// word it took had a minus (the integer tokens reach the handler as values
// only, and "-0" must keep its sign). From a file or from one line held in
// memory.
class CountingInput {
 public:
  explicit CountingInput(std::FILE* file) : file_(file), buffer_(65536) {}
  CountingInput(std::string_view text, int64_t line) : text_(text), newlines_(line - 1) {}

  int peek() {
    if (next_ == kUnread) {
      if (at_ == text_.size() && file_ != nullptr) {
        // The file is read a buffer at a time: the lexer takes one
        // character per call.
        size_t n = std::fread(buffer_.data(), 1, buffer_.size(), file_);
        text_ = std::string_view(buffer_.data(), n);
        at_ = 0;
      }
      next_ = at_ < text_.size() ? static_cast<unsigned char>(text_[at_++]) : EOF;
    }
    return next_;
  }
  void advance() {
    int c = peek();
    next_ = kUnread;
    lastLine_ = newlines_ + 1;
    if (c == '\n') ++newlines_;
    bool separator = c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == ',' || c == ':' ||
                     c == '[' || c == ']' || c == '{' || c == '}';
    if (!separator) {
      if (wordEnded_) negativeWord_ = c == '-';
      wordEnded_ = false;
    } else {
      wordEnded_ = true;
    }
  }
  int64_t lastLine() const { return lastLine_; }
  // Whether the word taken last (a number, a literal) starts with a minus.
  bool lastWordNegative() const { return negativeWord_; }

 private:
  static constexpr int kUnread = -2;
  std::FILE* file_ = nullptr;
  std::vector<char> buffer_;
  std::string_view text_;
  size_t at_ = 0;
  int next_ = kUnread;
  int64_t newlines_ = 0;
  int64_t lastLine_ = 1;
  bool negativeWord_ = false;
  bool wordEnded_ = true;
};

class CountingIterator {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = char;

  CountingIterator() = default;
  explicit CountingIterator(CountingInput* input) : input_(input) {}
  char operator*() const { return static_cast<char>(input_->peek()); }
  CountingIterator& operator++() {
    input_->advance();
    return *this;
  }
  CountingIterator operator++(int) {
    CountingIterator before = *this;
    input_->advance();
    return before;
  }
  // Only ever compared with the end.
  bool operator==(const CountingIterator& other) const { return atEnd() == other.atEnd(); }
  bool operator!=(const CountingIterator& other) const { return !(*this == other); }

 private:
  bool atEnd() const { return input_ == nullptr || input_->peek() == EOF; }
  CountingInput* input_ = nullptr;
};

// What nlohmann's parse errors say, without their own position (the
// reader's message gives the line).
std::string syntaxText(const nlohmann::detail::exception& error) {
  std::string text = error.what();
  size_t column = text.find(", column ");
  size_t colon = column == std::string::npos ? std::string::npos : text.find(": ", column);
  if (colon != std::string::npos) return text.substr(colon + 2);
  size_t bracket = text.find("] ");
  return bracket == std::string::npos ? text : text.substr(bracket + 2);
}

}  // namespace

// Turns the SAX events of records into the reader's records; throws an input
// error for anything that is not an object of values where a record belongs.
class JsonRecordHandler : public nlohmann::json_sax<nlohmann::json> {
 public:
  JsonRecordHandler(JsonReader& reader, CountingInput& input)
      : reader_(reader), input_(input), recordDepth_(reader.lines_ ? 1 : 2) {}

  bool null() override {
    fillValue("null").kind = InputValue::Kind::kNull;
    return true;
  }
  bool boolean(bool value) override {
    const char* word = value ? "true" : "false";
    notARecord(word);
    fail("column " + key() + ": " + word + " is not a value (a number, a text or null)");
  }
  bool number_integer(number_integer_t value) override {
    std::string text = value == 0 && input_.lastWordNegative() ? "-0" : std::to_string(value);
    number(text == "-0" ? -0.0 : static_cast<double>(value), text);
    return true;
  }
  bool number_unsigned(number_unsigned_t value) override {
    number(static_cast<double>(value), std::to_string(value));
    return true;
  }
  bool number_float(number_float_t value, const string_t& text) override {
    number(value, text);
    return true;
  }
  bool string(string_t& text) override {
    InputValue& value = fillValue("a text");
    value.kind = InputValue::Kind::kString;
    value.text = latin1("column " + key() + ": the text", text);
    return true;
  }
  bool binary(binary_t&) override { fail("binary values are not JSON"); }
  bool start_object(std::size_t) override {
    if (depth_ == recordDepth_ - 1) {
      record_ = &reader_.beginRecord(input_.lastLine());
    } else if (depth_ == recordDepth_) {
      fail("column " + key() + ": an object is not a value (a number, a text or null)");
    } else {
      notARecord("an object");
    }
    ++depth_;
    return true;
  }
  bool key(string_t& name) override {
    int64_t line = input_.lastLine();
    std::string latin1Name = latin1("the column name", name);
    if (latin1Name.empty()) fail("a column name is empty");
    field_ = reader_.fieldIndex(latin1Name, line);
    return true;
  }
  bool end_object() override {
    --depth_;
    if (depth_ == recordDepth_ - 1) {
      record_ = nullptr;
      reader_.endRecord();
    }
    return true;
  }
  bool start_array(std::size_t) override {
    if (depth_ == 0 && !reader_.lines_) {
      ++depth_;
      return true;
    }
    if (depth_ == recordDepth_) {
      fail("column " + key() + ": an array is not a value (a number, a text or null)");
    }
    notARecord("an array");
    return true;
  }
  bool end_array() override {
    --depth_;
    return true;
  }
  bool parse_error(std::size_t, const std::string&,
                   const nlohmann::detail::exception& error) override {
    fail("not valid JSON: " + syntaxText(error));
  }

 private:
  [[noreturn]] void fail(const std::string& text) { reader_.fail(input_.lastLine(), text); }
  // Fails when a value of this kind stands where a record belongs.
  void notARecord(const char* what) {
    if (depth_ == recordDepth_) return;
    if (reader_.lines_) fail(std::string("a line must hold one JSON object, not ") + what);
    if (depth_ == 0) {
      fail(std::string("the input must be a JSON array of objects, not ") + what +
           " (for one object per line, say --input jsonl)");
    }
    fail(std::string("a record must be a JSON object, not ") + what);
  }
  InputValue& fillValue(const char* what) {
    notARecord(what);
    return reader_.valueToFill(*record_, field_, input_.lastLine());
  }
  void number(double value, const std::string& text) {
    InputValue& filled = fillValue("a number");
    filled.kind = InputValue::Kind::kNumber;
    filled.number = value;
    filled.text = text;
  }
  std::string key() const { return utf8FromLatin1(reader_.fields()[field_].name); }
  std::string latin1(const std::string& what, const std::string& utf8) {
    std::optional<std::string> text = latin1FromInput(utf8, problem_);
    if (!text) fail(what + " " + problem_);
    return std::move(*text);
  }

  JsonReader& reader_;
  CountingInput& input_;
  const int recordDepth_;
  int depth_ = 0;
  InputRecord* record_ = nullptr;
  size_t field_ = 0;
  std::string problem_;
};

void JsonReader::readRecords() {
  std::FILE* in = source_.file();
  if (!lines_) {
    int c;
    while ((c = std::getc(in)) == ' ' || c == '\t' || c == '\r' || c == '\n') {
    }
    if (c == EOF) fail(0, "the input is empty: a JSON array of records is expected");
    source_.rewind();
    CountingInput input(in);
    JsonRecordHandler handler(*this, input);
    nlohmann::json::sax_parse(CountingIterator(&input), CountingIterator(), &handler);
    return;
  }
  LineInput lines(in);
  int64_t number = 0;
  while (std::optional<std::string_view> next = lines.next()) {
    ++number;
    std::string_view line = *next;
    if (line.find_first_not_of(" \t\r\n") == std::string_view::npos) continue;
    CountingInput input(line, number);
    JsonRecordHandler handler(*this, input);
    nlohmann::json::sax_parse(CountingIterator(&input), CountingIterator(), &handler);
  }
}

}  // namespace qor::qords
