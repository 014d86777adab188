#pragma once
// File names as SQLite takes them: UTF-8. On Windows a std::filesystem path's
// narrow string is in the ANSI code page instead, so every path crosses
// between the two here.
#include <filesystem>
#include <string>

namespace qor::host::sqlite {

std::filesystem::path pathOf(const std::string& utf8);
std::string utf8Of(const std::filesystem::path& path);

}  // namespace qor::host::sqlite
