// The demo: opens the sample table through the stand-in host and shows what a
// client of the DataSet sees.
#include <cstdio>
#include <exception>
#include <string>

#include "demo/demo_steps.h"
#include "module/host_vectors.h"
#include "standin/stand_in_host.h"
#include "standin/table_file.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s TABLE.qtab\n", argv[0]);
    return 2;
  }
  qor::standin::StandInHost host;
  qor::bindHostBlock(host.hostBlock());
  int status = 0;
  try {
    qor::standin::Table& table = qor::standin::loadTableFile(host.engine(), argv[1]);
    qor::demo::Demo demo(host, table);
    status = demo.run();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "demo: %s\n", e.what());
    status = 1;
  }
  qor::bindHostBlock(nullptr);
  return status;
}
