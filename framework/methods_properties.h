/*
 * Ties the property methods and the two record-count methods to their table positions, their trace
 * formats and the values those formats show. Small base structs supply the value functions for
 * entries whose lines show the same kind of value; ContainerGet has its own. The lists in
 * method_catalog.h collect the entry types, and a compile-time check there holds kNumber to the
 * list position. The values handed to emit must match the conversions in kLines in number and
 * order, so a format and its value function have to change together.
 */
#pragma once
// Catalog entries of the property methods and the record counts (see
// methods_open_close.h for what an entry holds).
#include "dataset/dataset_methods.h"
#include "framework/method_lines.h"
#include "framework/trace_line.h"
#include "framework/trace_values.h"

namespace qor {

// The WOIOK line of a getter that gives a text.
struct TextGetterValues {
  static void okValues(auto emit, char** value) {
    // The out pointer may itself be null, so it is tested before it is read; a null pointer and a
    // null text both reach trace::Text as nullptr. The named object lives until emit returns, and
    // its length and characters fill one %.*s.
    trace::Text shown(value ? *value : nullptr);
    emit(shown.length(), shown.chars());
  }
};

// The WOIOK line of a getter that gives a number.
struct NumberGetterValues {
  static void okValues(auto emit, int32_t* value) { emit(trace::number(value)); }
};

// The WOIOK line of a getter that gives a flag byte, shown as an unsigned number.
struct FlagGetterValues {
  static void okValues(auto emit, uint8_t* value) { emit(trace::flag(value)); }
};

// A date getter's gate line shows no value; its call-block line shows the
// date truncated toward zero, low 32 bits, as an unsigned number.
struct DateGetterValues {
  // Marks entries whose two success lines differ: the gate format ends after "value=" and takes
  // nothing, while the call-block format has one conversion, filled by blockOkValues.
  static constexpr bool kBlockOkShowsDate = true;
  static void okValues(auto emit, double*) { emit(); }
  // By the rule above, 4294967301.5 is cut to 4294967301, which is 2^32 + 5, and shows as 5.
  static void blockOkValues(auto emit, double* value) { emit(trace::dateLow32(value)); }
};

// The setters show the value they are given.
struct TextSetterValues {
  // No okValues stands beside this: the setters' success formats are null, and the plain failure
  // line written instead has no suffix to fill.
  static void callValues(auto emit, const char* value) {
    trace::Text shown(value);
    emit(shown.length(), shown.chars());
  }
};

// GetRecordCounts and GetRecordCounts_2 show the same values.
struct RecordCountValues {
  // The counts are outputs the method has not filled yet when the CALL line is written, so nothing
  // is emitted.
  static void callValues(auto emit, int32_t*, int32_t*) { emit(); }
  static void okValues(auto emit, int32_t* logicalRecordCount, int32_t* physicalRecordCount) {
    emit(trace::number(logicalRecordCount), trace::number(physicalRecordCount));
  }
};

// Like the other short-form getters, this entry has no callValues, because both of its CALL
// formats end at the method's name.
struct ContainerGetMethod {
  static constexpr int kNumber = 2;
  static constexpr int kClassMember = 5;
  static constexpr int kInterfaceMember = 17;
  static constexpr auto kFunction = &ContainerGet;
  static constexpr MethodLines kLines =
      QOR_SHORT_FORM_LINES("ContainerGet", ":  value={%x} ", ":  value={%x} ");
  static void okValues(auto emit, void** value) {
    emit(trace::address(value ? *value : nullptr));
  }
};

struct NameGetMethod : TextGetterValues {
  static constexpr int kNumber = 4;
  static constexpr int kClassMember = 7;
  static constexpr int kInterfaceMember = 19;
  static constexpr auto kFunction = &NameGet;
  static constexpr MethodLines kLines =
      QOR_SHORT_FORM_LINES("NameGet", ":  value=%.*s ", ":  value=%.*s ");
};

struct LabelGetMethod : TextGetterValues {
  static constexpr int kNumber = 5;
  static constexpr int kClassMember = 8;
  static constexpr int kInterfaceMember = 20;
  static constexpr auto kFunction = &LabelGet;
  static constexpr MethodLines kLines =
      QOR_SHORT_FORM_LINES("LabelGet", ":  value=%.*s ", ":  value=%.*s ");
};

struct LabelSetMethod : TextSetterValues {
  // The setter has its own method number but shares the class and interface member of LabelGet.
  // Each getter and setter pair therefore narrows the gap between number and class member:
  // LabelGet has 5 and 8, LabelSet 6 and 8, TypeSet 8 and 9.
  static constexpr int kNumber = 6;
  static constexpr int kClassMember = 8;
  static constexpr int kInterfaceMember = 20;
  static constexpr auto kFunction = &LabelSet;
  static constexpr MethodLines kLines = QOR_SETTER_LINES("LabelSet", ":  value=%.*s ");
};

struct TypeGetMethod : TextGetterValues {
  static constexpr int kNumber = 7;
  static constexpr int kClassMember = 9;
  static constexpr int kInterfaceMember = 21;
  static constexpr auto kFunction = &TypeGet;
  static constexpr MethodLines kLines =
      QOR_SHORT_FORM_LINES("TypeGet", ":  value=%.*s ", ":  value=%.*s ");
};

struct TypeSetMethod : TextSetterValues {
  static constexpr int kNumber = 8;
  static constexpr int kClassMember = 9;
  static constexpr int kInterfaceMember = 21;
  static constexpr auto kFunction = &TypeSet;
  static constexpr MethodLines kLines = QOR_SETTER_LINES("TypeSet", ":  value=%.*s ");
};

struct DateCreatedGetMethod : DateGetterValues {
  static constexpr int kNumber = 9;
  static constexpr int kClassMember = 10;
  static constexpr int kInterfaceMember = 22;
  static constexpr auto kFunction = &DateCreatedGet;
  static constexpr MethodLines kLines =
      QOR_SHORT_FORM_LINES("DateCreatedGet", ":  value=", ":  value=%ul ");
};

struct DateModifiedGetMethod : DateGetterValues {
  static constexpr int kNumber = 10;
  static constexpr int kClassMember = 11;
  static constexpr int kInterfaceMember = 23;
  static constexpr auto kFunction = &DateModifiedGet;
  static constexpr MethodLines kLines =
      QOR_SHORT_FORM_LINES("DateModifiedGet", ":  value=", ":  value=%ul ");
};

struct RecordLengthGetMethod : NumberGetterValues {
  static constexpr int kNumber = 11;
  static constexpr int kClassMember = 12;
  static constexpr int kInterfaceMember = 24;
  static constexpr auto kFunction = &RecordLengthGet;
  static constexpr MethodLines kLines =
      QOR_SHORT_FORM_LINES("RecordLengthGet", ":  value=%d ", ":  value=%d ");
};

struct CompressionRoutineGetMethod : TextGetterValues {
  static constexpr int kNumber = 12;
  static constexpr int kClassMember = 13;
  static constexpr int kInterfaceMember = 25;
  static constexpr auto kFunction = &CompressionRoutineGet;
  static constexpr MethodLines kLines =
      QOR_SHORT_FORM_LINES("CompressionRoutineGet", ":  value=%.*s ", ":  value=%.*s ");
};

struct BookmarkLengthGetMethod : NumberGetterValues {
  static constexpr int kNumber = 13;
  static constexpr int kClassMember = 14;
  static constexpr int kInterfaceMember = 26;
  static constexpr auto kFunction = &BookmarkLengthGet;
  static constexpr MethodLines kLines =
      QOR_SHORT_FORM_LINES("BookmarkLengthGet", ":  value=%d ", ":  value=%d ");
};

struct IsIndexedGetMethod : FlagGetterValues {
  static constexpr int kNumber = 14;
  static constexpr int kClassMember = 15;
  static constexpr int kInterfaceMember = 27;
  static constexpr auto kFunction = &IsIndexedGet;
  static constexpr MethodLines kLines =
      QOR_SHORT_FORM_LINES("IsIndexedGet", ":  value=%d ", ":  value=%d ");
};

struct IsOffsetAddressableGetMethod : FlagGetterValues {
  static constexpr int kNumber = 15;
  static constexpr int kClassMember = 16;
  static constexpr int kInterfaceMember = 28;
  static constexpr auto kFunction = &IsOffsetAddressableGet;
  static constexpr MethodLines kLines =
      QOR_SHORT_FORM_LINES("IsOffsetAddressableGet", ":  value=%d ", ":  value=%d ");
};

struct GetRecordCountsMethod : RecordCountValues {
  static constexpr int kNumber = 16;
  static constexpr int kClassMember = 17;
  // The interface members skip 29 here, so they cannot be computed from kNumber and are written
  // out for each entry.
  static constexpr int kInterfaceMember = 30;
  static constexpr auto kFunction = &GetRecordCounts;
  static constexpr MethodLines kLines = QOR_FULL_FORM_LINES(
      "GetRecordCounts", ": ", ":  logicalRecordCount=%d  physicalRecordCount=%d ");
};

struct GetRecordCounts2Method : RecordCountValues {
  // The _2 methods come after all others in method order, so this number follows ChangeMode's 25,
  // not GetRecordCounts' 16.
  static constexpr int kNumber = 26;
  static constexpr int kClassMember = 27;
  static constexpr int kInterfaceMember = 43;
  static constexpr auto kFunction = &GetRecordCounts_2;
  static constexpr MethodLines kLines = QOR_FULL_FORM_LINES(
      "GetRecordCounts_2", ": ", ":  logicalRecordCount=%d  physicalRecordCount=%d ");
};

}  // namespace qor
