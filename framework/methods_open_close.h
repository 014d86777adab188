#pragma once
// Catalog entries of the creator-side methods init and defineVariables
// (reached through the gate table only) and of Close.
//
// Every catalog entry names the method's number (its position in the method
// tables), its class member entry, its interface member entry (methods with
// an interface), the method itself, its trace lines, and which of its values
// the CALL line (callValues, inputs) and the WOIOK line (okValues, outputs as
// the method left them) show, handed to `emit` in the order of the format.
#include "dataset/dataset_methods.h"
#include "framework/component_deletion.h"
#include "framework/method_lines.h"
#include "framework/trace_values.h"

namespace qor {

struct InitMethod {
  static constexpr int kNumber = 0;
  static constexpr int kClassMember = 3;
  static constexpr auto kFunction = &init;
  static constexpr MethodLines kLines = QOR_FULL_FORM_LINES("init", ": ", ": ");
  static void callValues(auto emit, DataSetOpenRequest*) { emit(); }
  static void okValues(auto emit, DataSetOpenRequest*) { emit(); }
};

struct DefineVariablesMethod {
  static constexpr int kNumber = 1;
  static constexpr int kClassMember = 4;
  static constexpr auto kFunction = &defineVariables;
  static constexpr MethodLines kLines =
      QOR_FULL_FORM_LINES("defineVariables", ":  parmblock=%.*s ", ": ");
  // The parameter block is ten arrays, not a text: the line shows it as a
  // text that cannot be transcoded.
  static void callValues(auto emit, const DefineVariablesBlock*) {
    trace::Text shown(nullptr);
    emit(shown.length(), shown.chars());
  }
  static void okValues(auto emit, const DefineVariablesBlock*) { emit(); }
};

struct CloseMethod {
  static constexpr int kNumber = 3;
  static constexpr int kClassMember = 6;
  static constexpr int kInterfaceMember = 18;
  static constexpr auto kFunction = &Close;
  static constexpr MethodLines kLines = QOR_FULL_FORM_LINES("Close", ": ", ": ");
  static void callValues(auto emit) { emit(); }
  static void okValues(auto emit) { emit(); }
};

}  // namespace qor
