#pragma once
// Values as qords writes and reads them in every text form (CSV, TSV, JSON,
// the aligned table), so that what one command writes the next reads back
// exactly:
// - a number: the shortest decimal text that reads back to the same double
//   ("175.3", "-0", "1e+300", "inf", "-inf");
// - a missing value: by default nothing (an empty CSV/TSV field, JSON null),
//   which reads back as "."; with --missing codes its code text ".", "._",
//   ".A" to ".Z" (a JSON string), which reads back as that code. Readers
//   accept both forms whatever the option;
// - a text: as it is (Latin-1 in the host, UTF-8 outside).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qor::qords {

// ".", "._", ".A" to ".Z" for a missing-value code byte; "" for any other.
std::string missingCodeText(uint8_t code);
// The code byte of ".", "._", ".A" to ".Z" (letters in either case).
std::optional<uint8_t> missingCodeFromText(std::string_view text);
// Whether a code byte marks a missing value.
inline bool isMissingCode(uint8_t code) { return code != 127; }

// The shortest text of a double that reads back to the same bits (but NaN,
// which a stored value never is: "nan").
std::string numberText(double value);
// A whole text as a number (decimal, exponent, "inf"/"-inf"; blanks around
// it allowed); nullopt for anything else.
std::optional<double> numberFromText(std::string_view text);

}  // namespace qor::qords
