#pragma once
// A DataSet fixture with helpers to read through the DataSet and look at
// what a read gave.
#include <deque>
#include <string>
#include <vector>

#include "3_dataset/bind_keys.h"
#include "3_dataset/read_records.h"
#include "tests/support/dataset_fixture.h"

namespace qor::test {

// The outputs of one ReadRecords call, given back by release().
struct ReadOutput {
  int32_t result = -99;
  int32_t status = -99;
  ContextArray* characterValues = nullptr;
  ContextArray* numericValues = nullptr;
  ContextArray* missingNumericValues = nullptr;
  ContextArray* bookmarks = nullptr;

  int32_t rows() const { return characterValues ? characterValues->firstExtent : -1; }
  std::string text(int32_t row, int32_t column) const;
  double number(int32_t row, int32_t column) const;
  uint8_t code(int32_t row, int32_t column) const;
  std::vector<uint8_t> bookmark(int32_t row, int32_t length) const;
  // Every text of a row, in order.
  std::vector<std::string> rowTexts(int32_t row) const;
  bool empty() const {
    return characterValues == nullptr && numericValues == nullptr &&
           missingNumericValues == nullptr && bookmarks == nullptr;
  }
};

class ReadFixture : public DataSetFixture {
 protected:
  // Reads through ReadRecords; the outputs are released at TearDown.
  ReadOutput& read(int32_t flags, int32_t bindKey, int32_t rows, int32_t offset = 0,
                   const std::vector<uint8_t>& positionBookmark = {});
  // The same through ReadRecords_2.
  ReadOutput& read2(int32_t flags, int32_t bindKey, int32_t rows, int32_t offset = 0,
                    const std::vector<uint8_t>& positionBookmark = {});
  using ReadMethod = decltype(&ReadRecords);
  ReadOutput& readThrough(ReadMethod method, int32_t flags, int32_t bindKey, int32_t rows,
                          int32_t offset, const std::vector<uint8_t>& positionBookmark);
  // The first text column of each row read.
  std::vector<std::string> names(const ReadOutput& out) const;
  void releaseOutput(ReadOutput& out);
  void TearDown() override;

  // Creates a user key over the columns, with optional format overrides.
  int32_t project(const std::vector<int16_t>& columns,
                  const std::vector<std::optional<std::string>>& formatNames = {},
                  const std::vector<int16_t>& widths = {},
                  const std::vector<int16_t>& decimals = {}, int32_t* key = nullptr);

  std::deque<ReadOutput> outputs_;  // stable references across reads
};

}  // namespace qor::test
