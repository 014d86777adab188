#pragma once
// The codes the engine answers, from its slots and from the storage behind
// them.
#include <cstdint>

namespace qor::host {

// Codes the engine answers; the mask of 0x803FFFFF gives the values the
// DataSet tells apart, and the extra bits check that it masks.
constexpr int32_t kRawEndOfTable = 0x00C00801;
constexpr int32_t kRawBeginningOfTable = 0x0041C801;
constexpr int32_t kRawNoRecord = static_cast<int32_t>(0x8041F80B);
constexpr int32_t kRawNotOffsetAddressable = static_cast<int32_t>(0x8081F80F);
constexpr int32_t kRawCountUnknown = static_cast<int32_t>(0x8040080B);
// 578 in bits 11 to 21 and 19 in bits 0 to 10.
constexpr int32_t kRawCannotChangeInPlace = static_cast<int32_t>(0xC0121013);
constexpr int32_t kRawTableInUse = static_cast<int32_t>(0x8001F8A2);
constexpr int32_t kRawNotFound = static_cast<int32_t>(0x8001F8C1);
constexpr int32_t kRawBadArgument = static_cast<int32_t>(0x8001F8C2);
constexpr int32_t kRawNotOpenForUpdate = static_cast<int32_t>(0x8001F8C3);
constexpr int32_t kRawBadOption = static_cast<int32_t>(0x8001F8C4);
constexpr int32_t kRawFormatNotLoaded = static_cast<int32_t>(0x8001F8C5);
constexpr int32_t kRawUnknownFormat = static_cast<int32_t>(0x8001F8C6);
constexpr int32_t kRawConversionFailed = static_cast<int32_t>(0x8001F8C7);
// The host had no storage for the call.
constexpr int32_t kRawNoStorage = static_cast<int32_t>(0x8001F8C8);
// Another handle, of this process or another, holds the record's lock.
constexpr int32_t kRawRecordLocked = static_cast<int32_t>(0x8001F835);
// The storage behind the table failed: a file or the server could not be
// read or written, or the data there is damaged.
constexpr int32_t kRawStorageFailed = static_cast<int32_t>(0x8001F8C9);
// The storage is full: the disk, a file size limit or a quota.
constexpr int32_t kRawStorageFull = static_cast<int32_t>(0x8001F8CA);
// The storage can be read but not written.
constexpr int32_t kRawStorageReadOnly = static_cast<int32_t>(0x8001F8CB);
// Slot 69's answer for a column it does not add (number 0): a warning.
constexpr int32_t kRawColumnNotAdded = 0x00C0F8D0;

}  // namespace qor::host
