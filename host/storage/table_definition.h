#pragma once
// What a table is, whatever keeps it: its attributes and columns (TableSpec,
// ColumnSpec), a cell's value, and the limits every backend holds names and
// texts to.
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "1_host/engine_services.h"

namespace qor::host {

struct ColumnSpec {
  std::string name{};
  uint8_t type = kNumericColumn;  // kNumericColumn or kCharacterColumn
  int32_t length = 8;             // 8 for numeric columns
  std::string label{};
  std::string format{};             // blank: the engine's default
  int16_t formatWidth = 0;
  int16_t formatDecimals = 0;
  std::string informat{};
  int16_t informatWidth = 0;
  int16_t informatDecimals = 0;
  bool hidden = false;
  uint8_t sortIndicator = 0;
};

struct TableSpec {
  std::string library = "WORK";
  std::string member{};
  std::string label{};
  std::string type = "DATA";
  std::string compression{};
  double dateCreated = 0;   // seconds since 1 January 1960
  double dateModified = 0;
  int32_t bookmarkLength = 8;
  bool indexed = false;
  bool offsetAddressable = true;   // false: positioning by number answers kRawNotOffsetAddressable
  bool logicalCountKnown = true;   // false: attribute 24 answers kRawCountUnknown
  std::vector<ColumnSpec> columns{};
};

// A cell: a double for numeric columns, a text for character columns.
using Value = std::variant<double, std::string>;

// Limits of names and texts the engine keeps.
constexpr size_t kMaxLibraryName = 8;
constexpr size_t kMaxMemberName = 32;
constexpr size_t kMaxColumnName = 32;
constexpr size_t kMaxLabel = 256;        // column labels
constexpr size_t kMaxTableLabel = 260;   // what slot 50 kind 22 takes
constexpr size_t kDescribedLabel = 258;  // what a TableDescription holds
constexpr size_t kMaxFormatName = 8;
constexpr int32_t kMaxCharacterLength = 32767;
constexpr int32_t kMinBookmarkLength = 4;
constexpr int32_t kMaxBookmarkLength = 64;


// Names compare without case.
bool sameName(std::string_view a, std::string_view b);
// Why a column cannot be part of a table, or empty when it can.
std::string columnFault(const ColumnSpec& column);
// Why a table cannot be made from a TableSpec, or empty when it can.
std::string tableFault(const TableSpec& spec);

}  // namespace qor::host
