/*
 * Turns a request for rows into a read plan, then streams blocks of records and converts them to
 * output cells. plan() runs once in the constructor and fixes the key to read with, the output
 * columns and, in sources_, where each column's value and missing code lie in a block. The caller
 * then alternates nextBlock() with fillRow() for the rows of that block. Two blocks take turns:
 * the current one is read by the caller while a second thread fills the other, so dataset_ is in
 * use between calls to nextBlock().
 */
#include "qords/output/table_rows.h"

#include <algorithm>
#include <cctype>

#include "host/engine/table_engine.h"

#include "qords/client/command_error.h"
#include "qords/values/latin1.h"
#include "qords/values/value_text.h"

namespace qor::qords {

namespace {

// The header of the extra first column.
constexpr const char* kBookmarkColumn = "_bookmark";
constexpr const char* kRecordColumn = "_record";
// A projection entry whose column comes as formatted text in its own format.
constexpr const char* kOwnFormat = "_DEFAULT";

bool sameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           // toupper is undefined for negative values, which bytes above 127 are where char is
           // signed; hence the casts.
           return std::toupper(static_cast<unsigned char>(x)) ==
                  std::toupper(static_cast<unsigned char>(y));
         });
}

// The index of the visible column a user named (UTF-8); throws a usage
// error naming it when the table has none.
size_t findColumn(const std::vector<ColumnDefinition>& definitions, const std::string& name,
                  const TableName& table) {
  std::optional<std::string> latin1 = latin1FromUtf8(name);
  // A name that has no Latin-1 form cannot match a column and ends in the same usage error.
  if (latin1) {
    for (size_t i = 0; i < definitions.size(); ++i)
      if (sameName(definitions[i].name, *latin1)) return i;
  }
  throw usageError("unknown column '" + name + "' in " + table.text());
}

std::string hexText(const uint8_t* bytes, int32_t length) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(2 * static_cast<size_t>(length));
  for (int32_t i = 0; i < length; ++i) {
    // High half first: the byte 0x3f becomes "3f".
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 15];
  }
  return text;
}

size_t digitCount(int64_t value) { return std::to_string(value).size(); }

}  // namespace

std::vector<int16_t> engineColumnNumbers(Session& session, const TableName& name) {
  std::vector<int16_t> numbers;
  host::Table* table = session.host().engine().findTable(name.library, name.member);
  if (table == nullptr) return numbers;
  const std::vector<host::ColumnSpec>& columns = table->spec().columns;
  // Engine numbers count from 1 and include hidden columns: with the second of three columns
  // hidden, the result is 1, 3.
  for (size_t i = 0; i < columns.size(); ++i)
    if (!columns[i].hidden) numbers.push_back(static_cast<int16_t>(i + 1));
  return numbers;
}

TableRows::TableRows(ClientDataSet& dataset, RowsRequest request)
    : dataset_(dataset), request_(std::move(request)) {
  plan(dataset_.columns());
}

void TableRows::plan(const std::vector<ColumnDefinition>& definitions) {
  const TableName& table = dataset_.name();
  std::vector<size_t> chosen;
  for (const std::string& name : request_.columns) {
    // Comparing indexes rather than names catches a column named twice in different case.
    size_t index = findColumn(definitions, name, table);
    if (std::find(chosen.begin(), chosen.end(), index) != chosen.end()) {
      throw usageError("column '" + name + "' is named twice");
    }
    chosen.push_back(index);
  }
  // Settled before chosen is filled with every column below, after which an empty choice could no
  // longer be told from a full one.
  bool projected = !chosen.empty() || !request_.formats.empty();
  if (chosen.empty()) {
    for (size_t i = 0; i < definitions.size(); ++i) chosen.push_back(i);
  }
  // Each chosen column's override, if any.
  std::vector<std::optional<FormatText>> overrides(chosen.size());
  for (const auto& [name, format] : request_.formats) {
    size_t index = findColumn(definitions, name, table);
    auto at = std::find(chosen.begin(), chosen.end(), index);
    if (at == chosen.end()) {
      throw usageError("--format names column '" + name + "', which is not read");
    }
    // overrides runs parallel to chosen. A column given two formats keeps the later one.
    overrides[at - chosen.begin()] = format;
  }

  if (request_.with == RowsRequest::Extra::kBookmarks) {
    outputColumns_.push_back(
        {kBookmarkColumn, false, 2 * static_cast<size_t>(dataset_.bookmarkLength())});
  } else if (request_.with == RowsRequest::Extra::kRecordNumbers) {
    outputColumns_.push_back({kRecordColumn, true, digitCount(dataset_.counts().second)});
  }

  int32_t texts = 0, numbers = 0;
  if (!projected) {
    // Key 3: every column's formatted text, and codes of the numeric ones.
    // Key 2: character columns in the texts, numeric ones in the numbers.
    key_ = request_.formatted ? kFormattedKey : kStoredKey;
    // Texts and numbers are counted separately. For columns character, numeric, character,
    // numeric, the formatted read has texts 0 to 3 and codes 0 and 1; the stored read has texts 0
    // and 1 and numbers 0 and 1.
    for (const ColumnDefinition& d : definitions) {
      Source source;
      source.numeric = !d.character;
      if (request_.formatted) {
        source.index = texts++;
        if (source.numeric) source.code = numbers++;
      } else if (d.character) {
        source.index = texts++;
      } else {
        source.fromNumbers = true;
        source.index = source.code = numbers++;
      }
      sources_.push_back(source);
    }
  } else {
    // A projection in the chosen order. A numeric column that comes as text
    // is projected a second time as a stored value, after the others, for
    // the missing-value code its text does not tell.
    Projection projection;
    // A list of another length cannot be matched to the visible columns, so positions counted from
    // 1 are used instead.
    bool numbered = request_.columnNumbers.size() == definitions.size();
    auto project = [&](size_t index, std::optional<std::string> format, int16_t width,
                       int16_t decimals) {
      projection.columns.push_back(numbered ? request_.columnNumbers[index]
                                            : static_cast<int16_t>(index + 1));
      projection.formatNames.push_back(std::move(format));
      projection.formatWidths.push_back(width);
      projection.formatDecimals.push_back(decimals);
    };
    std::vector<size_t> needCodes;
    for (size_t i = 0; i < chosen.size(); ++i) {
      const ColumnDefinition& d = definitions[chosen[i]];
      Source source;
      source.numeric = !d.character;
      if (overrides[i]) {
        project(chosen[i], overrides[i]->name, overrides[i]->width, overrides[i]->decimals);
      } else if (request_.formatted) {
        project(chosen[i], kOwnFormat, 0, 0);
      } else {
        project(chosen[i], std::nullopt, 0, 0);
      }
      if (overrides[i] || request_.formatted || d.character) {
        source.index = texts++;
        // sources_.size() is the index this source is about to get, as it is pushed below.
        if (source.numeric) needCodes.push_back(sources_.size());
      } else {
        source.fromNumbers = true;
        source.index = source.code = numbers++;
      }
      sources_.push_back(source);
    }
    // sources_[i] is the source of chosen[i].
    for (size_t i : needCodes) {
      // Appending these after the loop leaves the indexes given out above unchanged. Formatted
      // columns A (character), B and C (numeric) are projected as A, B, C, B, C: texts 0, 1, 2,
      // then codes 0 for B and 1 for C.
      project(chosen[i], std::nullopt, 0, 0);
      sources_[i].code = numbers++;
    }
    key_ = dataset_.project(projection);
  }

  for (size_t i = 0; i < chosen.size(); ++i) {
    const ColumnDefinition& d = definitions[chosen[i]];
    OutputColumn column;
    column.name = utf8FromLatin1(d.name);
    column.rightAligned = !d.character;
    if (overrides[i] && overrides[i]->width > 0) {
      column.width = static_cast<size_t>(overrides[i]->width);
    } else if (request_.formatted || overrides[i]) {
      // A negative length would turn into a huge size_t, so it is raised to 0 before the cast.
      column.width = static_cast<size_t>(std::max<int16_t>(d.formattedLength, 0));
    } else {
      column.width = d.character ? static_cast<size_t>(d.length)
                                 : static_cast<size_t>(std::max<int16_t>(d.formattedLength, 1));
    }
    outputColumns_.push_back(std::move(column));
  }
}

TableRows::~TableRows() {
  // The reading thread uses this object's members. wait(), unlike get(), does not rethrow, so an
  // error in a block nobody asked for is dropped here.
  if (pending_.valid()) pending_.wait();
}

bool TableRows::wantsMore() const {
  return !ended_ && (!request_.limit || read_ < *request_.limit);
}

bool TableRows::nextBlock() {
  if (!started_) {
    started_ = true;
    // A limit of 0 ends here without any read.
    if (!wantsMore()) return false;
    readInto(blocks_[current_]);
  } else {
    if (!pending_.valid()) return false;
    // get() rethrows an error from the reading thread, and its return makes that thread's changes
    // to ended_ and read_ visible here. After a throw pending_ is no longer valid, so a further
    // call returns false.
    pending_.get();
    current_ ^= 1;
  }
  // A table whose last block was exactly full may show its end only through an empty read.
  if (blocks_[current_].rows() == 0) return false;
  if (wantsMore()) {
    RecordBlock& next = blocks_[current_ ^ 1];
    // The block is bound before the thread starts, so the thread does not look at current_.
    pending_ = std::async(std::launch::async, [this, &next] { readInto(next); });
  }
  return true;
}

void TableRows::readInto(RecordBlock& block) {
  int64_t wanted = request_.block;
  // With a limit of 2500 and blocks of 1000, the reads ask for 1000, 1000 and 500 rows.
  if (request_.limit) wanted = std::min(wanted, *request_.limit - read_);
  ReadRequest read;
  read.key = key_;
  // Codes are requested even when the output will not show them, since fillRow() tells missing
  // values by them.
  read.flags = kWithMissingCodes;
  if (request_.with != RowsRequest::Extra::kNone) read.flags |= kWithBookmarks;
  // A negative count asks for rows backward.
  read.rows = static_cast<int32_t>(request_.backward ? -wanted : wanted);
  // Later reads carry no start and go on from the DataSet's position, so blocks have to be read
  // one after another.
  if (first_) {
    RowsRequest::Start start = request_.start;
    if (start == RowsRequest::Start::kDefault) {
      start = request_.backward ? RowsRequest::Start::kLast : RowsRequest::Start::kFirst;
    }
    // A DataSet that has not read yet takes an offset without a start flag
    // as the record number itself.
    if (start == RowsRequest::Start::kFirst) read.flags |= kFromFirst;
    if (start == RowsRequest::Start::kLast) read.flags |= kFromLast;
    if (start == RowsRequest::Start::kRecord) read.offset = request_.record;
    first_ = false;
  }
  dataset_.read(read, block);
  read_ += block.rows();
  if (block.rows() < wanted || block.status() == kEndedAtEnd ||
      block.status() == kEndedAtBeginning) {
    ended_ = true;
  }
}

void TableRows::missingCell(uint8_t code, Cell& cell) const {
  cell.kind = Cell::Kind::kMissing;
  if (request_.missingCodes) {
    cell.text = missingCodeText(code);
  } else {
    cell.text.clear();
  }
}

void TableRows::fillRow(int32_t r, std::vector<Cell>& cells) const {
  const RecordBlock& block = blocks_[current_];
  // The caller may pass the same vector for each row; every cell gets both its kind and text set
  // anew below.
  cells.resize(outputColumns_.size());
  size_t c = 0;
  if (request_.with == RowsRequest::Extra::kBookmarks) {
    cells[c].kind = Cell::Kind::kText;
    cells[c++].text = hexText(block.bookmark(r), block.bookmarkLength());
  } else if (request_.with == RowsRequest::Extra::kRecordNumbers) {
    cells[c].kind = Cell::Kind::kNumber;
    cells[c++].text = std::to_string(block.recordNumber(r));
  }
  for (const Source& source : sources_) {
    Cell& cell = cells[c++];
    // Character columns have no code column, so a blank text stays a text and is not reported as
    // missing.
    uint8_t code = source.code >= 0 ? block.code(r, source.code) : kNotMissing;
    // Checked before the value, so that what stands in the number or text of a missing value is
    // not written.
    if (isMissingCode(code)) {
      missingCell(code, cell);
    } else if (source.fromNumbers) {
      cell.kind = Cell::Kind::kNumber;
      cell.text = numberText(block.number(r, source.index));
    } else {
      cell.kind = Cell::Kind::kText;
      cell.text = utf8FromLatin1(block.text(r, source.index));
      if (source.numeric && !request_.keepAlignment) {
        // "   12.50" becomes "12.50"; a text of blanks alone becomes empty, because npos erases it
        // all.
        cell.text.erase(0, cell.text.find_first_not_of(' '));
      }
    }
  }
}

}  // namespace qor::qords
