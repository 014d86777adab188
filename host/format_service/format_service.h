#pragma once
// The format service (vector 30): loads display and input formats
// into column descriptions, converts input texts, releases loaded formats.
//
// Formats (name, then width w and decimals d from the description):
//   F     fixed point, w.d, right-aligned              default width 12
//   E     scientific, w wide                           default width 12
//   BEST  shortest form that fits w                    default width 12
//   DATE  days since 1 January 1960 as ddMONyyyy (w 9 or more) or ddMONyy
//         (w 7 or 8)                                   default width 9
//   $     character, left-aligned, w wide              default: the column length
// Names compare without case. A blank name means BEST for numeric and $ for
// character columns; $ suits only character columns and the others only
// numeric ones. The formatted length is the width. A value that does not fit
// (and an infinity) is shown as w asterisks. Missing values are shown
// right-aligned as ".", "_" or the letter.
//
// Load (slot 26, kind 70 display, 73 input) of a list of column numbers:
// - A display format's width is the description's formattedLength when it is
//   > 0, else the format's default; its decimals are formatDecimals. The load
//   stores the width back into formattedLength, so an override width written
//   there beforehand (as a projection does) takes effect.
// - An input format's width and decimals are informatWidth and
//   informatDecimals.
// - A load checks every listed column first and loads nothing when one fails:
//   kRawBadArgument for a column the handle does not have, kRawUnknownFormat
//   for a format that is unknown or does not suit the column. Count 0 is
//   valid and does nothing.
// - Each loaded format is a record allocated from the pool of the owner
//   passed to the load (flags 2) and released with its size and flags 0, so a
//   format that is never released shows as a live block. When the pool has
//   no storage, the formats this load already made are released and the load
//   answers kRawNoStorage.
// - Loading over a description that already holds a loaded format replaces
//   the reference without releasing the old format: its holder keeps it.
//
// Input conversion (slot 9) reads the first w characters of the text (w: the
// request's width when positive, else the format's; all when both are 0).
// The numeric formats take a number, ".", "._" or ".A" to ".Z" (a blank text
// is "."), DATE takes ddMONyyyy, and they write an 8-byte double (the
// request's output length must be 8); decimals do not scale the input. $
// copies the characters, blank-padded or cut to the output length. A text
// that does not parse answers kRawConversionFailed; a format pointer that is
// not a loaded input format, kRawFormatNotLoaded.
#include <cstdint>
#include <string>

#include "1_host/engine_services.h"
#include "host/formats/loaded_formats.h"

namespace qor::host {

class Kernel;

class FormatService {
 public:
  // Keeps what it loads in `loaded`, where the engine checks formats too.
  FormatService(Kernel& host, LoadedFormats& loaded);
  // Puts vector 30 into the host.
  void install();
  // Loaded formats not yet released.
  int64_t liveFormats() const { return loaded_.count(); }
  // The format is loaded and not yet released, for display (kDisplayFormats)
  // or input (kInputFormats).
  bool isLoaded(const LoadedFormat* format, int32_t use) const;

  // Formats one numeric or character value as slot 40 would (an unknown
  // numeric format name gives w asterisks).
  static std::string formatNumber(const std::string& name, int32_t width, int32_t decimals,
                                  double value);
  static std::string formatText(int32_t width, const std::string& value);

 private:
  friend struct FormatServiceSlots;
  Kernel& host_;
  LoadedFormats& loaded_;
};


}  // namespace qor::host
