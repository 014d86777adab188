// Automation strings: one block holding a 4-byte byte length, the characters
// and a 16-bit NUL; the BSTR points just past the length.
#include <cstring>

#include "platform/allocation.h"
#include "platform/automation.h"

namespace {

using qor::platform::allocateBlock;
using qor::platform::releaseBlock;

// Byte lengths from here on would not fit a non-negative 32-bit length.
constexpr uint64_t kMaxByteLength = 0x7FFFFFFF;
constexpr size_t kPrefix = sizeof(DWORD);
constexpr size_t kTerminator = sizeof(OLECHAR);

BSTR allocateString(const void* bytes, uint64_t byteLength) {
  if (byteLength > kMaxByteLength) return nullptr;
  size_t length = static_cast<size_t>(byteLength);
  auto* block = static_cast<unsigned char*>(allocateBlock(kPrefix + length + kTerminator));
  if (block == nullptr) return nullptr;
  DWORD prefix = static_cast<DWORD>(length);
  std::memcpy(block, &prefix, kPrefix);
  unsigned char* characters = block + kPrefix;
  if (bytes != nullptr) {
    std::memcpy(characters, bytes, length);
  } else {
    std::memset(characters, 0, length);
  }
  characters[length] = 0;
  characters[length + 1] = 0;
  return reinterpret_cast<BSTR>(characters);
}

size_t terminatedLength(const OLECHAR* text) {
  size_t length = 0;
  while (text[length] != 0) ++length;
  return length;
}

}  // namespace

BSTR WINAPI SysAllocString(const OLECHAR* psz) {
  if (psz == nullptr) return nullptr;
  return allocateString(psz, uint64_t{terminatedLength(psz)} * sizeof(OLECHAR));
}

BSTR WINAPI SysAllocStringLen(const OLECHAR* strIn, UINT ui) {
  return allocateString(strIn, uint64_t{ui} * sizeof(OLECHAR));
}

BSTR WINAPI SysAllocStringByteLen(LPCSTR psz, UINT len) { return allocateString(psz, len); }

INT WINAPI SysReAllocStringLen(BSTR* pbstr, const OLECHAR* psz, UINT len) {
  if (pbstr == nullptr) return FALSE;
  // The new string is made before the old one goes, so psz may point into it.
  BSTR replacement = SysAllocStringLen(psz, len);
  if (replacement == nullptr) return FALSE;
  SysFreeString(*pbstr);
  *pbstr = replacement;
  return TRUE;
}

INT WINAPI SysReAllocString(BSTR* pbstr, const OLECHAR* psz) {
  if (pbstr == nullptr) return FALSE;
  size_t length = psz == nullptr ? 0 : terminatedLength(psz);
  if (length > kMaxByteLength / sizeof(OLECHAR)) return FALSE;
  return SysReAllocStringLen(pbstr, psz, static_cast<UINT>(length));
}

void WINAPI SysFreeString(BSTR bstrString) {
  if (bstrString == nullptr) return;
  releaseBlock(reinterpret_cast<unsigned char*>(bstrString) - kPrefix);
}

UINT WINAPI SysStringByteLen(BSTR bstr) {
  if (bstr == nullptr) return 0;
  DWORD prefix;
  std::memcpy(&prefix, reinterpret_cast<const unsigned char*>(bstr) - kPrefix, kPrefix);
  return prefix;
}

UINT WINAPI SysStringLen(BSTR pbstr) { return SysStringByteLen(pbstr) / sizeof(OLECHAR); }
