#pragma once
// Automation texts in tests: strings of OLECHAR (16-bit on both platforms:
// char16_t on Linux, wchar_t on Windows), written as OLESTR("...") literals.
#include <string>

#include "platform/automation.h"

namespace qor::test {

using OleText = std::basic_string<OLECHAR>;

// The characters of a client string; none gives an empty text.
inline OleText oleText(BSTR text) {
  return text != nullptr ? OleText(text, SysStringLen(text)) : OleText();
}

}  // namespace qor::test
