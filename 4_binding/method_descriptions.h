/*
 * Builds a compile-time catalog in three layers: small factories make the parameters, constant
 * arrays group them in call order, and method() wraps each array with a method's numbers and
 * forms. Records keep pointers to names and arrays, not copies, so everything they refer to must
 * have static storage. The catalog entries take the records as template arguments, and from them
 * come the argument checks, the trace formats and the choice of client methods. kMethods then
 * gathers the records by number, and two assertions stop the build if its size or order is off.
 */
#pragma once
// The DataSet's 29 methods in method order, each described once: numbers,
// interfaces, late-bound name and parameters. Everything else about a
// method's entries is derived from these records.
#include "1_host/class_data.h"
#include "4_binding/method_description.h"

namespace qor::catalog {

// The by-value and single-output factories set kNone and 0 because element and dimensions have
// meaning for arrays alone.
constexpr Parameter in32(const char* name) { return {name, ClientType::kInt32, ArrayElement::kNone, 0}; }
// The component method may take this as int16_t or, widened with its sign, as int32_t; the
// compile-time check accepts both.
constexpr Parameter in16(const char* name) { return {name, ClientType::kInt16, ArrayElement::kNone, 0}; }
constexpr Parameter inText(const char* name) { return {name, ClientType::kString, ArrayElement::kNone, 0}; }
// dimensions must be 1 or 2. With 2 the trace shows "[%d %d ]" and is handed two counts; any other
// number is treated as one dimension.
constexpr Parameter inArray(const char* name, ArrayElement element, int32_t dimensions) {
  return {name, ClientType::kInArray, element, dimensions};
}
constexpr Parameter out32(const char* name) { return {name, ClientType::kOutInt32, ArrayElement::kNone, 0}; }
constexpr Parameter outArray(const char* name, ArrayElement element, int32_t dimensions) {
  return {name, ClientType::kOutArray, element, dimensions};
}
// For the getters' single result, so type must be one of the output types; an input type would
// move the value from the WOIOK line to the CALL line.
constexpr Parameter outValue(ClientType type) { return {"value", type, ArrayElement::kNone, 0}; }

using enum ArrayElement;

// The trace leaves an open request out, so the suffix of init's CALL line is just ": ".
inline constexpr Parameter kInitParameters[] = {
    {"request", ClientType::kOpenRequest, kNone, 0}};
inline constexpr Parameter kDefineVariablesParameters[] = {
    {"parmblock", ClientType::kDefinitionBlock, kNone, 0}};
// The one-value arrays are shared between methods: kTextValue alone serves four getters. A change
// to one changes the check and the trace of every method that uses it.
inline constexpr Parameter kObjectValue[] = {outValue(ClientType::kOutObject)};
inline constexpr Parameter kTextValue[] = {outValue(ClientType::kOutString)};
inline constexpr Parameter kTextInput[] = {inText("value")};
inline constexpr Parameter kDateValue[] = {outValue(ClientType::kOutDate)};
inline constexpr Parameter kNumberValue[] = {outValue(ClientType::kOutInt32)};
inline constexpr Parameter kFlagValue[] = {outValue(ClientType::kOutBoolean)};
inline constexpr Parameter kRecordCountsParameters[] = {out32("logicalRecordCount"),
                                                        out32("physicalRecordCount")};
// The order must be that of the component method's arguments after the component and the context.
// The compile-time check compares types only: characterValues and numericValues are both
// ContextArray**, so swapping them would still build and the trace would show counts under the
// wrong names.
inline constexpr Parameter kLockRecordParameters[] = {
    in32("flags"),
    in32("bindKey"),
    inArray("positionBookmark", kByte, 1),
    outArray("characterValues", kText, 1),
    outArray("numericValues", kDouble, 1),
    outArray("missingNumericValues", kByte, 1)};
// One input and thirteen outputs, so the CALL line shows the mask alone. numberColumns stands
// among the outputs although it follows the input mask directly.
inline constexpr Parameter kGetColumnDefsParameters[] = {
    inArray("fieldInclusionMask", kFlag, 1),
    out32("numberColumns"),
    outArray("columnNames", kText, 1),
    outArray("columnTypes", kInt, 1),
    outArray("columnLengths", kInt, 1),
    outArray("columnLabels", kText, 1),
    outArray("formatNames", kText, 1),
    outArray("formatWidths", kShort, 1),
    outArray("formatDecimals", kShort, 1),
    outArray("formatLengths", kShort, 1),
    outArray("informatNames", kText, 1),
    outArray("informatWidths", kShort, 1),
    outArray("informatDecimals", kShort, 1),
    outArray("sortedBy", kByte, 1)};
// bindKey is an output here, whereas LockRecord, ReadRecords, AddRecords and UpdateRecords take it
// as an input.
inline constexpr Parameter kProjectColumnsParameters[] = {
    in32("numberColumns"),
    inArray("projectedColumns", kShort, 1),
    inArray("overrideFormatNames", kText, 1),
    inArray("overrideFormatWidths", kShort, 1),
    inArray("overrideFormatDecimals", kShort, 1),
    inArray("overrideInformatNames", kText, 1),
    inArray("overrideInformatWidths", kShort, 1),
    inArray("overrideInformatDecimals", kShort, 1),
    out32("bindKey"),
    out32("status")};
// Shared with ReadRecords_2, so both component methods must have these parameter types. The WOIOK
// line takes eight values: two counts for each of the three two-dimensional arrays, one for
// bookmarks, and the status.
inline constexpr Parameter kReadRecordsParameters[] = {
    in32("flags"),
    in32("bindKey"),
    inArray("positionBookmark", kByte, 1),
    in32("numberRowsToRead"),
    in32("rowsOffset"),
    outArray("characterValues", kText, 2),
    outArray("numericValues", kDouble, 2),
    outArray("missingNumericValues", kByte, 2),
    outArray("bookmarks", kByte, 1),
    out32("status")};
// The numeric arrays come before the character array here, the reverse of ReadRecords; the type
// check cannot tell the two orders apart.
inline constexpr Parameter kAddRecordsParameters[] = {
    in32("bindKey"),
    inArray("numericValues", kDouble, 2),
    inArray("missingNumericValues", kByte, 2),
    inArray("characterValues", kText, 2),
    outArray("bookmarks", kByte, 1),
    out32("status")};
// bookmarks precedes bindKey, unlike in the other record methods.
inline constexpr Parameter kUpdateRecordsParameters[] = {
    inArray("bookmarks", kByte, 1),
    in32("bindKey"),
    inArray("changedNumericValues", kByte, 2),
    inArray("numericValues", kDouble, 2),
    inArray("missingNumericValues", kByte, 2),
    inArray("changedCharacterValues", kByte, 2),
    inArray("characterValues", kText, 2),
    out32("methodStatus"),
    outArray("recordStatus", kInt, 1)};
// Nine inputs and no output, so the WOIOK suffix is ": ". AlterColumnDef_2 uses the same list.
inline constexpr Parameter kAlterColumnDefParameters[] = {
    inText("colName"),     inText("newColName"),    inText("colLabel"),
    inText("formatName"),  in16("formatWidth"),     in16("formatDecimal"),
    inText("informatName"), in16("informatWidth"),  in16("informatDecimal")};
inline constexpr Parameter kDeleteRecordsParameters[] = {
    inArray("bookmarks", kByte, 1), out32("status"), outArray("recordStatus", kInt, 1)};
inline constexpr Parameter kChangeModeParameters[] = {in32("mode")};

// N is deduced from the array, so the count cannot disagree with the list: kLockRecordParameters
// gives 6. Only the array's address is kept.
template <size_t N>
constexpr MethodDescription method(int32_t number, const char* name, int32_t classMember,
                                   int32_t interfaceMember, Interfaces interfaces,
                                   InvokeKind invokeKind, const char* dispatchName,
                                   TraceForm traceForm, const Parameter (&parameters)[N]) {
  return {number,    name,       classMember, interfaceMember,         interfaces, invokeKind,
          dispatchName, traceForm, parameters, static_cast<int32_t>(N)};
}
// For a method without parameters, as C++ has no array of length zero to deduce N from. The null
// pointer is harmless because readers loop up to the count, here 0.
constexpr MethodDescription method(int32_t number, const char* name, int32_t classMember,
                                   int32_t interfaceMember, Interfaces interfaces,
                                   InvokeKind invokeKind, const char* dispatchName,
                                   TraceForm traceForm) {
  return {number, name, classMember, interfaceMember, interfaces, invokeKind, dispatchName,
          traceForm, nullptr, 0};
}

using enum Interfaces;
using enum InvokeKind;
using enum TraceForm;

// Interface member 0 means none, and kCreatorOnly keeps the method out of ClientMethods, hence out
// of the interface gates.
inline constexpr MethodDescription kInit =
    method(0, "init", 3, 0, kCreatorOnly, kMethod, "init", kFullForm, kInitParameters);
inline constexpr MethodDescription kDefineVariables = method(
    1, "defineVariables", 4, 0, kCreatorOnly, kMethod, "defineVariables", kFullForm, kDefineVariablesParameters);
// The first client method: its function table slot is 2 + 5 = 7, right after slots 0 to 6 of
// IUnknown and IDispatch.
inline constexpr MethodDescription kContainerGet =
    method(2, "ContainerGet", 5, 17, kV1M0AndV1M1, kPropertyGet, "Container", kShortForm, kObjectValue);
inline constexpr MethodDescription kClose =
    method(3, "Close", 6, 18, kV1M0AndV1M1, kMethod, "Close", kFullForm);
inline constexpr MethodDescription kNameGet =
    method(4, "NameGet", 7, 19, kV1M0AndV1M1, kPropertyGet, "Name", kShortForm, kTextValue);
inline constexpr MethodDescription kLabelGet =
    method(5, "LabelGet", 8, 20, kV1M0AndV1M1, kPropertyGet, "Label", kShortForm, kTextValue);
// Shares members 8 and 20 with LabelGet, since both are the one property "Label"; the invoke kind
// tells them apart. Member numbers therefore cannot be computed from the method number by a fixed
// offset.
inline constexpr MethodDescription kLabelSet =
    method(6, "LabelSet", 8, 20, kV1M0AndV1M1, kPropertyPut, "Label", kSetterForm, kTextInput);
inline constexpr MethodDescription kTypeGet =
    method(7, "TypeGet", 9, 21, kV1M0AndV1M1, kPropertyGet, "Type", kShortForm, kTextValue);
inline constexpr MethodDescription kTypeSet =
    method(8, "TypeSet", 9, 21, kV1M0AndV1M1, kPropertyPut, "Type", kSetterForm, kTextInput);
inline constexpr MethodDescription kDateCreatedGet = method(
    9, "DateCreatedGet", 10, 22, kV1M0AndV1M1, kPropertyGet, "DateCreated", kShortForm, kDateValue);
inline constexpr MethodDescription kDateModifiedGet = method(
    10, "DateModifiedGet", 11, 23, kV1M0AndV1M1, kPropertyGet, "DateModified", kShortForm, kDateValue);
inline constexpr MethodDescription kRecordLengthGet = method(
    11, "RecordLengthGet", 12, 24, kV1M0AndV1M1, kPropertyGet, "RecordLength", kShortForm, kNumberValue);
inline constexpr MethodDescription kCompressionRoutineGet =
    method(12, "CompressionRoutineGet", 13, 25, kV1M0AndV1M1, kPropertyGet, "CompressionRoutine",
           kShortForm, kTextValue);
inline constexpr MethodDescription kBookmarkLengthGet =
    method(13, "BookmarkLengthGet", 14, 26, kV1M0AndV1M1, kPropertyGet, "BookmarkLength", kShortForm,
           kNumberValue);
inline constexpr MethodDescription kIsIndexedGet = method(
    14, "IsIndexedGet", 15, 27, kV1M0AndV1M1, kPropertyGet, "IsIndexed", kShortForm, kFlagValue);
inline constexpr MethodDescription kIsOffsetAddressableGet =
    method(15, "IsOffsetAddressableGet", 16, 28, kV1M0AndV1M1, kPropertyGet,
           "IsOffsetAddressable", kShortForm, kFlagValue);
// Interface members go from 28 to 30 here, and from 39 to 43 at GetRecordCounts_2; no method of
// the catalog has the numbers between.
inline constexpr MethodDescription kGetRecordCounts =
    method(16, "GetRecordCounts", 17, 30, kV1M0AndV1M1, kMethod, "GetRecordCounts", kFullForm,
           kRecordCountsParameters);
inline constexpr MethodDescription kLockRecord = method(
    17, "LockRecord", 18, 31, kV1M0AndV1M1, kMethod, "LockRecord", kFullForm, kLockRecordParameters);
inline constexpr MethodDescription kGetColumnDefs =
    method(18, "GetColumnDefs", 19, 32, kV1M0AndV1M1, kMethod, "GetColumnDefs", kFullForm,
           kGetColumnDefsParameters);
inline constexpr MethodDescription kProjectColumns =
    method(19, "ProjectColumns", 20, 33, kV1M0AndV1M1, kMethod, "ProjectColumns", kFullForm,
           kProjectColumnsParameters);
inline constexpr MethodDescription kReadRecords = method(
    20, "ReadRecords", 21, 34, kV1M0AndV1M1, kMethod, "ReadRecords", kFullForm, kReadRecordsParameters);
inline constexpr MethodDescription kAddRecords = method(
    21, "AddRecords", 22, 35, kV1M0AndV1M1, kMethod, "AddRecords", kFullForm, kAddRecordsParameters);
inline constexpr MethodDescription kUpdateRecords =
    method(22, "UpdateRecords", 23, 36, kV1M0AndV1M1, kMethod, "UpdateRecords", kFullForm,
           kUpdateRecordsParameters);
inline constexpr MethodDescription kAlterColumnDef =
    method(23, "AlterColumnDef", 24, 37, kV1M0AndV1M1, kMethod, "AlterColumnDef", kFullForm,
           kAlterColumnDefParameters);
inline constexpr MethodDescription kDeleteRecords =
    method(24, "DeleteRecords", 25, 38, kV1M0AndV1M1, kMethod, "DeleteRecords", kFullForm,
           kDeleteRecordsParameters);
inline constexpr MethodDescription kChangeMode = method(
    25, "ChangeMode", 26, 39, kV1M0AndV1M1, kMethod, "ChangeMode", kFullForm, kChangeModeParameters);
// The interface gate tables are cut off by method number, not by the interfaces field, so the
// methods that V1M1 alone offers must stay at the end of the numbering.
inline constexpr MethodDescription kGetRecordCounts2 =
    method(26, "GetRecordCounts_2", 27, 43, kV1M1Only, kMethod, "GetRecordCounts_2", kFullForm,
           kRecordCountsParameters);
inline constexpr MethodDescription kReadRecords2 =
    method(27, "ReadRecords_2", 28, 44, kV1M1Only, kMethod, "ReadRecords_2", kFullForm,
           kReadRecordsParameters);
inline constexpr MethodDescription kAlterColumnDef2 =
    method(28, "AlterColumnDef_2", 29, 45, kV1M1Only, kMethod, "AlterColumnDef_2", kFullForm,
           kAlterColumnDefParameters);

// Every method, indexed by its number.
inline constexpr const MethodDescription* kMethods[] = {
    &kInit,           &kDefineVariables,  &kContainerGet,     &kClose,
    &kNameGet,        &kLabelGet,         &kLabelSet,         &kTypeGet,
    &kTypeSet,        &kDateCreatedGet,   &kDateModifiedGet,  &kRecordLengthGet,
    &kCompressionRoutineGet, &kBookmarkLengthGet, &kIsIndexedGet, &kIsOffsetAddressableGet,
    &kGetRecordCounts, &kLockRecord,      &kGetColumnDefs,    &kProjectColumns,
    &kReadRecords,    &kAddRecords,       &kUpdateRecords,    &kAlterColumnDef,
    &kDeleteRecords,  &kChangeMode,       &kGetRecordCounts2, &kReadRecords2,
    &kAlterColumnDef2};
// Also guards the loop below, which runs to kMethodCount: a shorter array would be read past its
// end, a longer one would leave its tail unchecked.
static_assert(sizeof(kMethods) / sizeof(kMethods[0]) == kMethodCount,
              "the catalog describes every method of the class data's tables");

constexpr bool numberedInOrder() {
  for (int32_t i = 0; i < kMethodCount; ++i) {
    // If kLabelGet and kLabelSet were swapped in kMethods, i = 5 would meet number 6 and the build
    // would stop.
    if (kMethods[i]->number != i) return false;
  }
  return true;
}
static_assert(numberedInOrder(), "kMethods holds every method at its number");

}  // namespace qor::catalog
