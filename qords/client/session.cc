/*
 * Starts a host over the chosen storage and turns table names into DataSets that a client can
 * call. Opening and creating both run the DataSet's own open on the shared context, then ask the
 * runtime for a client interface and hand the two to a ClientDataSet. That object keeps a
 * reference to the session, so the session has to outlive it. Failures leave as CommandError,
 * whose code says whether the command line, the DataSet or the system was at fault. Changes held
 * by the memory engine reach their files through end(), which the destructor does not call.
 */
#include "qords/client/session.h"

#include <cinttypes>
#include <exception>

#include "1_host/engine_services.h"
#include "3_dataset/open_request.h"
#include "4_binding/method_catalog.h"
#include "host/storage/engine_codes.h"
#include "host/storage/table_definition.h"
#include "qords/client/command_error.h"

namespace qor::qords {

namespace {

// Keeps the top bit and the low 22 bits and drops bits 22 to 30, so codes that differ only there
// compare equal: 0x80400010 and 0x80000010 both mask to 0x80000010.
constexpr int32_t kMask = static_cast<int32_t>(0x803FFFFF);

bool sameCode(int32_t code, int32_t raw) { return (code & kMask) == (raw & kMask); }

}  // namespace

std::string engineCodeText(int32_t code) {
  struct Known {
    int32_t raw;
    const char* text;
  };
  static const Known kKnown[] = {
      {host::kRawNotFound, "no such table"},
      {host::kRawTableInUse, "the table is in use by another DataSet"},
      {host::kRawRecordLocked, "the record is locked by another DataSet"},
      {host::kRawNoRecord, "no such record"},
      {host::kRawBadArgument, "the host refused the request"},
      {host::kRawNotOpenForUpdate, "the table is not open for update"},
      {host::kRawBadOption, "bad table options"},
      {host::kRawUnknownFormat, "unknown format"},
      {host::kRawConversionFailed, "a value could not be converted"},
      {host::kRawNoStorage, "the host ran out of memory"},
      {host::kRawStorageFailed, "the storage failed"},
      {host::kRawStorageFull, "the storage is full"},
      {host::kRawStorageReadOnly, "the storage is read-only"},
  };
  // Both sides are masked, so a code matches its entry whatever its bits 22 to 30 hold; the first
  // match wins.
  for (const Known& known : kKnown) {
    if (sameCode(code, known.raw)) return known.text;
  }
  char text[48];
  // The hex shows the whole code, dropped bits included. The cast is there because PRIX32 expects
  // an unsigned 32-bit value.
  std::snprintf(text, sizeof text, "engine code 0x%08" PRIX32, static_cast<uint32_t>(code));
  return text;
}

Session::Session(const SessionOptions& options) : options_(options) {
  std::unique_ptr<host::Storage> storage;
  try {
    // The order of the handlers matters: invalid_argument is itself a std::exception, so caught
    // second it would end as a system error (exit code 3) instead of a usage error (exit code 1).
    storage = host::openStorage(options.storage);
  } catch (const std::invalid_argument& e) {
    throw usageError(e.what());
  } catch (const std::exception& e) {
    throw systemError(e.what());
  }
  host_ = std::make_unique<host::Host>(std::move(storage));
  if (options.storage.engine == "memory") {
    // Without a root nothing the session does would outlive it.
    if (options.storage.root.empty()) {
      throw usageError(
          "the memory engine needs a root directory for its table files (--root DIR or "
          "QOR_ROOT)");
    }
    // Loads the root's table files into the engine at once, so a file that cannot be loaded ends
    // the constructor here, before the owner, context and runtime are made.
    tableFiles_ = std::make_unique<TableFileRoot>(host_->engine(), options.storage.root);
  }
  // Serving: nobody reads the records of calls, and they would grow with
  // every call of a long command.
  host_->recordCalls(false);
  host_->setTraceSwitch(options.trace);
  // The owner is held as a plain pointer beside host_; the context below and the DataSet harnesses
  // made later refer to it.
  owner_ = &host_->makeOwner("qords");
  ctx_ = std::make_unique<host::HostContext>(*host_, owner_);
  runtime_ = std::make_unique<host::DualRuntimeHost>(*host_, 1);
}

Session::~Session() {
  // The runtime and the context were built on *host_, so they go first; host_ is destroyed
  // afterwards with the remaining members.
  runtime_.reset();
  ctx_.reset();
}

void Session::end() {
  // Does nothing for the other engines, which have no tableFiles_. A failed save passes its system
  // error on to the caller.
  if (tableFiles_) tableFiles_->save();
}

void Session::afterCall() {
  if (options_.trace) {
    for (const std::string& line : host_->traceLines()) std::fprintf(stderr, "%s\n", line.c_str());
  }
  // Cleared with tracing off as well, so lines cannot pile up unseen.
  host_->clearTraceLines();
  runtime_->forgetRecords();
}

std::unique_ptr<ClientDataSet> Session::open(const TableName& name, const OpenOptions& options) {
  harness::OpenSpec spec;
  spec.library = name.library;
  spec.member = name.member;
  spec.readOnly = !options.update;
  spec.updateNeedsLock = options.updateNeedsLock;
  spec.trimCharacterValues = options.trim;
  spec.openMode = options.update ? kModeUpdate : kModeRead;
  return openWith(name, spec, std::make_unique<harness::DataSetHarness>(*owner_));
}

std::unique_ptr<ClientDataSet> Session::openWith(const TableName& name,
                                                 const harness::OpenSpec& spec,
                                                 std::unique_ptr<harness::DataSetHarness> dataset) {
  int32_t rc = dataset->open(*ctx_, spec);
  afterCall();
  if (rc != 0) {
    // The DataSet's own text is preferred, and engineCodeText is the fallback when it is empty.
    // The error is cleared once read, so that it is not taken for the text of a later failure on
    // the same context.
    std::string text = ctx_->errorText();
    ctx_->clearError();
    throw refused("cannot open " + name.text() + ": " +
                  (text.empty() ? engineCodeText(rc) : text));
  }
  void* v1m1 = nullptr;
  rc = runtime_->offerInterface(ctx_->get(), dataset->reference(), &v1m1);
  if (rc != 0 || v1m1 == nullptr) {
    // The DataSet is already open here and no ClientDataSet exists yet to close it, so it is
    // closed by hand before the throw.
    dataset->close(*ctx_);
    throw systemError("the host could not hand out the DataSet's client interface");
  }
  return std::make_unique<ClientDataSet>(*this, name, std::move(dataset), v1m1);
}

std::unique_ptr<ClientDataSet> Session::create(const TableName& name,
                                               const std::vector<ColumnDefinition>& columns,
                                               bool replace) {
  // With `replace` the check is skipped and the open below, with the create bit, meets the
  // existing table.
  if (!replace && exists(name)) throw refused("table " + name.text() + " exists already");
  // Checked before the open, so an empty column list is refused before any table is made.
  if (columns.empty()) throw usageError("a table needs at least one column");
  auto dataset = std::make_unique<harness::DataSetHarness>(*owner_);
  harness::OpenSpec spec;
  spec.library = name.library;
  spec.member = name.member;
  spec.openMode = kModeUpdate | kOpenModeCreate;
  spec.trimCharacterValues = true;
  int32_t rc = dataset->open(*ctx_, spec);
  if (rc != 0) {
    std::string text = ctx_->errorText();
    ctx_->clearError();
    throw refused("cannot create " + name.text() + ": " +
                  (text.empty() ? engineCodeText(rc) : text));
  }
  // Parallel lists: element i of each one describes column i, so every column pushes to all ten,
  // even where its format or informat is empty.
  std::vector<std::optional<std::string>> names, labels, formats, informats;
  std::vector<int32_t> types, lengths;
  std::vector<int16_t> formatWidths, formatDecimals, informatWidths, informatDecimals;
  for (const ColumnDefinition& column : columns) {
    names.push_back(column.name);
    labels.push_back(column.label);
    types.push_back(column.character ? 1 : 0);
    lengths.push_back(column.length);
    formats.push_back(column.format);
    formatWidths.push_back(column.formatWidth);
    formatDecimals.push_back(column.formatDecimals);
    informats.push_back(column.informat);
    informatWidths.push_back(column.informatWidth);
    informatDecimals.push_back(column.informatDecimals);
  }
  host::HostContext& ctx = *ctx_;
  // The order is that of the fields of DefineVariablesBlock, which is filled by position below.
  // Labels and names, or two of the width lists, could be swapped without a type error.
  ContextArray* arrays[10] = {ctx.texts(names),          ctx.texts(labels),
                              ctx.ints(types),           ctx.ints(lengths),
                              ctx.texts(formats),        ctx.shorts(formatWidths),
                              ctx.shorts(formatDecimals), ctx.texts(informats),
                              ctx.shorts(informatWidths), ctx.shorts(informatDecimals)};
  DefineVariablesBlock block{arrays[0], arrays[1], arrays[2], arrays[3], arrays[4],
                             arrays[5], arrays[6], arrays[7], arrays[8], arrays[9]};
  rc = dataset->callGate<DefineVariablesMethod>(ctx, &block);
  // Released before rc is looked at, so the arrays are given back on failure too.
  for (ContextArray* array : arrays) ctx.release(array);
  afterCall();
  if (rc != 0) {
    // Read before close and drop run on the way out, so the message tells of the failed definition
    // and not of the cleanup.
    std::string text = ctx.errorText();
    ctx.clearError();
    dataset->close(ctx);
    // The half-made table must not stay behind under this name. The DataSet is closed and
    // destroyed first because drop needs a table that no DataSet has open.
    dataset.reset();
    try {
      drop(name);
    } catch (const CommandError&) {
      // the refusal below says what went wrong first
    }
    throw refused("cannot define the columns of " + name.text() + ": " +
                  (text.empty() ? engineCodeText(rc) : text));
  }
  void* v1m1 = nullptr;
  rc = runtime_->offerInterface(ctx.get(), dataset->reference(), &v1m1);
  if (rc != 0 || v1m1 == nullptr) {
    dataset->close(ctx);
    throw systemError("the host could not hand out the DataSet's client interface");
  }
  return std::make_unique<ClientDataSet>(*this, name, std::move(dataset), v1m1);
}

bool Session::exists(const TableName& name) {
  try {
    // A null result means the table is not there; an exception means the storage could not answer,
    // which is reported as a system error and not as "no".
    return host_->engine().findTable(name.library, name.member) != nullptr;
  } catch (const std::exception& e) {
    throw systemError(e.what());
  }
}

std::vector<TableName> Session::tables(const std::string& library) {
  std::vector<std::pair<std::string, std::string>> names;
  host::Status status = host_->engine().storage().list(&names);
  if (!status.ok()) throw systemError("cannot list the tables: " + status.reason());
  std::vector<TableName> found;
  for (auto& [tableLibrary, member] : names) {
    // Names are compared with the host's sameName, not byte by byte; an empty library lets every
    // table through. The storage's order is kept.
    if (!library.empty() && !host::sameName(tableLibrary, library)) continue;
    found.push_back({tableLibrary, member});
  }
  return found;
}

void Session::drop(const TableName& name) {
  try {
    // This removes the table from the engine. With the memory engine, its file under the root
    // stays until end() saves and finds the table gone.
    host_->engine().dropTable(name.library, name.member);
  } catch (const std::exception& e) {
    throw refused("cannot remove " + name.text() + ": " + e.what());
  }
}

}  // namespace qor::qords
