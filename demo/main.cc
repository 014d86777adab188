// The demo: loads the module library into the stand-in host, has the
// container open the sample table (init through its gate: init is the
// creator's and has no client slot) and shows what a client of the DataSet
// sees. Everything after init goes through the V1M1 function table of the
// interface the host's dual-interface runtime hands out, as a client program
// calls it, including one late-bound call by name.
//   qor_demo TABLE.qtab [--trace]
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include "demo/demo_steps.h"
#include "standin/stand_in_host.h"
#include "standin/table_file.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s TABLE.qtab [--trace]\n", argv[0]);
    return 2;
  }
  qor::demo::DemoOptions options;
  for (int i = 2; i < argc; ++i) {
    if (std::strcmp(argv[i], "--trace") == 0) {
      options.trace = true;
    } else {
      std::fprintf(stderr, "%s: unknown option %s (known: --trace)\n", argv[0], argv[i]);
      return 2;
    }
  }
  qor::standin::StandInHost host;
  host.recordCalls(false);  // the demo serves; nobody reads call records
  int status = 0;
  try {
    qor::standin::Table& table = qor::standin::loadTableFile(host.engine(), argv[1]);
    qor::demo::Demo demo(host, table, options);
    status = demo.run();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "demo: %s\n", e.what());
    status = 1;
  }
  return status;
}
