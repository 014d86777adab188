#pragma once
// A DataSet fixture for the write side: input arrays kept until the test
// ends, the outputs of AddRecords, UpdateRecords and DeleteRecords, and the
// records of a table as texts that compare in one expectation.
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "3_dataset/write_methods.h"
#include "tests/support/read_fixture.h"

namespace qor::test {

using Text = std::optional<std::string>;
using Texts = std::vector<Text>;
// The visible cells of one record, each as cellText() shows it.
using Row = std::vector<std::string>;

// One record of WORK.PEOPLE's visible columns NAME, AGE, HEIGHT, CITY.
struct Person {
  Text name;
  double age = 0;
  double height = 0;
  Text city;
};

struct AddOutput {
  int32_t result = -99;
  int32_t status = -99;
  ContextArray* bookmarks = nullptr;
};

// The outputs of UpdateRecords (status: methodStatus) and DeleteRecords.
struct ChangeOutput {
  int32_t result = -99;
  int32_t status = -99;
  ContextArray* recordStatus = nullptr;
};

// A stored value as text: characters as stored without trailing blanks, a
// number with 17 digits, a missing value as "." followed by its code.
std::string cellText(const host::Value& value);
// The per-record codes delivered; nullopt when no array was delivered.
std::optional<std::vector<int32_t>> codesOf(const ContextArray* recordStatus);
// The bytes of a byte array; nullopt when no array was delivered.
std::optional<std::vector<uint8_t>> bytesOf(const ContextArray* array);
// The bits of a double, to compare missing values exactly.
uint64_t bitsOf(double value);

class WriteFixture : public ReadFixture {
 protected:
  void TearDown() override;

  host::Table& table(const std::string& member = "PEOPLE");
  std::vector<uint8_t> bookmarkOf(int32_t number, const std::string& member = "PEOPLE");
  // The visible cells of record `number`.
  Row row(int32_t number, const std::string& member = "PEOPLE");
  // The visible cells of every live record, in record order.
  std::vector<Row> rows(const std::string& member = "PEOPLE");
  // The cells a Person becomes when stored in WORK.PEOPLE.
  static Row rowOf(const Person& person);
  // The cells of WORK.PEOPLE's three records as the fixture makes them.
  static std::vector<Row> peopleRows();
  // Every table of the engine as text: attributes, column definitions and live records.
  std::string tablesText();

  // WORK.NAMES: one character column NAME $6, with one record per name.
  host::Table& makeNames(const std::vector<std::string>& names = {});
  // WORK.HIDDEN: no visible column (one hidden numeric column), with `records` records.
  host::Table& makeHidden(int32_t records = 0);

  // Input arrays, given back at TearDown or by releaseInputs().
  ContextArray* keep(ContextArray* array);
  // The bookmarks of PEOPLE records one after another, then `extra` bytes more.
  ContextArray* bookmarks(const std::vector<int32_t>& numbers, int32_t extra = 0);
  ContextArray* textMatrix(int32_t rows, int32_t columns, const Texts& rowMajor);
  ContextArray* doubleMatrix(int32_t rows, int32_t columns, const std::vector<double>& rowMajor);
  ContextArray* byteMatrix(int32_t rows, int32_t columns, const std::vector<uint8_t>& rowMajor);
  // Key 2 arrays for PEOPLE: character (NAME, CITY) and numeric (AGE, HEIGHT).
  struct StoredArrays {
    ContextArray* numeric;
    ContextArray* character;
  };
  StoredArrays stored(const std::vector<Person>& people);
  // Key 3 array for PEOPLE: NAME, AGE, HEIGHT, CITY as texts, one row per record.
  ContextArray* formatted(const std::vector<Texts>& rows);
  void releaseInputs();

  // Calls with the fixture's DataSet; outputs are given back at TearDown or
  // by releaseOutputs().
  AddOutput& add(int32_t bindKey, const ContextArray* numericValues,
                 const ContextArray* missingNumericValues, const ContextArray* characterValues);
  ChangeOutput& update(const ContextArray* bookmarkArray, int32_t bindKey,
                       const ContextArray* changedNumericValues, const ContextArray* numericValues,
                       const ContextArray* missingNumericValues,
                       const ContextArray* changedCharacterValues,
                       const ContextArray* characterValues);
  ChangeOutput& remove(const ContextArray* bookmarkArray);
  void releaseOutputs();
  // Gives back the outputs and the inputs (what one attempt of a sweep made).
  void releaseCalls();

  // LockRecord on PEOPLE record `number` (its values are given back at once).
  int32_t lockRecord(int32_t number);
  // Calls of the table engine's four vectors since the last clear.
  int64_t tableCalls();

  // Makes record `number` current through the engine, as a read would.
  void makeCurrent(int32_t number);
  // The number of the current record as the engine tells it; -1 when none.
  int32_t currentNumber();

  std::vector<ContextArray*> inputs_;
  std::deque<AddOutput> added_;
  std::deque<ChangeOutput> changed_;
};

}  // namespace qor::test
