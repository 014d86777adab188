// Opening, describing, changing the mode of and closing tables (vector 203).
#include <algorithm>
#include <cstring>

#include "host/engine/engine_slot_entry.h"

namespace qor::host {

namespace {

// The text is parsed in full before anything is kept, so a bad option leaves the options already
// kept for this request as they were. A null text counts as an empty one and yields the default
// options. openTable gets the result back through newTableSpec, which looks it up by the request.
int32_t parseOptions(int32_t, const char* text, EngineOpenRequest* request, int32_t) {
  if (request == nullptr) return kRawBadArgument;
  std::optional<ParsedOptions> options = parseOpenOptions(text != nullptr ? text : "");
  if (!options) return kRawBadOption;
  currentEngine().keepOptions(*request, std::move(*options));
  return 0;
}

// The TableSpec of a table being created, from the request's parsed options.
TableSpec newTableSpec(const EngineState& engine, const EngineOpenRequest& request,
                       std::string library, std::string member) {
  // Options that were not given leave the TableSpec defaults alone. offsetAddressable is the
  // exception: once the request has kept options, it is set either way, to the opposite of
  // SEQUENTIAL.
  TableSpec spec;
  spec.library = std::move(library);
  spec.member = std::move(member);
  // Both dates come from one now() call, so a new table starts with equal created and modified
  // times.
  spec.dateCreated = spec.dateModified = EngineState::now();
  if (std::optional<ParsedOptions> options = engine.optionsOf(request)) {
    if (options->label) spec.label = *options->label;
    if (options->type) spec.type = *options->type;
    if (options->compression) spec.compression = *options->compression;
    if (options->bookmarkLength) spec.bookmarkLength = *options->bookmarkLength;
    spec.offsetAddressable = !options->sequential;
  }
  return spec;
}

// Opens an existing table or, with kOpenModeCreate, replaces or creates it first. *handleOut is
// written only on success.
int32_t openTable(EngineTableHandle** handleOut, EngineOpenRequest* request) {
  if (handleOut == nullptr || request == nullptr) return kRawBadArgument;
  EngineState& engine = currentEngine();
  engine.lastOpenRequest = *request;
  std::string library(trimmedText(request->libraryName, sizeof request->libraryName));
  if (library.empty()) library = "WORK";
  // The length comes from the caller and bounds the read of memberName below, so it has to be
  // checked first.
  if (request->memberNameLength < 1 ||
      request->memberNameLength > static_cast<int16_t>(sizeof request->memberName)) {
    return kRawBadArgument;
  }
  std::string member(trimmedText(request->memberName, request->memberNameLength));

  Status failure;
  Table* table = engine.findTable(library, member, &failure);
  // A failed lookup and a missing table both give a null pointer; failure tells them apart, so a
  // storage error is not answered as kRawNotFound or taken as leave to create.
  if (!failure.ok()) return failure.code();
  if ((request->openMode & kOpenModeCreate) != 0) {
    // addTable throws for an open table too, but the catch below would turn that into
    // kRawStorageFailed.
    if (table != nullptr && table->openHandles() > 0) return kRawTableInUse;
    TableSpec spec = newTableSpec(engine, *request, library, member);
    // Checked ahead of addTable for the same reason: a faulty spec is answered as a bad argument,
    // not as a storage failure.
    if (!tableFault(spec).empty()) return kRawBadArgument;
    try {
      table = &engine.addTable(std::move(spec));
    } catch (const std::exception&) {
      // Slots answer with codes, so standard exceptions from addTable end here.
      return kRawStorageFailed;
    }
  } else if (table == nullptr) {
    return kRawNotFound;
  }
  OpenHandle* opened = nullptr;
  if (Status status = engine.openHandle(*table, *request, &opened); !status.ok()) {
    return status.code();
  }
  *handleOut = &opened->handle;
  return 0;
}

int32_t prepareColumns(OpenHandle* handle, int32_t*) {
  if (handle == nullptr) return kRawBadArgument;
  handle->publishColumns();
  return 0;
}

// Fills the field with blanks and copies at most 8 characters, with no terminating NUL: "DATA"
// becomes "DATA" and four blanks, and a ninth character is dropped.
void copyBlankPadded(char (&field)[8], const std::string& text) {
  std::memset(field, ' ', sizeof field);
  std::memcpy(field, text.data(), std::min(text.size(), sizeof field));
}

void describeTable(const Table& table, TableDescription& description) {
  const TableSpec& spec = table.spec();
  // Zeroing first gives the label bytes past labelLength, and fields not set below, a defined
  // value.
  std::memset(&description, 0, sizeof description);
  description.dateCreated = spec.dateCreated;
  description.dateModified = spec.dateModified;
  description.bookmarkLength = spec.bookmarkLength;
  copyBlankPadded(description.type, spec.type);
  size_t labelLength = std::min(spec.label.size(), kDescribedLabel);
  description.labelLength = static_cast<int16_t>(labelLength);
  std::memcpy(description.label, spec.label.data(), labelLength);
  description.recordLength = table.layout().recordLength();
  description.attributes = (spec.indexed ? kTableIndexed : 0) |
                           (spec.offsetAddressable ? kTableOffsetAddressable : 0);
  copyBlankPadded(description.compressionRoutine, spec.compression);
}

// What data points at depends on kind: a TableDescription to fill, 8 characters of type, a 16-bit
// length followed by label text, or a 32-bit count to fill.
int32_t tableAttribute(OpenHandle* handle, int32_t kind, void* data) {
  if (handle == nullptr || data == nullptr) return kRawBadArgument;
  TableStorage& storage = handle->storage();
  switch (kind) {
    case kAttributeDescribe:
      describeTable(*handle->table, *static_cast<TableDescription*>(data));
      return 0;
    case kAttributeType: {
      if (!handle->hasExclusiveAccess()) return kRawNotOpenForUpdate;
      std::string_view type(static_cast<const char*>(data), 8);
      // The type ends at the first blank or NUL. find gives npos, the largest value, when there is
      // none, so a name using all 8 characters is taken whole.
      Status status =
          storage.setType(std::string(type.substr(0, std::min(type.find(' '), type.find('\0')))));
      // The modified date moves only once the change itself has been stored; the label case below
      // does the same.
      if (status.ok()) status = storage.setDateModified(EngineState::now());
      return status.code();
    }
    case kAttributeLabel: {
      if (!handle->hasExclusiveAccess()) return kRawNotOpenForUpdate;
      int16_t length;
      // Copied bytewise because data need not be aligned for an int16_t.
      std::memcpy(&length, data, sizeof length);
      // The length must be within bounds before that many characters are read behind it.
      if (length < 0 || length > static_cast<int16_t>(kMaxTableLabel)) return kRawBadArgument;
      Status status = storage.setLabel(
          std::string(static_cast<const char*>(data) + sizeof length, static_cast<size_t>(length)));
      if (status.ok()) status = storage.setDateModified(EngineState::now());
      return status.code();
    }
    case kAttributeLogicalCount: {
      if (!handle->table->spec().logicalCountKnown) return kRawCountUnknown;
      int32_t count = storage.logicalCount();
      std::memcpy(data, &count, sizeof count);
      return 0;
    }
    default:
      return kRawBadArgument;
  }
}

int32_t setAccessMode(OpenHandle* handle, int32_t mode) {
  if (handle == nullptr) return kRawBadArgument;
  if (currentEngine().refuseInPlaceModeChange && handle->createdTable) {
    return kRawCannotChangeInPlace;
  }
  bool exclusive = (mode & kModeExclusiveBit) != 0;
  // The open lock is taken again only when exclusiveness changes. If it is refused, the function
  // returns before modeWord is written, so the old mode word stands.
  if (exclusive != handle->exclusive()) {
    if (Status status = handle->locks->holdOpen(exclusive); !status.ok()) return status.code();
  }
  handle->handle.modeWord = mode;
  return 0;
}

int32_t closeTable(OpenHandle* handle, int32_t) {
  if (handle == nullptr) return kRawBadArgument;
  // closeHandle destroys the OpenHandle, so handle must not be used after this call.
  currentEngine().closeHandle(*handle);
  return 0;
}

}  // namespace

void installOpenSlots(Kernel& host) {
  putEngineSlot<&parseOptions>(host, kEngineVector, kEngineParseOptions);
  putEngineSlot<&openTable>(host, kEngineVector, kEngineOpenTable);
  putEngineSlot<&prepareColumns>(host, kEngineVector, kEnginePrepareColumns);
  putEngineSlot<&tableAttribute>(host, kEngineVector, kEngineTableAttribute);
  putEngineSlot<&setAccessMode>(host, kEngineVector, kEngineSetAccessMode);
  putEngineSlot<&closeTable>(host, kEngineVector, kEngineCloseTable);
}

}  // namespace qor::host
