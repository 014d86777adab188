#pragma once
// What the per-record statuses of UpdateRecords and DeleteRecords mean to a
// user.
#include <cstdint>
#include <string>

namespace qor::qords {

// "is locked by another DataSet" for status 6, and so on; the status in
// words for one the DataSet does not define.
std::string recordStatusText(int32_t status);

// Whether a refused LockRecord met a record another DataSet holds: the
// DataSet's text then gives the engine's record-locked status.
bool isRecordLockedRefusal(const std::string& text);

// A refusal's text with the meaning of the engine status it quotes added
// ("... status 0x8001F8CB. (the storage is read-only)"); the text as it was
// when it quotes none the session knows.
std::string withStatusMeaning(const std::string& text);

}  // namespace qor::qords
