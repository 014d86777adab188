#pragma once
// What the tests read from a peer's answer lines (tests/peer/peer_commands.h).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qor::test {

// The status a failed call raised ("fail rc=... status=0x..."), without the
// bits that only say how the error is reported (as DataSet clients compare
// engine codes); nullopt for any other answer.
std::optional<uint32_t> raisedCode(const std::string& answer);
// The whole numbers of an "ok N N ..." answer; nullopt for any other answer.
std::optional<std::vector<int32_t>> answeredNumbers(const std::string& answer);

}  // namespace qor::test
