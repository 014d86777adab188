#pragma once
// The demo's steps. The module is loaded as a library and bound through
// mcn_main; every DataSet method is called through its component-reference
// gate in the class data block, as the host's generic paths call them.
#include <optional>
#include <string>

#include "harness/dataset_harness.h"
#include "standin/host_context.h"
#include "standin/stand_in_host.h"
#include "standin/table_engine.h"

namespace qor::demo {

struct DemoOptions {
  bool trace = false;  // print the module's trace lines at the end
};

class Demo {
 public:
  Demo(standin::StandInHost& host, standin::Table& table, DemoOptions options);
  // Runs every step; 0 when all went as expected.
  int run();

 private:
  void showModule();
  bool open();
  void showProperties();
  void showColumns();
  void close();
  void showTrace();
  // Prints a failed call and remembers the failure.
  bool check(const char* what, int32_t rc);

  standin::StandInHost& host_;
  standin::Table& table_;
  DemoOptions options_;
  standin::HostOwner& owner_;
  standin::HostContext ctx_;
  std::optional<harness::DataSetHarness> dataset_;
  int failures_ = 0;
};

}  // namespace qor::demo
