// init: opens the DataSet's table and caches what the other methods need.
#include <cstring>

#include "2_framework/error_report.h"
#include "3_dataset/dataset_methods.h"
#include "3_dataset/dataset_state.h"
#include "3_dataset/padded_text.h"

namespace qor {

namespace {

constexpr int32_t kMaxMemberName = 32;
constexpr int32_t kMaxSecondaryName = 256;
// Open qualifiers come as none or three.
constexpr MethodResult kBadQualifierCount{static_cast<int32_t>(0x8000382d)};
constexpr char kMemberTypeData[kNameWidth] = {'D', 'A', 'T', 'A', ' ', ' ', ' ', ' '};

// Both the length check in init and the copy in fillOpenRequest ask this, so a secondary name is
// measured exactly when it will be copied. A read-only open ignores the name.
bool passesSecondaryName(const DataSetOpenRequest* request) {
  return request->readOnly == 0 && request->secondaryName != nullptr;
}

// A NUL-terminated copy of `length` characters, from the component's pool.
char* copyText(MemoryPool* pool, const char* source, int32_t length) {
  // The extra byte holds the terminator, so a length of 0 gives an empty string rather than null.
  auto* text = static_cast<char*>(poolAllocate(pool, length + 1, kPoolCleared));
  if (text == nullptr) return nullptr;
  if (length > 0) std::memcpy(text, source, static_cast<size_t>(length));
  text[length] = '\0';
  return text;
}

// The copies of the member and secondary names have no bound of their own, so init must have
// checked both lengths first. The request comes cleared from the pool, so an absent name leaves a
// zero length.
void fillOpenRequest(EngineOpenRequest* open, const DataSetOpenRequest* request,
                     MemoryOwner* owner) {
  int32_t memberLength = textLength(request->memberName);
  open->memberNameLength = static_cast<int16_t>(memberLength);
  if (memberLength > 0)
    std::memcpy(open->memberName, request->memberName, static_cast<size_t>(memberLength));
  // A library name that is too long is not refused but cut to eight characters; a four-letter one
  // is followed by four blanks.
  copyPadded(request->libraryName, textLength(request->libraryName), open->libraryName, kNameWidth);
  std::memcpy(open->memberType, kMemberTypeData, sizeof kMemberTypeData);
  if (passesSecondaryName(request)) {
    int32_t secondaryLength = textLength(request->secondaryName);
    open->secondaryNameLength = static_cast<int16_t>(secondaryLength);
    if (secondaryLength > 0)
      std::memcpy(open->secondaryName, request->secondaryName,
                  static_cast<size_t>(secondaryLength));
  }
  open->owner = owner;
  open->openMode = request->openMode;
  open->controlValue = request->updateNeedsLock != 0 ? 8 : 2;
  open->minusOne = -1;
}

// Qualifier texts go to the three slots in order; empty or absent ones leave
// their slot as it is. False for a count other than none or three.
bool applyQualifiers(EngineOpenRequest* open, const ContextArray* qualifiers) {
  if (qualifiers == nullptr || qualifiers->firstExtent == 0) return true;
  if (qualifiers->firstExtent != 3) return false;
  char* const* texts = elements<char*>(qualifiers);
  for (int i = 0; i < 3; ++i) {
    int32_t length = textLength(texts[i]);
    // With the texts "X", "" and "Y", slots 0 and 2 are filled and marked present, and slot 1 is
    // skipped.
    if (length == 0) continue;
    copyPadded(texts[i], length, open->qualifiers[i].value, kNameWidth);
    open->qualifiers[i].present = 1;
  }
  return true;
}

// The visible columns are those whose hidden flag is clear, in table order.
MethodResult listVisibleColumns(Component* component, DataSetState* state) {
  EngineTableHandle* table = state->table;
  int32_t engineColumns = table->columnCount;
  int32_t capacity = table->columnNumberCapacity;
  // The loop below can store one number for each engine column, so the array must hold at least
  // that many entries even when the handle reports a smaller capacity.
  if (capacity < engineColumns) capacity = engineColumns;
  auto* numbers = static_cast<int16_t*>(
      poolAllocate(component->pool, capacity * static_cast<int32_t>(sizeof(int16_t)),
                   kPoolCleared));
  if (numbers == nullptr) return kResultNoStorage;
  state->columnNumbers = numbers;
  int32_t visible = 0;
  int32_t numeric = 0;
  for (int32_t i = 0; i < engineColumns; ++i) {
    const ColumnAttributes& column = table->columnAttributes[i];
    if (column.flags & kColumnHidden) continue;
    // Engine numbers start at 1 and hidden columns leave gaps: of three columns with the second
    // hidden, the list holds 1 and 3, and visible ends at 2.
    numbers[visible++] = static_cast<int16_t>(i + 1);
    if (column.type == kNumericColumn) ++numeric;
  }
  state->columnCount = visible;
  state->numericColumnCount = numeric;
  if (visible != 0) state->characterColumnCount = visible - numeric;
  return kResultOk;
}

MethodResult cacheDescription(Component* component, DataSetState* state,
                              const DataSetOpenRequest* request,
                              const TableDescription& description) {
  state->bookmarkLength = description.bookmarkLength;
  state->lastDirection = kNoDirection;
  // Name and label are copied because the state must not depend on their sources: the name is the
  // caller's text, and the label sits in a local variable of init.
  state->name = copyText(component->pool, request->memberName, textLength(request->memberName));
  if (state->name == nullptr) return kResultNoStorage;
  int32_t labelLength = description.labelLength;
  // The reported length is forced into the range from 0 to the size of the label field, so that
  // copyText does not read past it.
  if (labelLength < 0) labelLength = 0;
  if (labelLength > static_cast<int32_t>(sizeof description.label))
    labelLength = static_cast<int32_t>(sizeof description.label);
  state->label = copyText(component->pool, description.label, labelLength);
  if (state->label == nullptr) return kResultNoStorage;
  // The result is at most 8, so the terminator fits the nine-byte field. "DATA" followed by four
  // blanks gives 4, and the blanks are dropped.
  int32_t typeLength = paddedNameLength(description.type, kNameWidth);
  std::memcpy(state->type, description.type, static_cast<size_t>(typeLength));
  state->type[typeLength] = '\0';
  int32_t compressionLength = paddedNameLength(description.compressionRoutine, kNameWidth);
  std::memcpy(state->compressionRoutine, description.compressionRoutine,
              static_cast<size_t>(compressionLength));
  state->compressionRoutine[compressionLength] = '\0';
  state->dateCreated = description.dateCreated;
  state->dateModified = description.dateModified;
  state->recordLength = description.recordLength;
  state->isIndexed = (description.attributes & kTableIndexed) ? 1 : 0;
  state->isOffsetAddressable = (description.attributes & kTableOffsetAddressable) ? 1 : 0;
  return kResultOk;
}

}  // namespace

// Name lengths are checked before the state or the container's count changes. Those two refusals
// return their code directly, while the later failures are raised through ctx.
MethodResult init(Component* component, CallContext* ctx, DataSetOpenRequest* request) {
  DataSetState* state = component->state;
  // The engine's name fields are 32 and 256 characters wide; longer names
  // would be copied past them.
  if (textLength(request->memberName) > kMaxMemberName) return kResultOutOfRange;
  if (passesSecondaryName(request) && textLength(request->secondaryName) > kMaxSecondaryName)
    return kResultOutOfRange;

  auto* open = static_cast<EngineOpenRequest*>(
      poolAllocate(component->pool, sizeof(EngineOpenRequest), kPoolCleared));
  if (open == nullptr) return raiseCode(ctx, kResultNoStorage);

  state->readOnly = request->readOnly;
  state->updateNeedsLock = request->updateNeedsLock;
  state->trimCharacterValues = request->trimCharacterValues;
  state->container = request->container;
  if (state->container != nullptr) ++state->container->referenceCount;
  state->bindKeyCount = kFirstUserBindKey;

  fillOpenRequest(open, request, component->owner);

  // Until the engine has opened the table the request is ours alone; a
  // failure before then gives it back rather than leaving it behind.
  EngineCode rc = kEngineOk;
  if (textLength(request->options) > 0) rc = engine::parseOptions(request->options, open);
  // Qualifiers are applied after the options, so a given qualifier replaces whatever its slot
  // held. If parsing failed they are not looked at, and the flag is false.
  bool qualifiersFit = succeeded(rc) && applyQualifiers(open, request->openQualifiers);
  if (qualifiersFit) rc = engine::openTable(&state->table, open);
  if (!qualifiersFit || failed(rc)) {
    poolReleaseCleared(component->pool, open);
    // A failed rc comes from the parse or the open; if rc is still good, the qualifier count was
    // the reason.
    return failed(rc) ? raiseCode(ctx, rc) : raiseCode(ctx, kBadQualifierCount);
  }
  // The request now belongs to the state, because defineVariables may need it to reopen the table
  // for update. The failures below leave both table and request in the state.
  state->openRequest = open;
  request->table = state->table;
  state->table->openedByDataSet = 1;

  // A table being created gets its column list from defineVariables instead. Otherwise
  // prepareColumns must come first, since listVisibleColumns reads the column tables of the
  // handle.
  if ((request->openMode & kOpenModeCreate) == 0) {
    rc = engine::prepareColumns(state->table);
    if (failed(rc)) return raiseCode(ctx, rc);
    MethodResult listed = listVisibleColumns(component, state);
    if (failed(listed)) return raiseCode(ctx, listed);
  }

  TableDescription description{};
  rc = engine::tableAttribute(state->table, kAttributeDescribe, &description);
  if (failed(rc)) return raiseCode(ctx, rc);
  MethodResult cached = cacheDescription(component, state, request, description);
  if (failed(cached)) return raiseCode(ctx, cached);
  return kResultOk;
}

}  // namespace qor
