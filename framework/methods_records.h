/*
 * Binds the column and record methods to their table positions and to the trace values that show
 * their arguments. For the CALL line, callValues turns the inputs into numbers and texts; for the
 * success line, okValues does the same with what the outputs hold. Arrays appear as counts, not
 * contents: one count, or two where the format has two numbers in the brackets. Both functions
 * repeat the method's whole parameter list and leave unnamed what their line does not show.
 * Emitted values must follow the format in number and order.
 */
#pragma once
// Catalog entries of the methods that work on columns and records (see
// methods_open_close.h for what an entry holds).
#include "dataset/bind_keys.h"
#include "dataset/dataset_methods.h"
#include "dataset/read_records.h"
#include "dataset/write_methods.h"
#include "framework/method_lines.h"
#include "framework/trace_values.h"

namespace qor {

struct LockRecordMethod {
  static constexpr int kNumber = 17;
  static constexpr int kClassMember = 18;
  static constexpr int kInterfaceMember = 31;
  static constexpr auto kFunction = &LockRecord;
  // The first suffix goes into both CALL formats and the second into both WOIOK formats, so one
  // pair of value functions serves the gate and the call block, and a changed suffix changes two
  // lines.
  static constexpr MethodLines kLines = QOR_FULL_FORM_LINES(
      "LockRecord", ":  flags=%d  bindKey=%d  positionBookmark=[%d ] ",
      ":  characterValues=[%d ]  numericValues=[%d ]  missingNumericValues=[%d ] ");
  static void callValues(auto emit, int32_t flags, int32_t bindKey,
                         const ContextArray* positionBookmark, ContextArray**, ContextArray**,
                         ContextArray**) {
    emit(flags, bindKey, trace::count(positionBookmark));
  }
  static void okValues(auto emit, int32_t, int32_t, const ContextArray*,
                       ContextArray** characterValues, ContextArray** numericValues,
                       ContextArray** missingNumericValues) {
    // Each output is a pointer to an array pointer: trace::output gets from it to the array the
    // method left, and trace::count takes the number to show from that array.
    emit(trace::count(trace::output(characterValues)), trace::count(trace::output(numericValues)),
         trace::count(trace::output(missingNumericValues)));
  }
};

struct GetColumnDefsMethod {
  static constexpr int kNumber = 18;
  static constexpr int kClassMember = 19;
  static constexpr int kInterfaceMember = 32;
  static constexpr auto kFunction = &GetColumnDefs;
  static constexpr MethodLines kLines = QOR_FULL_FORM_LINES(
      "GetColumnDefs", ":  fieldInclusionMask=[%d ] ",
      ":  numberColumns=%d  columnNames=[%d ]  columnTypes=[%d ]  columnLengths=[%d ]  "
      "columnLabels=[%d ]  formatNames=[%d ]  formatWidths=[%d ]  formatDecimals=[%d ]  "
      "formatLengths=[%d ]  informatNames=[%d ]  informatWidths=[%d ]  informatDecimals=[%d ]  "
      "sortedBy=[%d ] ");
  // Only the mask is an input. The thirteen outputs, one number and twelve arrays, stay unnamed
  // but keep the signature in step with the method's arguments.
  static void callValues(auto emit, const ContextArray* fieldInclusionMask, int32_t*,
                         ContextArray**, ContextArray**, ContextArray**, ContextArray**,
                         ContextArray**, ContextArray**, ContextArray**, ContextArray**,
                         ContextArray**, ContextArray**, ContextArray**, ContextArray**) {
    emit(trace::count(fieldInclusionMask));
  }
  static void okValues(auto emit, const ContextArray*, int32_t* numberColumns,
                       ContextArray** columnNames, ContextArray** columnTypes,
                       ContextArray** columnLengths, ContextArray** columnLabels,
                       ContextArray** formatNames, ContextArray** formatWidths,
                       ContextArray** formatDecimals, ContextArray** formatLengths,
                       ContextArray** informatNames, ContextArray** informatWidths,
                       ContextArray** informatDecimals, ContextArray** sortedBy) {
    auto n = [](ContextArray** out) { return trace::count(trace::output(out)); };
    // Thirteen values for thirteen conversions. All are plain numbers, so two swapped ones would
    // still compile and print under the wrong names. The format and informat groups are not
    // parallel: only the first has lengths, which makes it four values against three.
    emit(trace::number(numberColumns), n(columnNames), n(columnTypes), n(columnLengths),
         n(columnLabels), n(formatNames), n(formatWidths), n(formatDecimals), n(formatLengths),
         n(informatNames), n(informatWidths), n(informatDecimals), n(sortedBy));
  }
};

struct ProjectColumnsMethod {
  static constexpr int kNumber = 19;
  static constexpr int kClassMember = 20;
  static constexpr int kInterfaceMember = 33;
  static constexpr auto kFunction = &ProjectColumns;
  static constexpr MethodLines kLines = QOR_FULL_FORM_LINES(
      "ProjectColumns",
      ":  numberColumns=%d  projectedColumns=[%d ]  overrideFormatNames=[%d ]  "
      "overrideFormatWidths=[%d ]  overrideFormatDecimals=[%d ]  overrideInformatNames=[%d ]  "
      "overrideInformatWidths=[%d ]  overrideInformatDecimals=[%d ] ",
      ":  bindKey=%d  status=%d ");
  static void callValues(auto emit, int32_t numberColumns, const ContextArray* projectedColumns,
                         const ContextArray* overrideFormatNames,
                         const ContextArray* overrideFormatWidths,
                         const ContextArray* overrideFormatDecimals,
                         const ContextArray* overrideInformatNames,
                         const ContextArray* overrideInformatWidths,
                         const ContextArray* overrideInformatDecimals, int32_t*, int32_t*) {
    // numberColumns is passed apart from the arrays, so the line shows it beside the count of
    // projectedColumns and a difference between the two can be seen in the trace.
    emit(numberColumns, trace::count(projectedColumns), trace::count(overrideFormatNames),
         trace::count(overrideFormatWidths), trace::count(overrideFormatDecimals),
         trace::count(overrideInformatNames), trace::count(overrideInformatWidths),
         trace::count(overrideInformatDecimals));
  }
  static void okValues(auto emit, int32_t, const ContextArray*, const ContextArray*,
                       const ContextArray*, const ContextArray*, const ContextArray*,
                       const ContextArray*, const ContextArray*, int32_t* bindKey,
                       int32_t* status) {
    // bindKey is an output here, while the lock, read, add and update entries take one as an
    // input.
    emit(trace::number(bindKey), trace::number(status));
  }
};

// ReadRecords and ReadRecords_2 show the same values.
struct ReadValues {
  static void callValues(auto emit, int32_t flags, int32_t bindKey,
                         const ContextArray* positionBookmark, int32_t numberRowsToRead,
                         int32_t rowsOffset, ContextArray**, ContextArray**, ContextArray**,
                         ContextArray**, int32_t*) {
    // The two row numbers are what the caller asked for; the array counts of the WOIOK line show
    // what came back.
    emit(flags, bindKey, trace::count(positionBookmark), numberRowsToRead, rowsOffset);
  }
  static void okValues(auto emit, int32_t, int32_t, const ContextArray*, int32_t, int32_t,
                       ContextArray** characterValues, ContextArray** numericValues,
                       ContextArray** missingNumericValues, ContextArray** bookmarks,
                       int32_t* status) {
    // Each array is fetched once and kept, because two of its counts go into the line. The
    // bookmarks have a single count and are fetched in place below.
    const ContextArray* text = trace::output(characterValues);
    const ContextArray* numbers = trace::output(numericValues);
    const ContextArray* codes = trace::output(missingNumericValues);
    emit(trace::count(text), trace::secondCount(text), trace::count(numbers),
         trace::secondCount(numbers), trace::count(codes), trace::secondCount(codes),
         trace::count(trace::output(bookmarks)), trace::number(status));
  }
};

// This is a macro and not a constant because QOR_FULL_FORM_LINES joins adjacent string literals,
// which a const char* variable cannot take part in. It is undefined at the end of the header so
// that the name does not reach the files that include it.
#define QOR_READ_CALL_SUFFIX \
  ":  flags=%d  bindKey=%d  positionBookmark=[%d ]  numberRowsToRead=%d  rowsOffset=%d "
#define QOR_READ_OK_SUFFIX                                                            \
  ":  characterValues=[%d %d ]  numericValues=[%d %d ]  missingNumericValues=[%d %d ]  " \
  "bookmarks=[%d ]  status=%d "

struct ReadRecordsMethod : ReadValues {
  static constexpr int kNumber = 20;
  static constexpr int kClassMember = 21;
  static constexpr int kInterfaceMember = 34;
  static constexpr auto kFunction = &ReadRecords;
  static constexpr MethodLines kLines =
      QOR_FULL_FORM_LINES("ReadRecords", QOR_READ_CALL_SUFFIX, QOR_READ_OK_SUFFIX);
};

// Only the numbers, the function and the name in the lines differ from ReadRecords. The shared
// value functions fit as long as both methods take the same arguments; a change to one method's
// parameters needs separate ones.
struct ReadRecords2Method : ReadValues {
  static constexpr int kNumber = 27;
  static constexpr int kClassMember = 28;
  static constexpr int kInterfaceMember = 44;
  static constexpr auto kFunction = &ReadRecords_2;
  static constexpr MethodLines kLines =
      QOR_FULL_FORM_LINES("ReadRecords_2", QOR_READ_CALL_SUFFIX, QOR_READ_OK_SUFFIX);
};

struct AddRecordsMethod {
  static constexpr int kNumber = 21;
  static constexpr int kClassMember = 22;
  static constexpr int kInterfaceMember = 35;
  static constexpr auto kFunction = &AddRecords;
  static constexpr MethodLines kLines = QOR_FULL_FORM_LINES(
      "AddRecords",
      ":  bindKey=%d  numericValues=[%d %d ]  missingNumericValues=[%d %d ]  "
      "characterValues=[%d %d ] ",
      ":  bookmarks=[%d ]  status=%d ");
  static void callValues(auto emit, int32_t bindKey, const ContextArray* numericValues,
                         const ContextArray* missingNumericValues,
                         const ContextArray* characterValues, ContextArray**, int32_t*) {
    // Seven values in the method's parameter order, which puts numbers before text, unlike the
    // read outputs. With key 5, numeric and missing counts of 3 and 4, and character counts of 3
    // and 2, this emits 5, 3, 4, 3, 4, 3, 2.
    emit(bindKey, trace::count(numericValues), trace::secondCount(numericValues),
         trace::count(missingNumericValues), trace::secondCount(missingNumericValues),
         trace::count(characterValues), trace::secondCount(characterValues));
  }
  static void okValues(auto emit, int32_t, const ContextArray*, const ContextArray*,
                       const ContextArray*, ContextArray** bookmarks, int32_t* status) {
    emit(trace::count(trace::output(bookmarks)), trace::number(status));
  }
};

struct UpdateRecordsMethod {
  static constexpr int kNumber = 22;
  static constexpr int kClassMember = 23;
  static constexpr int kInterfaceMember = 36;
  static constexpr auto kFunction = &UpdateRecords;
  static constexpr MethodLines kLines = QOR_FULL_FORM_LINES(
      "UpdateRecords",
      ":  bookmarks=[%d ]  bindKey=%d  changedNumericValues=[%d %d ]  numericValues=[%d %d ]  "
      "missingNumericValues=[%d %d ]  changedCharacterValues=[%d %d ]  "
      "characterValues=[%d %d ] ",
      ":  methodStatus=%d  recordStatus=[%d ] ");
  static void callValues(auto emit, const ContextArray* bookmarks, int32_t bindKey,
                         const ContextArray* changedNumericValues,
                         const ContextArray* numericValues,
                         const ContextArray* missingNumericValues,
                         const ContextArray* changedCharacterValues,
                         const ContextArray* characterValues, int32_t*, ContextArray**) {
    // Twelve values: the bookmark count, the key, then two counts for each of five arrays. The
    // bookmarks stand before bindKey, the reverse of the read methods, because this method takes
    // them in that order.
    emit(trace::count(bookmarks), bindKey, trace::count(changedNumericValues),
         trace::secondCount(changedNumericValues), trace::count(numericValues),
         trace::secondCount(numericValues), trace::count(missingNumericValues),
         trace::secondCount(missingNumericValues), trace::count(changedCharacterValues),
         trace::secondCount(changedCharacterValues), trace::count(characterValues),
         trace::secondCount(characterValues));
  }
  static void okValues(auto emit, const ContextArray*, int32_t, const ContextArray*,
                       const ContextArray*, const ContextArray*, const ContextArray*,
                       const ContextArray*, int32_t* methodStatus, ContextArray** recordStatus) {
    // methodStatus is shown by value but recordStatus only by its count, so the status of a single
    // record cannot be read from the trace.
    emit(trace::number(methodStatus), trace::count(trace::output(recordStatus)));
  }
};

// AlterColumnDef and AlterColumnDef_2 show the same values; the second takes
// its widths and decimals as 16-bit numbers.
template <typename Number>
struct AlterValues {
  // Number has to be the type the method itself takes, int32_t or int16_t, so that this parameter
  // list matches the method's signature.
  static void callValues(auto emit, const char* colName, const char* newColName,
                         const char* colLabel, const char* formatName, Number formatWidth,
                         Number formatDecimal, const char* informatName, Number informatWidth,
                         Number informatDecimal) {
    trace::Text column(colName);
    trace::Text newColumn(newColName);
    trace::Text label(colLabel);
    trace::Text format(formatName);
    trace::Text informat(informatName);
    // Each %.*s takes two values, the length and then the characters, so five texts and four
    // numbers fill nine places with fourteen values. The braces widen int16_t to int32_t and
    // refuse to compile if Number were a wider type such as int64_t.
    emit(column.length(), column.chars(), newColumn.length(), newColumn.chars(), label.length(),
         label.chars(), format.length(), format.chars(), int32_t{formatWidth},
         int32_t{formatDecimal}, informat.length(), informat.chars(), int32_t{informatWidth},
         int32_t{informatDecimal});
  }
  // The method has no outputs, and its success suffix has no conversion to fill.
  static void okValues(auto emit, const char*, const char*, const char*, const char*, Number,
                       Number, const char*, Number, Number) {
    emit();
  }
};

// One text serves both methods, since the 16-bit values are widened before they are emitted.
#define QOR_ALTER_CALL_SUFFIX                                                          \
  ":  colName=%.*s  newColName=%.*s  colLabel=%.*s  formatName=%.*s  formatWidth=%d  " \
  "formatDecimal=%d  informatName=%.*s  informatWidth=%d  informatDecimal=%d "

struct AlterColumnDefMethod : AlterValues<int32_t> {
  static constexpr int kNumber = 23;
  static constexpr int kClassMember = 24;
  static constexpr int kInterfaceMember = 37;
  static constexpr auto kFunction = &AlterColumnDef;
  static constexpr MethodLines kLines =
      QOR_FULL_FORM_LINES("AlterColumnDef", QOR_ALTER_CALL_SUFFIX, ": ");
};

struct AlterColumnDef2Method : AlterValues<int16_t> {
  static constexpr int kNumber = 28;
  static constexpr int kClassMember = 29;
  // The _2 methods hold interface members 43 to 45, apart from the earlier run that ends with
  // ChangeMode at 39.
  static constexpr int kInterfaceMember = 45;
  static constexpr auto kFunction = &AlterColumnDef_2;
  static constexpr MethodLines kLines =
      QOR_FULL_FORM_LINES("AlterColumnDef_2", QOR_ALTER_CALL_SUFFIX, ": ");
};

struct DeleteRecordsMethod {
  static constexpr int kNumber = 24;
  static constexpr int kClassMember = 25;
  static constexpr int kInterfaceMember = 38;
  static constexpr auto kFunction = &DeleteRecords;
  static constexpr MethodLines kLines = QOR_FULL_FORM_LINES(
      "DeleteRecords", ":  bookmarks=[%d ] ", ":  status=%d  recordStatus=[%d ] ");
  // The bookmarks are the only input; unlike UpdateRecords, this method takes no bindKey.
  static void callValues(auto emit, const ContextArray* bookmarks, int32_t*, ContextArray**) {
    emit(trace::count(bookmarks));
  }
  static void okValues(auto emit, const ContextArray*, int32_t* status,
                       ContextArray** recordStatus) {
    // The status comes first and the array count second, as in UpdateRecords, though the format
    // calls the first value status instead of methodStatus.
    emit(trace::number(status), trace::count(trace::output(recordStatus)));
  }
};

struct ChangeModeMethod {
  static constexpr int kNumber = 25;
  static constexpr int kClassMember = 26;
  static constexpr int kInterfaceMember = 39;
  static constexpr auto kFunction = &ChangeMode;
  static constexpr MethodLines kLines = QOR_FULL_FORM_LINES("ChangeMode", ":  mode=%d ", ": ");
  // The mode is an input passed by value and can be emitted directly; with no outputs, okValues
  // has nothing to show.
  static void callValues(auto emit, int32_t mode) { emit(mode); }
  static void okValues(auto emit, int32_t) { emit(); }
};

#undef QOR_READ_CALL_SUFFIX
#undef QOR_READ_OK_SUFFIX
#undef QOR_ALTER_CALL_SUFFIX

}  // namespace qor
