#pragma once
// The demo's steps, each calling DataSet methods and printing what they give.
#include <string>

#include "harness/dataset_harness.h"
#include "standin/host_context.h"
#include "standin/stand_in_host.h"
#include "standin/table_engine.h"

namespace qor::demo {

class Demo {
 public:
  Demo(standin::StandInHost& host, standin::Table& table);
  // Runs every step; 0 when all went as expected.
  int run();

 private:
  bool open();
  void showProperties();
  void showColumns();
  void close();
  // Prints a failed call and remembers the failure.
  bool check(const char* what, int32_t rc);

  standin::StandInHost& host_;
  standin::Table& table_;
  standin::HostOwner& owner_;
  standin::HostContext ctx_;
  harness::DataSetHarness dataset_;
  int failures_ = 0;
};

}  // namespace qor::demo
