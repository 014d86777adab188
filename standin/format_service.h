#pragma once
// The stand-in format service (vector 30): loads display and input formats
// into column descriptions, converts input texts, releases loaded formats.
//
// Formats (name, then width w and decimals d from the description):
//   F     fixed point, w.d, right-aligned              default width 12
//   E     scientific, w wide                           default width 12
//   BEST  shortest form that fits w                    default width 12
//   DATE  days since 1 January 1960 as ddMONyyyy (w 9) or ddMONyy (w 7)
//   $     character, left-aligned, w wide              default: the column length
// A blank name means BEST for numeric and $ for character columns. The
// formatted length is the width. A value that does not fit is shown as w
// asterisks. Missing values are shown right-aligned as ".", "_" or the letter.
// Input formats read the first w characters (all when w is 0): the numeric
// ones take a number, ".", "._" or ".A" to ".Z" (a blank text is "."); DATE
// takes ddMONyyyy; $ copies the characters, blank-padded.
//
// Loaded formats come from the pool of the owner passed to the load, so a
// format that is never released shows as a live block. A load checks every
// listed column first and loads nothing when one fails (kRawUnknownFormat).
// Loading over a description that already holds a loaded format replaces the
// reference without releasing the old format: its holder keeps it.
#include <cstdint>
#include <string>

#include "module/engine_services.h"

namespace qor::standin {

class StandInHost;

class FormatService {
 public:
  explicit FormatService(StandInHost& host);
  // Puts vector 30 into the host.
  void install();
  // Loaded formats not yet released.
  int64_t liveFormats() const { return live_; }

  // Formats one numeric or character value as slot 40 would.
  static std::string formatNumber(const std::string& name, int32_t width, int32_t decimals,
                                  double value);
  static std::string formatText(int32_t width, const std::string& value);

 private:
  friend struct FormatServiceSlots;
  StandInHost& host_;
  int64_t live_ = 0;
};

// Missing values as the engine stores them: a NaN whose upper 16 bits are all
// ones and whose byte 5 is the complement of the code character.
double missingValue(char code);
bool isMissing(double value);
// '.' '_' 'A'..'Z', or 0 when the value carries no code.
char missingCode(double value);

}  // namespace qor::standin
