/*
 * Runs reads and column projections against the fixture's DataSet and decodes the arrays that come
 * back. read() and read2() differ only in the function they hand to readThrough(), which stores
 * each call's result, status and arrays in a new element of outputs_. The ReadOutput accessors
 * then pick single cells out of those arrays. The arrays stay owned by the fixture until
 * releaseOutput() or TearDown gives them back to the context.
 */
#include "tests/support/read_fixture.h"


namespace qor::test {

namespace {

int32_t at(const ContextArray* array, int32_t row, int32_t column) {
  return elementIndex(array, row, column);
}

}  // namespace

std::string ReadOutput::text(int32_t row, int32_t column) const {
  // A null text pointer shows as <null>, which keeps it apart from an empty string.
  const char* value = elements<char*>(characterValues)[at(characterValues, row, column)];
  return value ? value : "<null>";
}

double ReadOutput::number(int32_t row, int32_t column) const {
  return elements<double>(numericValues)[at(numericValues, row, column)];
}

uint8_t ReadOutput::code(int32_t row, int32_t column) const {
  return elements<uint8_t>(missingNumericValues)[at(missingNumericValues, row, column)];
}

std::vector<uint8_t> ReadOutput::bookmark(int32_t row, int32_t length) const {
  // Bookmarks lie end to end, so with length 4 row 2 starts at byte 8; the length must be the one
  // the read used.
  const uint8_t* bytes = elements<uint8_t>(bookmarks) + row * length;
  return std::vector<uint8_t>(bytes, bytes + length);
}

std::vector<std::string> ReadOutput::rowTexts(int32_t row) const {
  std::vector<std::string> texts;
  for (int32_t c = 0; c < characterValues->secondExtent; ++c) texts.push_back(text(row, c));
  return texts;
}

ReadOutput& ReadFixture::read(int32_t flags, int32_t bindKey, int32_t rows, int32_t offset,
                              const std::vector<uint8_t>& positionBookmark) {
  return readThrough(&ReadRecords, flags, bindKey, rows, offset, positionBookmark);
}

ReadOutput& ReadFixture::read2(int32_t flags, int32_t bindKey, int32_t rows, int32_t offset,
                               const std::vector<uint8_t>& positionBookmark) {
  return readThrough(&ReadRecords_2, flags, bindKey, rows, offset, positionBookmark);
}

ReadOutput& ReadFixture::readThrough(ReadMethod method, int32_t flags, int32_t bindKey,
                                     int32_t rows, int32_t offset,
                                     const std::vector<uint8_t>& positionBookmark) {
  // No start bookmark is passed as no array, so that the call is all an
  // allocation sweep sees.
  ContextArray* start = positionBookmark.empty() ? nullptr : ctx_.bytes(positionBookmark);
  // The element is added before the call so that the method writes straight into its final place;
  // a deque does not move it when later reads add more.
  outputs_.emplace_back();
  ReadOutput& out = outputs_.back();
  out.result =
      raw(method(component(), call(), flags, bindKey, start, rows, offset, &out.characterValues,
                 &out.numericValues, &out.missingNumericValues, &out.bookmarks, &out.status));
  // The start bookmark is an input this helper made, so it is released here and not with the
  // outputs.
  if (start != nullptr) ctx_.release(start);
  return out;
}

std::vector<std::string> ReadFixture::names(const ReadOutput& out) const {
  std::vector<std::string> result;
  // rows() is -1 when there is no character array, so a read that gave nothing yields an empty
  // list.
  for (int32_t r = 0; r < out.rows(); ++r) result.push_back(out.text(r, 0));
  return result;
}

void ReadFixture::releaseOutput(ReadOutput& out) {
  for (ContextArray** array : {&out.characterValues, &out.numericValues,
                               &out.missingNumericValues, &out.bookmarks}) {
    // Pointers are nulled after release, so a test may release an output early and TearDown passes
    // over it.
    if (*array != nullptr) ctx_.release(*array);
    *array = nullptr;
  }
}

void ReadFixture::TearDown() {
  // Outputs go back before the base teardown, because the host fixture counts blocks still live as
  // a failure.
  for (ReadOutput& out : outputs_) releaseOutput(out);
  outputs_.clear();
  DataSetFixture::TearDown();
}

int32_t ReadFixture::project(const std::vector<int16_t>& columns,
                             const std::vector<std::optional<std::string>>& formatNames,
                             const std::vector<int16_t>& widths,
                             const std::vector<int16_t>& decimals, int32_t* key) {
  ContextArray* projected = ctx_.shorts(columns);
  ContextArray* names = ctx_.texts(formatNames);
  ContextArray* w = ctx_.shorts(widths);
  ContextArray* d = ctx_.shorts(decimals);
  // The second group of format arguments is passed as empty arrays, not as null pointers.
  ContextArray* none = ctx_.texts({});
  ContextArray* noWidths = ctx_.shorts({});
  ContextArray* noDecimals = ctx_.shorts({});
  int32_t bindKey = -1, status = -1;
  int32_t rc =
      raw(ProjectColumns(component(), call(), static_cast<int32_t>(columns.size()), projected,
                         names, w, d, none, noWidths, noDecimals, &bindKey, &status));
  // All seven inputs are released whatever the result, so a failed projection leaves none of them
  // behind.
  for (ContextArray* array : {projected, names, w, d, none, noWidths, noDecimals})
    ctx_.release(array);
  // The key is handed over on failure too; it is then -1 unless the call wrote something else.
  if (key != nullptr) *key = bindKey;
  return rc;
}

}  // namespace qor::test
