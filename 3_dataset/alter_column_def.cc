// AlterColumnDef: renames, relabels and reformats one column under exclusive
// access, then puts the table back in the mode it had.
#include <cstring>

#include "2_framework/error_kind_table.h"
#include "2_framework/error_report.h"
#include "2_framework/interface_level.h"
#include "3_dataset/dataset_state.h"
#include "3_dataset/error_texts.h"
#include "3_dataset/padded_text.h"
#include "3_dataset/write_methods.h"

namespace qor {

namespace {

// Longest name or label the engine keeps for a column (the width of its fields).
constexpr int32_t kDefinitionTextRoom = 256;

// What an alteration may change in the engine's own description before the
// engine takes the description over. The description is the open table's
// view of the column, so a failed alteration must put it back: otherwise the
// DataSet would show a name or format that the table never got.
struct DefinitionBefore {
  char name[kDefinitionTextRoom];
  int32_t nameLength;
  char label[kDefinitionTextRoom];
  int32_t labelLength;
  char formatName[kNameWidth];
  char informatName[kNameWidth];
  int16_t formatWidth;
  int16_t formatDecimals;
  int16_t informatWidth;
  int16_t informatDecimals;
};

// Copies a name or label of the description; false when it does not fit.
bool keepText(const char* text, int32_t length, char* room, int32_t* keptLength) {
  if (length < 0 || length > kDefinitionTextRoom || (text == nullptr && length > 0)) return false;
  if (length > 0) std::memcpy(room, text, static_cast<size_t>(length));
  *keptLength = length;
  return true;
}

// The format and informat fields, from the description to what was kept
// before the edit, or back.
template <typename From, typename To>
void copyFormatFields(const From& from, To& to) {
  std::memcpy(to.formatName, from.formatName, kNameWidth);
  std::memcpy(to.informatName, from.informatName, kNameWidth);
  to.formatWidth = from.formatWidth;
  to.formatDecimals = from.formatDecimals;
  to.informatWidth = from.informatWidth;
  to.informatDecimals = from.informatDecimals;
}

// Steps 5 to 8: the first failing engine call ends them, and whatever they
// had changed in the description is put back, in reverse order. A failure
// while putting back cannot be answered better than with the first failure.
EngineCode editColumn(EngineTableHandle* table, const char* colName, const char* newColName,
                      const char* colLabel, const char* formatName, int32_t formatWidth,
                      int32_t formatDecimal, const char* informatName, int32_t informatWidth,
                      int32_t informatDecimal) {
  int16_t number = 0;
  EngineCode rc = engine::findColumn(table, colName, textLength(colName), &number);
  if (failed(rc)) return rc;
  ColumnDescription* description = nullptr;
  rc = columns::describe(table, number, &description);
  if (failed(rc)) return rc;

  DefinitionBefore before;
  copyFormatFields(*description, before);
  bool nameKept = keepText(description->name, description->nameLength, before.name,
                           &before.nameLength);
  bool labelKept = keepText(description->label, description->labelLength, before.label,
                            &before.labelLength);
  bool renamed = false;
  bool relabelled = false;

  if (textLength(newColName) > 0) {
    rc = engine::setColumnName(table, description, newColName, textLength(newColName));
    renamed = !failed(rc);
  }
  if (!failed(rc) && textLength(colLabel) > 0) {
    rc = engine::setColumnLabel(table, description, colLabel, textLength(colLabel));
    relabelled = !failed(rc);
  }
  if (!failed(rc)) {
    // A width and its decimals go only with a name of the same kind.
    if (textLength(formatName) > 0) {
      copyPadded(formatName, textLength(formatName), description->formatName, kNameWidth);
      description->formatWidth = static_cast<int16_t>(formatWidth);
      description->formatDecimals = static_cast<int16_t>(formatDecimal);
    }
    if (textLength(informatName) > 0) {
      copyPadded(informatName, textLength(informatName), description->informatName, kNameWidth);
      description->informatWidth = static_cast<int16_t>(informatWidth);
      description->informatDecimals = static_cast<int16_t>(informatDecimal);
    }
    rc = engine::writeColumnDefinition(table, number, description);
  }
  if (failed(rc)) {
    copyFormatFields(before, *description);
    if (relabelled && labelKept)
      engine::setColumnLabel(table, description, before.label, before.labelLength);
    if (renamed && nameKept)
      engine::setColumnName(table, description, before.name, before.nameLength);
  }
  return rc;
}

}  // namespace

MethodResult AlterColumnDef(Component* component, CallContext* ctx, const char* colName,
                            const char* newColName, const char* colLabel, const char* formatName,
                            int32_t formatWidth, int32_t formatDecimal, const char* informatName,
                            int32_t informatWidth, int32_t informatDecimal) {
  DataSetState* state = component->state;
  if (!hasOpenTable(state)) return kResultNotEntered;
  if (textLength(colName) == 0) return raiseCode(ctx, kResultOk);
  if (state->readOnly) return refuseReadOnly(ctx);

  int32_t savedMode = state->table->modeWord;
  EngineCode rc = engine::setAccessMode(state->table, kModeExclusive);
  if (failed(rc)) {
    if (interfaceLevel(ctx) >= 2)
      return reportErrorText(ctx, kExclusiveAccessText, kErrorExclusiveAccess);
    return raiseCode(ctx, rc);
  }
  EngineCode edited = editColumn(state->table, colName, newColName, colLabel, formatName,
                                 formatWidth, formatDecimal, informatName, informatWidth,
                                 informatDecimal);
  EngineCode restored = engine::setAccessMode(state->table, savedMode);
  if (failed(edited)) return raiseCode(ctx, edited);
  return raiseCode(ctx, restored);
}

MethodResult AlterColumnDef_2(Component* component, CallContext* ctx, const char* colName,
                              const char* newColName, const char* colLabel, const char* formatName,
                              int16_t formatWidth, int16_t formatDecimal, const char* informatName,
                              int16_t informatWidth, int16_t informatDecimal) {
  return AlterColumnDef(component, ctx, colName, newColName, colLabel, formatName, formatWidth,
                        formatDecimal, informatName, informatWidth, informatDecimal);
}

}  // namespace qor
