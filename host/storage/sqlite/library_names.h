#pragma once
// Library names become file names under the storage's root, so they are held
// to letters, digits and underscores before they come near a path: no name
// can reach outside the root or differ only in case on a file system that
// tells case apart.
#include <string>
#include <string_view>

namespace qor::host::sqlite {

// Why `name` cannot name a library, or empty when it can: 1 to 8 letters,
// digits and underscores, starting with a letter or an underscore.
std::string libraryNameFault(std::string_view name);
// The library's name as the storage keys and reports it: upper case.
std::string libraryKey(std::string_view name);
// WORK: the library of temporary tables, which lives outside the root.
bool isWorkLibrary(std::string_view name);
// A library's file name under the root: its name in lower case, ".sqlite".
std::string libraryFileName(std::string_view name);
// The library a file name under the root holds, or empty when it holds none.
std::string libraryOfFile(std::string_view fileName);

}  // namespace qor::host::sqlite
