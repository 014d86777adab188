/*
 * Turns a peer's answer line into a status code or a list of numbers, in both cases by splitting
 * it into words and checking the first.
 */
#include "tests/processes/peer_answers.h"

#include <cstdlib>

#include "tests/peer/peer_records.h"

namespace qor::test {

std::optional<uint32_t> raisedCode(const std::string& answer) {
  std::vector<std::string> words = peer::splitWords(answer);
  if (words.size() < 3 || words[0] != "fail" || words[2].rfind("status=0x", 0) != 0) {
    return std::nullopt;
  }
  auto status = static_cast<uint32_t>(std::strtoul(words[2].c_str() + 9, nullptr, 16));
  // Clears bits 22 to 30 and keeps the top bit and the low 22: 0x80C1F835 becomes 0x8001F835.
  return status & 0x803FFFFFu;
}

std::optional<std::vector<int32_t>> answeredNumbers(const std::string& answer) {
  std::vector<std::string> words = peer::splitWords(answer);
  if (words.empty() || words[0] != "ok") return std::nullopt;
  // A bare "ok" gives an empty list, not nullopt.
  std::vector<int32_t> numbers;
  for (size_t i = 1; i < words.size(); ++i) {
    std::optional<int64_t> number = peer::parseNumber(words[i]);
    if (!number) return std::nullopt;
    numbers.push_back(static_cast<int32_t>(*number));
  }
  return numbers;
}

}  // namespace qor::test
