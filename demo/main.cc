// The demo: loads the module library into the host, has the
// container open the sample table (init through its gate: init is the
// creator's and has no client slot) and shows what a client of the DataSet
// sees. Everything after init goes through the V1M1 function table of the
// interface the host's dual-interface runtime hands out, as a client program
// calls it, including one late-bound call by name.
//   qor_demo TABLE.qtab [--trace] [--save PATH]
// --save PATH writes the changed copy of the table to PATH as a table file at
// the end (saved whole or not at all: an old file at PATH stays on failure).
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include "demo/demo_records.h"
#include "demo/demo_steps.h"
#include "host/host.h"
#include "host/table_files/table_file.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s TABLE.qtab [--trace] [--save PATH]\n", argv[0]);
    return 2;
  }
  qor::demo::DemoOptions options;
  std::string savePath;
  for (int i = 2; i < argc; ++i) {
    if (std::strcmp(argv[i], "--trace") == 0) {
      options.trace = true;
    } else if (std::strcmp(argv[i], "--save") == 0 && i + 1 < argc && argv[i + 1][0] != '\0') {
      savePath = argv[++i];
    } else if (std::strcmp(argv[i], "--save") == 0) {
      std::fprintf(stderr, "%s: --save needs a PATH\n", argv[0]);
      return 2;
    } else {
      std::fprintf(stderr, "%s: unknown option %s (known: --trace, --save PATH)\n", argv[0],
                   argv[i]);
      return 2;
    }
  }
  qor::host::Host host;
  host.recordCalls(false);  // the demo serves; nobody reads call records
  int status = 0;
  try {
    qor::host::Table& table = qor::host::loadTableFile(host.engine(), argv[1]);
    qor::demo::Demo demo(host, table, options);
    status = demo.run();
    if (!savePath.empty()) {
      const qor::host::Table* copy = host.engine().findTable("WORK", qor::demo::kCopyMember);
      if (copy == nullptr) {
        std::fprintf(stderr, "demo: no WORK.%s to save\n", qor::demo::kCopyMember);
        return 1;
      }
      qor::host::saveTableFile(*copy, savePath);
      std::printf("\nSaved WORK.%s to %s\n", qor::demo::kCopyMember, savePath.c_str());
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "demo: %s\n", e.what());
    status = 1;
  }
  return status;
}
