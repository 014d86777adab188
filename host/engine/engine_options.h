#pragma once
// The engine's open options (slot 84): what they set on a table being created.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qor::host {

struct ParsedOptions {
  std::optional<std::string> label;
  std::optional<std::string> type;
  std::optional<std::string> compression;
  std::optional<int32_t> bookmarkLength;
  bool sequential = false;
};

// Reads blank-separated LABEL='text', TYPE=name, COMPRESS=name, BOOKMARK=n and
// SEQUENTIAL items (keywords in any case); nullopt when an item is not one of
// them or its value is out of bounds.
std::optional<ParsedOptions> parseOpenOptions(std::string_view text);

}  // namespace qor::host
