#pragma once
// A fixture with a host, a sample table and one DataSet component
// whose methods the tests call directly with the fixture's context.
#include <optional>
#include <string>
#include <vector>

#include "3_dataset/dataset_methods.h"
#include "3_dataset/dataset_state.h"
#include "harness/dataset_harness.h"
#include "host/engine/table_engine.h"
#include "tests/support/host_fixture.h"

namespace qor::test {

// WORK.PEOPLE: NAME $8, AGE, SECRET $4 (hidden), HEIGHT (F6.1), CITY $10,
// with three records.
host::TableSpec peopleSpec();
void addPeople(host::TableEngine& engine, host::Table& table);

class DataSetFixture : public HostFixture {
 protected:
  void SetUp() override;
  void TearDown() override;

  host::Table& makePeople();
  // A fresh component (the previous one, if any, is torn down first).
  harness::DataSetHarness& newDataSet();
  harness::DataSetHarness& dataset() { return *dataset_; }
  Component* component() { return dataset_->component(); }
  DataSetState* state() { return dataset_->state(); }
  // Opens WORK.PEOPLE (made on first use) with the given spec changes.
  int32_t openPeople(harness::OpenSpec spec = {});
  // Tears the DataSet down now (a later TearDown does nothing more).
  void closeDataSet();

  std::optional<harness::DataSetHarness> dataset_;
};

// The characters of a blank-padded field.
std::string field(const char* characters, size_t width);

}  // namespace qor::test
