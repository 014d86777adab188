// Arbitrary bytes into the host's table-file reader: either a
// TableFileError, or a table whose file, read again, gives an equal table
// (the same file written back). Anything else -- another exception, a crash,
// a sanitizer report -- is a finding.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "host/host.h"
#include "host/engine/table_engine.h"
#include "host/table_files/table_file.h"

namespace {

using qor::host::TableFileError;

[[noreturn]] void fail(const char* what, const std::string& detail) {
  std::fprintf(stderr, "table_file_fuzzer: %s\n%s\n", what, detail.c_str());
  std::abort();
}

// Drops every table, so that each input starts from an empty engine.
void dropAll(qor::host::TableEngine& engine) {
  for (qor::host::Table* table : engine.tables()) {
    const qor::host::TableSpec spec = table->spec();
    engine.dropTable(spec.library, spec.member);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static qor::host::Host* host = [] {
    auto* made = new qor::host::Host();
    made->recordCalls(false);
    return made;
  }();
  qor::host::TableEngine& engine = host->engine();
  dropAll(engine);
  const std::string text(reinterpret_cast<const char*>(data), size);

  std::string written;
  try {
    qor::host::Table& table = qor::host::loadTable(engine, text);
    written = qor::host::writeTable(table);
  } catch (const TableFileError& error) {
    if (error.reason().empty()) fail("a TableFileError without a reason", text);
    if (error.line() < 0) fail("a TableFileError with a negative line", text);
    return 0;
  }

  std::string again;
  dropAll(engine);
  try {
    again = qor::host::writeTable(qor::host::loadTable(engine, written));
  } catch (const TableFileError& error) {
    fail("the written file does not read back",
         "line " + std::to_string(error.line()) + ": " + error.reason() + "\n--- input\n" +
             text + "\n--- written\n" + written);
  }
  if (again != written) {
    fail("the table read back differs",
         "--- input\n" + text + "\n--- written\n" + written + "\n--- again\n" + again);
  }
  dropAll(engine);
  return 0;
}
