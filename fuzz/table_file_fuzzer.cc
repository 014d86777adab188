// Arbitrary bytes into the stand-in host's table-file reader: either a
// TableFileError, or a table whose file, read again, gives an equal table
// (the same file written back). Anything else -- another exception, a crash,
// a sanitizer report -- is a finding.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "standin/stand_in_host.h"
#include "standin/table_engine.h"
#include "standin/table_file.h"

namespace {

using qor::standin::TableFileError;

[[noreturn]] void fail(const char* what, const std::string& detail) {
  std::fprintf(stderr, "table_file_fuzzer: %s\n%s\n", what, detail.c_str());
  std::abort();
}

// Drops every table, so that each input starts from an empty engine.
void dropAll(qor::standin::TableEngine& engine) {
  for (qor::standin::Table* table : engine.tables()) {
    const qor::standin::TableSpec spec = table->spec();
    engine.dropTable(spec.library, spec.member);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static qor::standin::StandInHost* host = [] {
    auto* made = new qor::standin::StandInHost();
    made->recordCalls(false);
    return made;
  }();
  qor::standin::TableEngine& engine = host->engine();
  dropAll(engine);
  const std::string text(reinterpret_cast<const char*>(data), size);

  std::string written;
  try {
    qor::standin::Table& table = qor::standin::loadTable(engine, text);
    written = qor::standin::writeTable(table);
  } catch (const TableFileError& error) {
    if (error.reason().empty()) fail("a TableFileError without a reason", text);
    if (error.line() < 0) fail("a TableFileError with a negative line", text);
    return 0;
  }

  std::string again;
  dropAll(engine);
  try {
    again = qor::standin::writeTable(qor::standin::loadTable(engine, written));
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
