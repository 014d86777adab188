#include "qords/input/csv_reader.h"

#include <csv.h>

#include <algorithm>
#include <cstring>

#include "qords/values/latin1.h"

namespace qor::qords {

namespace {

// One row as libcsv delivers it: its fields (Latin-1) and the line where
// each starts.
struct CsvRow {
  std::vector<std::string> fields;
  std::vector<int64_t> lines;
};

// libcsv calls back from C, so the callbacks never throw: they queue the
// rows they complete and keep the first fault, and the reader deals with
// both once the parse call has returned.
struct CsvState {
  int64_t line = 1;       // the line being parsed
  int64_t fieldLine = 1;  // where the field being parsed started
  bool header = true;     // the first row is the header
  CsvRow row;             // the row being parsed
  std::vector<CsvRow> done;
  const std::vector<InputField>* fields = nullptr;  // the header's, once read
  size_t doneCount = 0;
  std::optional<int64_t> faultLine;
  std::string fault;
  std::string problem;

  void setFault(int64_t at, std::string text) {
    if (faultLine) return;
    faultLine = at;
    fault = std::move(text);
  }
};

void onField(void* data, size_t length, void* state) {
  auto& s = *static_cast<CsvState*>(state);
  if (s.faultLine) return;
  std::string_view text(data == nullptr ? "" : static_cast<const char*>(data), length);
  // The field ends on this line; it started as many lines above as it holds
  // line breaks.
  int64_t started = s.line - static_cast<int64_t>(std::count(text.begin(), text.end(), '\n'));
  std::optional<std::string> latin1 = latin1FromInput(text, s.problem);
  if (!latin1) {
    size_t position = s.row.fields.size();
    std::string what = s.header && s.doneCount == 0
                           ? "the name of column " + std::to_string(position + 1)
                       : position < s.fields->size()
                           ? "column " + utf8FromLatin1((*s.fields)[position].name) + ": the text"
                           : "field " + std::to_string(position + 1) + ": the text";
    s.setFault(started, what + " " + s.problem);
    return;
  }
  s.row.fields.push_back(std::move(*latin1));
  s.row.lines.push_back(started);
  s.fieldLine = s.line;
}

void onRowEnd(int, void* state) {
  auto& s = *static_cast<CsvState*>(state);
  // Every unquoted line break ends a row (CSV_REPALL_NL), so the next field
  // starts on the next line; a row without fields is an empty line.
  s.fieldLine = s.line + 1;
  if (s.faultLine || s.row.fields.empty()) return;
  if (s.done.size() == s.doneCount) s.done.emplace_back();
  std::swap(s.done[s.doneCount++], s.row);
  s.row.fields.clear();
  s.row.lines.clear();
}

// Blanks are kept: by default libcsv strips them around unquoted fields.
int noSpace(unsigned char) { return 0; }

}  // namespace

void CsvReader::readRecords() {
  csv_parser parser;
  if (csv_init(&parser, CSV_STRICT | CSV_STRICT_FINI | CSV_REPALL_NL) != 0) {
    throw systemError("out of memory");
  }
  struct Release {
    csv_parser* parser;
    ~Release() { csv_free(parser); }
  } release{&parser};
  csv_set_space_func(&parser, noSpace);
  CsvState state;
  state.fields = &fields();
  size_t columns = 0;

  auto takeRows = [&] {
    for (size_t k = 0; k < state.doneCount; ++k) {
      CsvRow& row = state.done[k];
      int64_t line = row.lines.front();
      if (state.header) {
        for (size_t i = 0; i < row.fields.size(); ++i) addHeaderField(row.fields[i], line, i);
        columns = row.fields.size();
        state.header = false;
        continue;
      }
      if (row.fields.size() != columns) {
        fail(line, "the record has " + std::to_string(row.fields.size()) +
                       (row.fields.size() == 1 ? " field" : " fields") + " for " +
                       std::to_string(columns) + (columns == 1 ? " column" : " columns"));
      }
      InputRecord& record = beginRecord(line);
      for (size_t i = 0; i < columns; ++i) {
        InputValue& value = valueToFill(record, i, row.lines[i]);
        value.kind = InputValue::Kind::kField;
        value.text.swap(row.fields[i]);
      }
      endRecord();
    }
    state.doneCount = 0;
    if (state.faultLine) fail(*state.faultLine, state.fault);
  };
  auto parse = [&](const char* data, size_t length) {
    if (csv_parse(&parser, data, length, onField, onRowEnd, &state) != length) {
      state.setFault(state.fieldLine,
                     "this is not CSV: a quote inside an unquoted field, or text after a "
                     "closing quote");
    }
    takeRows();
  };

  // The parser is fed one line at a time, so that every callback knows its
  // line.
  std::FILE* in = source_.file();
  char buffer[65536];
  size_t n;
  bool first = true;
  while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0) {
    const char* data = buffer;
    size_t left = n;
    if (first) {
      first = false;
      if (left >= 3 && std::memcmp(data, "\xEF\xBB\xBF", 3) == 0) {  // a byte order mark
        data += 3;
        left -= 3;
      }
    }
    while (left > 0) {
      const char* newline = static_cast<const char*>(std::memchr(data, '\n', left));
      size_t piece = newline ? static_cast<size_t>(newline - data) + 1 : left;
      parse(data, piece);
      data += piece;
      left -= piece;
      if (newline) ++state.line;
    }
  }
  if (csv_fini(&parser, onField, onRowEnd, &state) != 0) {
    state.setFault(state.fieldLine, "a quoted field is not closed before the end of the input");
  }
  takeRows();
  if (state.header) fail(0, "the input is empty: a header row of column names comes first");
}

}  // namespace qor::qords
