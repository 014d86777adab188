#pragma once
// Bookmarks: bookmarkLength bytes (4 to 64), the record number as a
// little-endian 32-bit word, then the table's stamp repeated. Bytes of
// another table, or of the same name made again, carry another stamp.
#include <cstdint>
#include <optional>

namespace qor::host {

// Bookmark record numbers that name no record.
constexpr uint32_t kBookmarkBeforeFirst = 0;
constexpr uint32_t kBookmarkAfterLast = 0xFFFFFFFF;

// Writes the bookmark of `number` into `bytes` (`length` of them).
void writeBookmark(uint32_t stamp, int32_t length, uint32_t number, uint8_t* bytes);
// The record number a bookmark names; nullopt when it is not one of the table's.
std::optional<uint32_t> bookmarkNumber(uint32_t stamp, int32_t length, const uint8_t* bytes);

}  // namespace qor::host
