/*
 * Builds a table in a TableEngine from a line-based text: a QTAB 1 header, one table line, column
 * lines, then record and deleted lines. loadTableFile reads a file whole and passes it to
 * loadTable, which runs a fresh TableFileReader. The reader splits a line into Items, and the
 * line's keyword picks the method that checks them and adds to spec_ or records_. The engine is
 * called only after the last line has passed, so a fault in the text leaves it untouched. Faults
 * in the text go through fail(), which adds the line number held in line_.
 */
#include "host/table_files/table_file.h"

#include <cctype>
#include <cmath>
#include <fstream>
#include <optional>
#include <sstream>
#include <utility>
#include <vector>

#include "host/storage/table_definition.h"
#include "host/formats/formats.h"

namespace qor::host {

TableFileError::TableFileError(int32_t line, const std::string& reason)
    : std::runtime_error(line > 0 ? "line " + std::to_string(line) + ": " + reason : reason),
      line_(line),
      reason_(reason) {}

namespace {

// One blank-separated item: KEY=VALUE, a bare word, or a quoted text.
struct Item {
  std::string key;  // empty when the item has no '='
  // The surrounding quotes are gone and doubled quotes are folded, so 'O''Neil' arrives as O'Neil.
  std::string value;
  // Kept because the value alone no longer shows it: labels and character values must be quoted,
  // while names and numbers must not be.
  bool quoted = false;
};

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }

class TableFileReader {
 public:
  Table& load(TableEngine& engine, const std::string& text);

 private:
  struct Record {
    bool live;
    std::vector<Value> values;
  };

  // Being noreturn, it can end functions that return a value, such as load and quotedText, without
  // a return after it.
  [[noreturn]] void fail(const std::string& reason) const { throw TableFileError(line_, reason); }
  void readLine(std::string_view line);
  std::vector<Item> items(std::string_view text) const;
  std::string quotedText(std::string_view text, size_t& pos) const;
  void readTable(const std::vector<Item>& items);
  void readColumn(const std::vector<Item>& items);
  void readRecord(const std::vector<Item>& items, bool live);
  int32_t integer(const Item& item, int32_t low, int32_t high) const;
  double seconds(const Item& item) const;
  const std::string& bareName(const Item& item) const;
  void readFormat(const Item& item, std::string& name, int16_t& width, int16_t& decimals) const;

  // Counts from 1 while lines are read; load sets it afterwards to choose which line, if any, a
  // later fault is laid to.
  int32_t line_ = 0;
  bool sawHeader_ = false;
  bool sawTable_ = false;
  int32_t tableLine_ = 0;
  TableSpec spec_;
  // Values stand in column order, already checked against the columns' types and lengths.
  std::vector<Record> records_;
};

Table& TableFileReader::load(TableEngine& engine, const std::string& text) {
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    ++line_;
    // getline takes off only the \n, so a file with Windows line ends would otherwise leave a \r
    // in the last item of its lines.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    readLine(line);
  }
  // What is wrong with the whole text gets no line number.
  line_ = 0;
  if (!sawHeader_) fail("the file is empty: it must start with QTAB 1");
  if (!sawTable_) fail("there is no table line");
  // Records do not keep their line numbers, so whatever the engine refuses below is reported at
  // the table line, even when a record caused it.
  line_ = tableLine_;
  try {
    Table& table = engine.createTable(spec_);
    for (const Record& record : records_) {
      int32_t number = engine.appendRecord(table, record.values);
      // A deleted record is appended first and then deleted, so that it takes up its number: for
      // record, deleted, record the live ones are 1 and 3.
      if (!record.live) engine.deleteRecord(table, number);
    }
    return table;
  } catch (const std::logic_error& error) {
    // Only std::logic_error is turned into a TableFileError; other exceptions pass through to the
    // caller as they are.
    fail(error.what());
  }
}

void TableFileReader::readLine(std::string_view line) {
  size_t start = 0;
  while (start < line.size() && isBlank(line[start])) ++start;
  line.remove_prefix(start);
  // This comes before blank lines and # lines are skipped, so neither may stand above the header.
  // QTAB must be in upper case, while the keywords below are taken in any case.
  if (!sawHeader_) {
    std::vector<Item> header = items(line);
    if (header.size() != 2 || !header[0].key.empty() || header[0].value != "QTAB") {
      fail("the first line must be QTAB 1");
    }
    if (header[1].value != "1") fail("version " + header[1].value + " is not supported (only 1)");
    sawHeader_ = true;
    return;
  }
  if (line.empty() || line[0] == '#') return;
  size_t end = 0;
  while (end < line.size() && !isBlank(line[end])) ++end;
  std::string keyword = lower(line.substr(0, end));
  std::vector<Item> rest = items(line.substr(end));
  if (keyword == "table") {
    readTable(rest);
  } else if (keyword == "column") {
    readColumn(rest);
  } else if (keyword == "record" || keyword == "deleted") {
    readRecord(rest, keyword == "record");
  } else {
    fail("unknown line '" + keyword + "' (table, column, record, deleted or #)");
  }
}

// Expects pos on the opening quote and leaves it just past the closing one. Two quotes in a row
// stand for one: 'it''s' gives it's. A text that runs to the end of the line without a closing
// quote fails.
std::string TableFileReader::quotedText(std::string_view text, size_t& pos) const {
  std::string out;
  for (++pos; pos < text.size(); ++pos) {
    if (text[pos] != '\'') {
      out += text[pos];
    } else if (pos + 1 < text.size() && text[pos + 1] == '\'') {
      out += '\'';
      ++pos;
    } else {
      ++pos;
      // Without this, 'a'b would pass as two items.
      if (pos < text.size() && !isBlank(text[pos])) fail("a blank must follow a quoted text");
      return out;
    }
  }
  fail("a quoted text is not closed");
}

// Cuts a line at blanks outside quotes. For name=AGE hidden label='Age in years' it gives three
// items: key name with value AGE, a bare word hidden with no key, and key label with a quoted
// value that keeps its blanks. Only keys are put in lower case; values stay as written.
std::vector<Item> TableFileReader::items(std::string_view text) const {
  std::vector<Item> list;
  size_t pos = 0;
  while (true) {
    while (pos < text.size() && isBlank(text[pos])) ++pos;
    if (pos >= text.size()) return list;
    Item item;
    if (text[pos] == '\'') {
      item.value = quotedText(text, pos);
      item.quoted = true;
      list.push_back(std::move(item));
      continue;
    }
    size_t start = pos;
    // Stops at a quote as well, so that a word running into one, like ab'c', is refused rather
    // than split.
    while (pos < text.size() && !isBlank(text[pos]) && text[pos] != '=' && text[pos] != '\'') {
      ++pos;
    }
    std::string word(text.substr(start, pos - start));
    if (pos < text.size() && text[pos] == '\'') fail("a quote inside '" + word + "'");
    if (pos < text.size() && text[pos] == '=') {
      item.key = lower(word);
      ++pos;
      if (pos < text.size() && text[pos] == '\'') {
        item.value = quotedText(text, pos);
        item.quoted = true;
      } else {
        start = pos;
        while (pos < text.size() && !isBlank(text[pos])) ++pos;
        item.value = std::string(text.substr(start, pos - start));
        // A bare value runs to the next blank, so a=b=c is first read whole as b=c and then
        // refused here.
        if (item.value.find_first_of("'=") != std::string::npos) {
          fail("unexpected character in '" + item.key + "=" + item.value + "'");
        }
      }
      // An empty key marks a bare word or a plain value, so =5 would otherwise pass for the value
      // 5.
      if (item.key.empty()) fail("'=' without a key");
    } else {
      item.value = std::move(word);
    }
    list.push_back(std::move(item));
  }
}

int32_t TableFileReader::integer(const Item& item, int32_t low, int32_t high) const {
  const std::string& text = item.value;
  // Nine digits at most keep std::stoi within range, since 999999999 fits an int32_t and ten
  // digits may not. Signs are not digits, so negative numbers fail too, while leading zeros are
  // fine: 007 is 7.
  bool digits = !text.empty() && text.size() <= 9 && !item.quoted;
  for (char c : text) digits = digits && std::isdigit(static_cast<unsigned char>(c));
  int32_t value = digits ? std::stoi(text) : -1;
  if (!digits || value < low || value > high) {
    fail(item.key + " must be a whole number from " + std::to_string(low) + " to " +
         std::to_string(high) + ", not '" + text + "'");
  }
  return value;
}

double TableFileReader::seconds(const Item& item) const {
  std::optional<double> value =
      item.quoted ? std::nullopt : readNumeric(FormatKind::kFixed, item.value);
  // NaN is refused for a date, though readRecord takes it as a column's value.
  if (!value || std::isnan(*value)) fail(item.key + " must be a number, not '" + item.value + "'");
  return *value;
}

// The reference points into the item, so callers copy the text before the item list goes away.
const std::string& TableFileReader::bareName(const Item& item) const {
  if (item.quoted) fail(item.key + " must be written without quotes");
  if (item.value.empty()) fail(item.key + " is empty");
  return item.value;
}

void TableFileReader::readFormat(const Item& item, std::string& name, int16_t& width,
                                 int16_t& decimals) const {
  const std::string& text = item.value;
  size_t pos = 0;
  if (pos < text.size() && text[pos] == '$') ++pos;
  while (pos < text.size() && (std::isalpha(static_cast<unsigned char>(text[pos])) ||
                               text[pos] == '_')) {
    ++pos;
  }
  size_t widthStart = pos;
  while (pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos]))) ++pos;
  size_t dot = pos;
  // Five digits cannot overflow std::stoi, and the check against 32767 below keeps the cast to
  // int16_t exact: 40000 passes here and fails there.
  if (item.quoted || dot >= text.size() || text[dot] != '.' || dot - widthStart > 5) {
    fail(item.key + " '" + text + "' is not NAMEw.d (for example F6.1, DATE9., $8.)");
  }
  pos = dot + 1;
  while (pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos]))) ++pos;
  if (pos != text.size() || pos - dot - 1 > 2) {
    fail(item.key + " '" + text + "' is not NAMEw.d (for example F6.1, DATE9., $8.)");
  }
  name = text.substr(0, widthStart);
  std::string widthText = text.substr(widthStart, dot - widthStart);
  std::string decimalsText = text.substr(dot + 1);
  int32_t widthValue = widthText.empty() ? 0 : std::stoi(widthText);
  if (widthValue > 32767) fail(item.key + " width " + widthText + " is too large");
  width = static_cast<int16_t>(widthValue);
  decimals = static_cast<int16_t>(decimalsText.empty() ? 0 : std::stoi(decimalsText));
}

void TableFileReader::readTable(const std::vector<Item>& list) {
  if (sawTable_) fail("a second table line");
  sawTable_ = true;
  tableLine_ = line_;
  bool sawMember = false;
  for (const Item& item : list) {
    // Stays empty for quoted items and for items with a key, so 'indexed' in quotes is not taken
    // as the flag and ends as an unknown attribute.
    std::string flag = item.key.empty() && !item.quoted ? lower(item.value) : std::string();
    if (flag == "indexed") {
      spec_.indexed = true;
    } else if (flag == "sequential") {
      spec_.offsetAddressable = false;
    } else if (flag == "countunknown") {
      spec_.logicalCountKnown = false;
    } else if (item.key == "library") {
      spec_.library = bareName(item);
    } else if (item.key == "member") {
      spec_.member = bareName(item);
      sawMember = true;
    } else if (item.key == "label") {
      if (!item.quoted) fail("label must be quoted");
      spec_.label = item.value;
    } else if (item.key == "type") {
      spec_.type = bareName(item);
    } else if (item.key == "compress") {
      spec_.compression = bareName(item);
    } else if (item.key == "created") {
      spec_.dateCreated = seconds(item);
    } else if (item.key == "modified") {
      spec_.dateModified = seconds(item);
    } else if (item.key == "bookmark") {
      spec_.bookmarkLength = integer(item, kMinBookmarkLength, kMaxBookmarkLength);
    } else {
      fail("unknown table attribute '" + (item.key.empty() ? item.value : item.key) + "'");
    }
  }
  if (!sawMember) fail("the table line needs member=NAME");
  // spec_ has no columns yet, because column lines are accepted only after this one. That is why
  // readColumn must check its column and repeated names itself.
  if (std::string fault = tableFault(spec_); !fault.empty()) fail(fault);
}

void TableFileReader::readColumn(const std::vector<Item>& list) {
  if (!sawTable_) fail("a column line before the table line");
  // Earlier records were matched against the columns known then; one more column would leave them
  // a value short.
  if (!records_.empty()) fail("a column line after a record");
  ColumnSpec column;
  bool sawName = false;
  bool sawType = false;
  bool sawLength = false;
  for (const Item& item : list) {
    if (item.key.empty() && !item.quoted && lower(item.value) == "hidden") {
      column.hidden = true;
    } else if (item.key == "name") {
      column.name = bareName(item);
      sawName = true;
    } else if (item.key == "type") {
      std::string type = lower(bareName(item));
      if (type != "num" && type != "char") fail("column type must be num or char");
      column.type = type == "num" ? kNumericColumn : kCharacterColumn;
      sawType = true;
    } else if (item.key == "length") {
      // Allowed for numeric columns too, but there columnFault lets only 8 through.
      column.length = integer(item, 1, kMaxCharacterLength);
      sawLength = true;
    } else if (item.key == "label") {
      if (!item.quoted) fail("label must be quoted");
      column.label = item.value;
    } else if (item.key == "format") {
      readFormat(item, column.format, column.formatWidth, column.formatDecimals);
    } else if (item.key == "informat") {
      readFormat(item, column.informat, column.informatWidth, column.informatDecimals);
    } else if (item.key == "sort") {
      column.sortIndicator = static_cast<uint8_t>(integer(item, 0, 255));
    } else {
      fail("unknown column attribute '" + (item.key.empty() ? item.value : item.key) + "'");
    }
  }
  if (!sawName) fail("the column line needs name=NAME");
  if (!sawType) fail("column " + column.name + " needs type=num or type=char");
  // Without this, a character column would silently take ColumnSpec's default length of 8.
  if (column.type == kCharacterColumn && !sawLength) {
    fail("character column " + column.name + " needs length=N");
  }
  if (std::string fault = columnFault(column); !fault.empty()) fail(fault);
  for (const ColumnSpec& other : spec_.columns) {
    if (sameName(other.name, column.name)) fail("column name " + column.name + " appears twice");
  }
  spec_.columns.push_back(std::move(column));
}

void TableFileReader::readRecord(const std::vector<Item>& list, bool live) {
  if (!sawTable_) fail("a record line before the table line");
  // Values carry no column names and are matched by position, so a missing one would shift those
  // after it. An empty text must be written as ''.
  if (list.size() != spec_.columns.size()) {
    fail("the record has " + std::to_string(list.size()) + " values for " +
         std::to_string(spec_.columns.size()) + " columns");
  }
  Record record{live, {}};
  for (size_t i = 0; i < list.size(); ++i) {
    const Item& item = list[i];
    const ColumnSpec& column = spec_.columns[i];
    if (!item.key.empty()) fail("value " + std::to_string(i + 1) + " has a '='");
    if (column.type == kCharacterColumn) {
      if (!item.quoted) {
        fail("column " + column.name + " needs a quoted text, not '" + item.value + "'");
      }
      // Counts bytes after doubled quotes are folded. A shorter text is kept as written, with no
      // padding here.
      if (static_cast<int32_t>(item.value.size()) > column.length) {
        fail("the text for column " + column.name + " is longer than " +
             std::to_string(column.length) + " characters");
      }
      record.values.emplace_back(item.value);
    } else {
      // Quotes mark a character value, so '5' is refused in a numeric column even though it reads
      // as a number.
      std::optional<double> value =
          item.quoted ? std::nullopt : readNumeric(FormatKind::kFixed, item.value);
      if (!value) {
        fail("column " + column.name + " needs a number or a missing value, not '" +
             item.value + "'");
      }
      record.values.emplace_back(*value);
    }
  }
  records_.push_back(std::move(record));
}

}  // namespace

Table& loadTable(TableEngine& engine, const std::string& text) {
  // The reader keeps its state between lines and never clears it, so every load needs a new one.
  return TableFileReader().load(engine, text);
}

Table& loadTableFile(TableEngine& engine, const std::string& path) {
  // Binary mode hands over the bytes unchanged on every platform; load deals with \r itself.
  std::ifstream file(path, std::ios::binary);
  if (!file) throw TableFileError(0, "cannot read " + path);
  std::ostringstream text;
  // For an empty file this sets the fail bit on text, but str() still gives an empty string and
  // load reports the empty file.
  text << file.rdbuf();
  return loadTable(engine, text.str());
}

}  // namespace qor::host
