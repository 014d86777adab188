#pragma once
// The format service's record of a loaded format, and what it shows or reads
// with one. Records live in the pool of the owner they were loaded for.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "1_host/engine_services.h"
#include "host/formats/formats.h"

namespace qor {

struct LoadedFormat {
  uint32_t eye;            // kLoadedFormatEye while loaded
  int32_t use;             // kDisplayFormats or kInputFormats
  host::FormatKind kind;
  int32_t width;           // an input format's 0 reads the whole text
  int32_t decimals;
  uint8_t columnType;
  int32_t columnLength;
};

}  // namespace qor

namespace qor::host {

constexpr uint32_t kLoadedFormatEye = 0x544D4651;  // "QFMT"

// A display format's text for a numeric value or a character column's stored text.
std::string displayNumber(const LoadedFormat& format, double value);
std::string displayText(const LoadedFormat& format, std::string_view text);

}  // namespace qor::host
