/*
 * Converts by viewing the same bytes as char8_t, which makes std::filesystem take and give UTF-8
 * whatever the platform's narrow encoding is.
 */
#include "host/storage/sqlite/utf8_paths.h"

#include <string_view>

namespace qor::host::sqlite {

std::filesystem::path pathOf(const std::string& utf8) {
  return std::filesystem::path(
      std::u8string_view(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
}

std::string utf8Of(const std::filesystem::path& path) {
  std::u8string text = path.u8string();
  return std::string(reinterpret_cast<const char*>(text.data()), text.size());
}

}  // namespace qor::host::sqlite
