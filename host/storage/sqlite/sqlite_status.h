#pragma once
// SQLite's answers as the engine's codes: every failure names the file, what
// was being done and SQLite's own message, for the people who read reasons.
#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "host/storage/status.h"

namespace qor::host::sqlite {

// The engine's code for an SQLite result code (extended codes too), with the
// operating system's error number of the failure: a disk, a file size limit
// or a quota that is full is kRawStorageFull whichever way SQLite reports it.
int32_t engineCode(int resultCode, int systemError);

// The Status of a call on `db` that answered `resultCode`.
Status sqliteFailure(sqlite3* db, int resultCode, const std::string& file, std::string_view doing);

// A Status for a fault this storage finds in a file itself (a damaged
// catalog, a text that is not UTF-8): kRawStorageFailed.
Status fileFault(const std::string& file, std::string_view fault);

}  // namespace qor::host::sqlite
