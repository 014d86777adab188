// GetColumnDefs: the definitions of the visible columns as twelve parallel
// arrays, each included or left empty by the client's mask.
#include <cstring>

#include "2_framework/error_report.h"
#include "3_dataset/dataset_methods.h"
#include "3_dataset/dataset_state.h"
#include "3_dataset/padded_text.h"

namespace qor {

namespace {

// Positions of the outputs in the inclusion mask.
enum Output : int {
  // These values index both the client's mask and the array table, so their order is part of the
  // interface: mask byte 7 decides the format lengths, although that array is allocated after the
  // informat ones.
  kNames, kTypes, kLengths, kLabels, kFormatNames, kFormatWidths, kFormatDecimals,
  kFormatLengths, kInformatNames, kInformatWidths, kInformatDecimals, kSortedBy, kOutputCount
};

// Ties an output to its element kind, so that an array is freed with the same kind it was
// allocated with.
struct OutputSpec {
  Output output;
  ElementKind kind;
};

// Allocation order; the format lengths come after the informat arrays.
constexpr OutputSpec kAllocationOrder[kOutputCount] = {
    {kNames, ElementKind::kText},          {kTypes, ElementKind::kInt},
    {kLengths, ElementKind::kInt},         {kLabels, ElementKind::kText},
    {kFormatNames, ElementKind::kText},    {kFormatWidths, ElementKind::kShort},
    {kFormatDecimals, ElementKind::kShort}, {kInformatNames, ElementKind::kText},
    {kInformatWidths, ElementKind::kShort}, {kInformatDecimals, ElementKind::kShort},
    {kFormatLengths, ElementKind::kShort}, {kSortedBy, ElementKind::kByte},
};

// Owns the twelve arrays while they are built. Any return before keep() frees them through the
// destructor, so the error paths need no cleanup of their own.
class ColumnDefsArrays {
 public:
  explicit ColumnDefsArrays(CallContext* ctx) : ctx_(ctx) {}
  // Gives back every array made so far unless kept: a failed call stores nothing.
  ~ColumnDefsArrays() {
    if (kept_) return;
    // Slots still null belong to outputs whose allocation was never reached or did not succeed.
    for (const OutputSpec& spec : kAllocationOrder)
      if (arrays_[spec.output] != nullptr) context::freeArray(ctx_, spec.kind, arrays_[spec.output]);
  }
  // A copy would hold the same array pointers and free them a second time.
  ColumnDefsArrays(const ColumnDefsArrays&) = delete;
  ColumnDefsArrays& operator=(const ColumnDefsArrays&) = delete;

  // The arrays now belong to the caller.
  void keep() { kept_ = true; }

  ServiceResult allocate(const OutputSpec& spec, int32_t count) {
    return context::allocateArray(ctx_, spec.kind, count, &arrays_[spec.output]);
  }

  // Tells an excluded output by its zero extent, not by the mask. It reads through the array
  // pointer, so every output must have been allocated first, including the excluded ones.
  bool included(Output output) const { return arrays_[output]->firstExtent != 0; }
  ContextArray* operator[](Output output) const { return arrays_[output]; }

  // A copy of `length` characters, terminated, as element i of a text array.
  ServiceResult putText(Output output, int32_t i, const char* characters, int32_t length) {
    char* text = nullptr;
    ServiceResult rc = context::allocateText(ctx_, length, &text);
    if (failed(rc)) return rc;
    // With length 0 the source pointer is never passed on, and the element still gets its own
    // allocated text.
    if (length > 0) std::memcpy(text, characters, static_cast<size_t>(length));
    elements<char*>(arrays_[output])[i] = text;
    return kServiceOk;
  }

 private:
  CallContext* ctx_;
  // Starts as all nulls, which the destructor relies on when allocation stops partway.
  ContextArray* arrays_[kOutputCount] = {};
  bool kept_ = false;
};

// Writes element i of each included array from one column. Only the text outputs can fail, since
// they allocate; the first failure ends the column and is returned.
ServiceResult fillColumn(ColumnDefsArrays& out, int32_t i, const ColumnAttributes& attributes,
                         const ColumnDescription& description) {
  ServiceResult rc = kServiceOk;
  if (out.included(kNames)) rc = out.putText(kNames, i, description.name, description.nameLength);
  // An excluded output leaves rc at its last good value, so this check passes for it.
  if (failed(rc)) return rc;
  if (out.included(kTypes)) {
    if (attributes.type == kCharacterColumn) elements<int32_t>(out[kTypes])[i] = 1;
    if (attributes.type == kNumericColumn) elements<int32_t>(out[kTypes])[i] = 0;
  }
  if (out.included(kLengths)) elements<int32_t>(out[kLengths])[i] = attributes.length;
  // Format and informat names sit in fixed-width fields without a stored length, so it is worked
  // out from the field; column names and labels carry their own.
  if (out.included(kFormatNames))
    rc = out.putText(kFormatNames, i, description.formatName,
                     paddedNameLength(description.formatName, kNameWidth));
  if (failed(rc)) return rc;
  if (out.included(kFormatWidths)) elements<int16_t>(out[kFormatWidths])[i] = description.formatWidth;
  if (out.included(kFormatDecimals))
    elements<int16_t>(out[kFormatDecimals])[i] = description.formatDecimals;
  if (out.included(kFormatLengths))
    elements<int16_t>(out[kFormatLengths])[i] = description.formattedLength;
  if (out.included(kInformatNames))
    rc = out.putText(kInformatNames, i, description.informatName,
                     paddedNameLength(description.informatName, kNameWidth));
  if (failed(rc)) return rc;
  if (out.included(kInformatWidths))
    elements<int16_t>(out[kInformatWidths])[i] = description.informatWidth;
  if (out.included(kInformatDecimals))
    elements<int16_t>(out[kInformatDecimals])[i] = description.informatDecimals;
  if (out.included(kLabels))
    rc = out.putText(kLabels, i, description.label, description.labelLength);
  if (failed(rc)) return rc;
  if (out.included(kSortedBy)) elements<uint8_t>(out[kSortedBy])[i] = description.sortIndicator;
  return kServiceOk;
}

}  // namespace

// Works in three steps: allocate all twelve arrays, fill them column by column, then hand them
// over. The output arguments are written only after the last step that can fail.
MethodResult GetColumnDefs(Component* component, CallContext* ctx,
                           const ContextArray* fieldInclusionMask, int32_t* numberColumns,
                           ContextArray** columnNames, ContextArray** columnTypes,
                           ContextArray** columnLengths, ContextArray** columnLabels,
                           ContextArray** formatNames, ContextArray** formatWidths,
                           ContextArray** formatDecimals, ContextArray** formatLengths,
                           ContextArray** informatNames, ContextArray** informatWidths,
                           ContextArray** informatDecimals, ContextArray** sortedBy) {
  DataSetState* state = component->state;
  if (!hasOpenTable(state)) return kResultNotEntered;
  int32_t columns = state->columnCount;
  int32_t maskLength = elementCount(fieldInclusionMask);
  // A mask, when given, must name all twelve outputs.
  if (maskLength != 0 && maskLength < kOutputCount) return kResultOutOfRange;
  // Without a mask every output is included. A mask of 11 entries has been refused by now; entries
  // past the twelfth are ignored.
  const uint8_t* mask = maskLength != 0 ? elements<uint8_t>(fieldInclusionMask) : nullptr;

  ColumnDefsArrays out(ctx);
  for (const OutputSpec& spec : kAllocationOrder) {
    bool include = mask == nullptr || mask[spec.output] != 0;
    // Formatted lengths depend on loaded display formats, so the load happens only when they are
    // asked for and not yet loaded. The flag is shared with loadDisplayFormats and set only on
    // success, so a failed load is tried again by the next call.
    if (spec.output == kFormatLengths && include && !state->formatsLoaded) {
      EngineCode loaded = formats::load(component->owner, state->table, kDisplayFormats,
                                        state->columnNumbers, columns);
      if (failed(loaded)) return raiseCode(ctx, loaded);
      state->formatsLoaded = 1;
    }
    // An excluded output still gets an array, of length 0, so the caller always receives twelve.
    ServiceResult rc = out.allocate(spec, include ? columns : 0);
    if (failed(rc)) return asMethodResult(rc);
  }

  EngineTableHandle* table = state->table;
  for (int32_t i = 0; i < columns; ++i) {
    // Column numbers count from 1 and the engine's tables from 0. With visible columns 1 and 3,
    // rows 0 and 1 of the output come from indexes 0 and 2.
    int32_t index = state->columnNumbers[i] - 1;
    ServiceResult rc = fillColumn(out, i, table->columnAttributes[index],
                                  *table->columnDescriptions[index]);
    if (failed(rc)) return asMethodResult(rc);
  }

  // Nothing after this can fail, so ownership passes just before the pointers are copied out;
  // without it the destructor would free arrays the caller now holds.
  out.keep();
  *numberColumns = columns;
  *columnNames = out[kNames];
  *columnTypes = out[kTypes];
  *columnLengths = out[kLengths];
  *columnLabels = out[kLabels];
  *formatNames = out[kFormatNames];
  *formatWidths = out[kFormatWidths];
  *formatDecimals = out[kFormatDecimals];
  *formatLengths = out[kFormatLengths];
  *informatNames = out[kInformatNames];
  *informatWidths = out[kInformatWidths];
  *informatDecimals = out[kInformatDecimals];
  *sortedBy = out[kSortedBy];
  return kResultOk;
}

}  // namespace qor
