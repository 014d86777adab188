/*
 * Builds the table WORK.PEOPLE and drives one DataSet component over it. Opening makes the table
 * and the component if they are not there yet, then passes the open request on with the fixture's
 * context. At the end of a test the component is closed before the host fixture is torn down,
 * because it works through that host.
 */
#include "tests/support/dataset_fixture.h"

namespace qor::test {

// The order of the columns is a contract with addPeople, whose values are matched to them by
// position.
host::TableSpec peopleSpec() {
  host::TableSpec spec;
  spec.library = "WORK";
  spec.member = "PEOPLE";
  spec.label = "People of the town";
  spec.type = "DATA";
  spec.compression = "CHAR";
  spec.dateCreated = 1.5e9;
  spec.dateModified = 1.6e9;
  spec.bookmarkLength = 8;
  spec.indexed = true;
  host::ColumnSpec name{
      .name = "NAME", .type = kCharacterColumn, .length = 8, .label = "Given name"};
  host::ColumnSpec age{.name = "AGE", .type = kNumericColumn, .length = 8, .label = "Age"};
  age.format = "F";
  age.formatWidth = 3;
  age.informat = "F";
  age.informatWidth = 3;
  host::ColumnSpec secret{.name = "SECRET", .type = kCharacterColumn, .length = 4};
  secret.hidden = true;
  host::ColumnSpec height{.name = "HEIGHT", .type = kNumericColumn, .length = 8};
  height.format = "F";
  height.formatWidth = 6;
  height.formatDecimals = 1;
  height.sortIndicator = 2;
  host::ColumnSpec city{
      .name = "CITY", .type = kCharacterColumn, .length = 10, .label = "Home town"};
  spec.columns = {name, age, secret, height, city};
  return spec;
}

// Each list gives NAME, AGE, SECRET, HEIGHT and CITY in that order, the hidden column included.
void addPeople(host::TableEngine& engine, host::Table& table) {
  engine.appendRecord(table,
                      {std::string("Alice"), 31.0, std::string("x1"), 1.68, std::string("Oslo")});
  engine.appendRecord(table,
                      {std::string("Bob"), 45.0, std::string("x2"), 1.82, std::string("Bergen")});
  engine.appendRecord(table,
                      {std::string("Carol"), 27.0, std::string("x3"), 1.74, std::string("Tromso")});
}

void DataSetFixture::SetUp() { HostFixture::SetUp(); }

void DataSetFixture::TearDown() {
  closeDataSet();
  HostFixture::TearDown();
}

host::Table& DataSetFixture::makePeople() {
  host::Table& table = host_.engine().createTable(peopleSpec());
  addPeople(host_.engine(), table);
  return table;
}

harness::DataSetHarness& DataSetFixture::newDataSet() {
  // Assigning a new component would destroy the old one without its close(), so that is done
  // first.
  closeDataSet();
  dataset_.emplace(host_.callOwner());
  return *dataset_;
}

int32_t DataSetFixture::openPeople(harness::OpenSpec spec) {
  // A table the test has already made under this name is kept, along with any changes to it.
  if (host_.engine().findTable("WORK", "PEOPLE") == nullptr) makePeople();
  if (!dataset_) newDataSet();
  if (!spec.member) spec.member = "PEOPLE";
  return dataset_->open(ctx_, spec);
}

void DataSetFixture::closeDataSet() {
  // An empty optional means there is nothing to close, which lets a test close early and TearDown
  // call this again.
  if (!dataset_) return;
  dataset_->close(ctx_);
  dataset_.reset();
}

// Copies exactly `width` characters, trailing blanks included and without stopping at a null, so
// that many must be readable.
std::string field(const char* characters, size_t width) { return std::string(characters, width); }

}  // namespace qor::test
