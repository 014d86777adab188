/*
 * Checks library names and converts them between the upper-case key and the lower-case file name.
 * libraryOfFile goes the other way and accepts a file name only if libraryFileName would produce
 * exactly that name again.
 */
#include "host/storage/sqlite/library_names.h"

#include "host/storage/table_definition.h"

namespace qor::host::sqlite {

namespace {

constexpr std::string_view kExtension = ".sqlite";

bool letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::string libraryNameFault(std::string_view name) {
  // The empty name is turned away here, which lets front() below be called.
  if (name.empty() || name.size() > kMaxLibraryName) {
    return "library name '" + std::string(name) + "' must have 1 to " +
           std::to_string(kMaxLibraryName) + " characters";
  }
  if (!letter(name.front())) {
    return "library name '" + std::string(name) + "' must start with a letter or an underscore";
  }
  for (char c : name) {
    if (!letter(c) && !digit(c)) {
      return "library name '" + std::string(name) +
             "' may hold only letters, digits and underscores";
    }
  }
  return std::string();
}

std::string libraryKey(std::string_view name) {
  std::string key(name);
  for (char& c : key) {
    // Only ASCII letters are changed, whatever the locale.
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return key;
}

bool isWorkLibrary(std::string_view name) { return libraryKey(name) == "WORK"; }

std::string libraryFileName(std::string_view name) {
  std::string file(name);
  for (char& c : file) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return file + std::string(kExtension);
}

// "sales.sqlite" gives "SALES"; "Sales.sqlite", "work.sqlite" and "1a.sqlite" each give an empty
// string.
std::string libraryOfFile(std::string_view fileName) {
  // With <=, a file named just ".sqlite" is rejected, as no library name would be left.
  if (fileName.size() <= kExtension.size() ||
      fileName.substr(fileName.size() - kExtension.size()) != kExtension) {
    return std::string();
  }
  std::string_view name = fileName.substr(0, fileName.size() - kExtension.size());
  // Only the names this storage writes: lower case, and not WORK's.
  if (!libraryNameFault(name).empty() || libraryFileName(name) != fileName || isWorkLibrary(name)) {
    return std::string();
  }
  return libraryKey(name);
}

}  // namespace qor::host::sqlite
