#pragma once
// The host's texts are Latin-1; what qords reads and writes is UTF-8.
#include <optional>
#include <string>
#include <string_view>

namespace qor::qords {

std::string utf8FromLatin1(std::string_view latin1);
// nullopt when the text is not UTF-8 or holds a character beyond U+00FF.
std::optional<std::string> latin1FromUtf8(std::string_view utf8);
// The number of characters of a UTF-8 text (for aligning columns).
size_t utf8Length(std::string_view utf8);

}  // namespace qor::qords
