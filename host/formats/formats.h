#pragma once
// The formatting rules shared by the format service and the table engine:
// which format names exist, their default widths, how a value is shown and
// how an input text is read. Pure functions; no host state.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qor::host {

enum class FormatKind { kFixed, kScientific, kBest, kDate, kCharacter };

// The kind a format name stands for on a column of the given type (numeric
// 1, character 2). Names compare without case and ignore trailing blanks; a
// blank name is BEST on numeric and $ on character columns. nullopt: the name
// is unknown or does not suit the column type.
std::optional<FormatKind> formatKindFor(std::string_view name, uint8_t columnType);

// Width of a format used without one: 12 for F, E and BEST, 9 for DATE, the
// column length for $.
int32_t defaultFormatWidth(FormatKind kind, int32_t columnLength);

// The width a display format gives: `width` when positive, else the default
// of the named format (12 on numeric and the column length on character
// columns when the name is unknown).
int32_t displayWidth(std::string_view name, int32_t width, uint8_t columnType,
                     int32_t columnLength);

// A numeric value shown by a numeric format kind in exactly `width`
// characters (empty when width < 1); asterisks when it does not fit.
std::string formatNumeric(FormatKind kind, int32_t width, int32_t decimals, double value);

// A text left-aligned in exactly `width` characters, blank-padded or cut.
std::string formatCharacter(int32_t width, std::string_view value);

// Calendar conversions for days counted from 1 January 1960 (day 0).
struct CivilDate {
  int32_t year;
  int32_t month;  // 1..12
  int32_t day;    // 1..31
};
CivilDate civilFromDays(int64_t days);
int64_t daysFromCivil(const CivilDate& date);

// Reads an input text with a numeric format kind: a number, ".", "._", ".A"
// to ".Z" (either case), or blanks (".") for F, E and BEST; ddMONyyyy for
// DATE. Surrounding blanks are ignored. nullopt: the text does not parse.
std::optional<double> readNumeric(FormatKind kind, std::string_view text);

// Missing values as the engine stores them: a NaN whose upper 16 bits are all
// ones and whose byte 5 is the complement of the code character ('-' stands
// for '_'). missingValue takes '.', '_', 'A' to 'Z' (either case); any other
// character gives '.'.
double missingValue(char code);
// Any NaN is missing.
bool isMissing(double value);
// '.' '_' 'A'..'Z' for a missing value ('.' for a NaN that carries no code),
// or 0 when the value is not missing.
char missingCode(double value);

}  // namespace qor::host
