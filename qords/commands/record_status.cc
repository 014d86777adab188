/*
 * Puts status codes into words for messages. Per-record statuses are mapped from their numbers,
 * while a refusal is examined through its text, where the engine's code stands as hex digits. That
 * makes the wording and digit format of those texts something this code depends on.
 */
#include "qords/commands/record_status.h"

#include <cinttypes>
#include <cstdio>

#include "host/storage/engine_codes.h"
#include "qords/client/client_dataset.h"
#include "qords/client/session.h"

namespace qor::qords {

std::string recordStatusText(int32_t status) {
  switch (status) {
    case 0: return "was written";
    case kRecordLockedStatus: return "is locked by another DataSet";
    case 8: return "is not a live record";
    case 9: return "could not be reached";
    case 5: return "could not be written";
    default: return "failed with status " + std::to_string(status);
  }
}

bool isRecordLockedRefusal(const std::string& text) {
  // The DataSet reports a status as the engine's code masked with 0x803FFFFF.
  char code[16];
  // Eight upper-case digits, padded with zeros, because the search compares characters, not
  // numbers.
  std::snprintf(code, sizeof code, "0x%08" PRIX32,
                static_cast<uint32_t>(host::kRawRecordLocked) & 0x803FFFFFu);
  return text.find(code) != std::string::npos;
}

std::string withStatusMeaning(const std::string& text) {
  size_t at = text.find("status 0x");
  // "status 0x" has 9 characters and the code 8, hence 17; a text that ends sooner is returned as
  // it came.
  if (at == std::string::npos || at + 17 > text.size()) return text;
  uint32_t code = 0;
  for (size_t i = at + 9; i < at + 17; ++i) {
    char c = text[i];
    int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    if (digit < 0) return text;
    code = code << 4 | static_cast<uint32_t>(digit);
  }
  std::string meaning = engineCodeText(static_cast<int32_t>(code));
  if (meaning.starts_with("engine code")) return text;
  return text + " (" + meaning + ")";
}

}  // namespace qor::qords
