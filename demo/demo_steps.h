#pragma once
// The demo's steps. The module is loaded as a library and bound through
// mcn_main; the container opens the DataSet with init through its gate, and
// from then on the demo is a client program: it calls the DataSet only
// through the V1M1 function table of the interface the host's dual-interface
// runtime hands it, with client strings, arrays and HRESULTs.
#include <memory>
#include <optional>
#include <string>

#include "harness/dataset_harness.h"
#include "harness/type_library_double.h"
#include "host/runtime/dual_runtime.h"
#include "host/contexts/host_context.h"
#include "host/host.h"
#include "host/engine/table_engine.h"

namespace qor::demo {

struct DemoOptions {
  bool trace = false;  // print the module's trace lines at the end
};

class Demo {
 public:
  Demo(host::Host& host, host::Table& table, DemoOptions options);
  // Runs every step; 0 when all went as expected.
  int run();

 private:
  void showModule();
  bool open();
  // Takes the DataSet's V1M1 interface from the dual-interface runtime.
  bool offerInterface();
  void showProperties();
  // Registers the type library double and makes the late-bound call.
  void showLateBound();
  // GetIDsOfNames and Invoke of the Name property through the dispatch slots.
  void callNameByName();
  void showColumns();
  void close();
  void showTrace();
  // Prints a failed client call and remembers the failure.
  bool check(const char* what, HRESULT hr);

  host::Host& host_;
  host::Table& table_;
  DemoOptions options_;
  host::HostOwner& owner_;
  host::HostContext ctx_;
  // Registered for the late-bound call only; it outlives the client's
  // interface, which keeps the type information it loaded until it goes.
  harness::TypeLibraryDouble typeLibrary_;
  std::optional<harness::DataSetHarness> dataset_;
  std::unique_ptr<host::DualRuntimeHost> runtime_;
  void* v1m1_ = nullptr;  // the client's interface pointer
  int failures_ = 0;
};

}  // namespace qor::demo
