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

// Steps 5 to 8: the first failing engine call ends them.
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
  if (textLength(newColName) > 0) {
    rc = engine::setColumnName(table, description, newColName, textLength(newColName));
    if (failed(rc)) return rc;
  }
  if (textLength(colLabel) > 0) {
    rc = engine::setColumnLabel(table, description, colLabel, textLength(colLabel));
    if (failed(rc)) return rc;
  }
  // The formats are written into the engine's own description; when the
  // engine refuses the edited description they go back, so that a refused
  // format is neither reported as the column's nor loaded by later reads.
  const ColumnDescription before = *description;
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
  if (failed(rc)) {
    std::memcpy(description->formatName, before.formatName, kNameWidth);
    description->formatWidth = before.formatWidth;
    description->formatDecimals = before.formatDecimals;
    std::memcpy(description->informatName, before.informatName, kNameWidth);
    description->informatWidth = before.informatWidth;
    description->informatDecimals = before.informatDecimals;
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
