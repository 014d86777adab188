// The demo: loads the module library into the host, has the
// container open a table (init through its gate: init is the creator's and
// has no client slot) and shows what a client of the DataSet sees.
// Everything after init goes through the V1M1 function table of the
// interface the host's dual-interface runtime hands out, as a client program
// calls it, including one late-bound call by name.
//   qor_demo [--root DIR] [--engine sqlite|memory] [--trace] [--save PATH] TABLE
// TABLE is a table file (*.qtab), whose table is put into the storage first
// (replacing one of the same name), or LIBRARY.MEMBER of a table already
// there. The host keeps its tables in SQLite files under the root directory
// (--root, else QOR_ROOT), or in memory with --engine memory (else
// QOR_ENGINE). --save PATH writes the changed copy of the table to PATH as a
// table file at the end (saved whole or not at all).
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include "demo/demo_records.h"
#include "demo/demo_steps.h"
#include "host/host.h"
#include "host/storage_settings.h"
#include "host/table_files/table_file.h"

namespace {

constexpr const char* kUsage =
    "usage: %s [--root DIR] [--engine sqlite|memory] [--trace] [--save PATH] TABLE\n"
    "  TABLE: a table file (*.qtab) to put into the storage, or LIBRARY.MEMBER\n";

bool endsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The table TABLE names: loaded from a table file, or found in the storage.
qor::host::Table& demoTable(qor::host::Host& host, const std::string& name) {
  if (endsWith(name, ".qtab")) return qor::host::loadTableFile(host.engine(), name);
  size_t dot = name.find('.');
  qor::host::Table* table =
      dot == std::string::npos
          ? nullptr
          : host.engine().findTable(name.substr(0, dot), name.substr(dot + 1));
  if (table == nullptr) throw std::runtime_error("no table " + name + " in the storage");
  return *table;
}

}  // namespace

int main(int argc, char** argv) {
  qor::demo::DemoOptions options;
  qor::host::StorageSettings settings = qor::host::storageSettingsFromEnvironment();
  std::string savePath;
  std::string tableName;
  for (int i = 1; i < argc; ++i) {
    std::string argument = argv[i];
    bool hasValue = i + 1 < argc && argv[i + 1][0] != '\0';
    if (argument == "--trace") {
      options.trace = true;
    } else if ((argument == "--save" || argument == "--root" || argument == "--engine") &&
               !hasValue) {
      std::fprintf(stderr, "%s: %s needs a value\n", argv[0], argument.c_str());
      return 2;
    } else if (argument == "--save") {
      savePath = argv[++i];
    } else if (argument == "--root") {
      settings.root = argv[++i];
    } else if (argument == "--engine") {
      settings.engine = argv[++i];
    } else if (argument.starts_with("--") || !tableName.empty()) {
      std::fprintf(stderr, "%s: unexpected %s\n", argv[0], argument.c_str());
      std::fprintf(stderr, kUsage, argv[0]);
      return 2;
    } else {
      tableName = argument;
    }
  }
  if (tableName.empty()) {
    std::fprintf(stderr, kUsage, argv[0]);
    return 2;
  }
  int status = 0;
  try {
    qor::host::Host host(qor::host::openStorage(settings));
    host.recordCalls(false);  // the demo serves; nobody reads call records
    qor::host::Table& table = demoTable(host, tableName);
    std::string library = table.spec().library;
    {
      qor::demo::Demo demo(host, table, options);
      status = demo.run();
    }
    if (!savePath.empty()) {
      const qor::host::Table* copy = host.engine().findTable(library, qor::demo::kCopyMember);
      if (copy == nullptr) {
        std::fprintf(stderr, "demo: no %s.%s to save\n", library.c_str(), qor::demo::kCopyMember);
        return 1;
      }
      qor::host::saveTableFile(*copy, savePath);
      std::printf("\nSaved %s.%s to %s\n", library.c_str(), qor::demo::kCopyMember,
                  savePath.c_str());
    }
    if (settings.engine == "sqlite") {
      std::printf("\nThe tables are in %s (sqlite3 shows them: SELECT * FROM \"%s\")\n",
                  settings.root.c_str(), table.spec().member.c_str());
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "demo: %s\n", e.what());
    status = 1;
  }
  return status;
}
