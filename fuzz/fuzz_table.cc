/*
 * Builds the table that the fuzz targets open, first describing its columns and then appending
 * three records through the engine. The columns mix character and numeric types, with and without
 * formats, and place a hidden one in the middle.
 */
#include "fuzz/fuzz_table.h"

#include <string>

namespace qor::fuzz {
namespace {

qor::host::TableSpec fuzzTableSpec() {
  qor::host::TableSpec spec;
  spec.member = "FUZZ";
  spec.label = "Fuzzed";
  spec.bookmarkLength = 8;
  qor::host::ColumnSpec name{.name = "NAME", .type = qor::kCharacterColumn, .length = 8};
  qor::host::ColumnSpec age{.name = "AGE", .type = qor::kNumericColumn, .length = 8};
  age.format = "F";
  age.formatWidth = 3;
  age.informat = "F";
  age.informatWidth = 3;
  qor::host::ColumnSpec secret{.name = "SECRET", .type = qor::kCharacterColumn, .length = 4};
  secret.hidden = true;
  qor::host::ColumnSpec height{.name = "HEIGHT", .type = qor::kNumericColumn, .length = 8};
  height.format = "F";
  height.formatWidth = 6;
  height.formatDecimals = 1;
  qor::host::ColumnSpec city{.name = "CITY", .type = qor::kCharacterColumn, .length = 10};
  spec.columns = {name, age, secret, height, city};
  return spec;
}

}  // namespace

qor::host::Table& createFuzzTable(qor::host::TableEngine& engine) {
  qor::host::Table& table = engine.createTable(fuzzTableSpec());
  // Values are matched to columns by position, so they must follow the order of spec.columns,
  // hidden SECRET included: Alice, 31, x1, 1.68, Oslo. Changing the column list means changing all
  // three records.
  engine.appendRecord(table, {std::string("Alice"), 31.0, std::string("x1"), 1.68,
                              std::string("Oslo")});
  engine.appendRecord(table, {std::string("Bob"), 45.0, std::string("x2"), 1.82,
                              std::string("Bergen")});
  engine.appendRecord(table, {std::string("Carol"), 27.0, std::string("x3"), 1.74,
                              std::string("Tromso")});
  return table;
}

}  // namespace qor::fuzz
