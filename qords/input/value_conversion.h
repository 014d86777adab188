#pragma once
// One input value made the value a column takes, as stored values (bind key
// 2: a text, or a number with its missing-value code) or as a text its
// informat reads (bind key 3). Everything the DataSet would refuse or
// silently change is found here first, so that a bad value is reported
// before anything is written: a text that is not a number, an infinity
// (which no read with missing-value codes could give back), a text longer
// than its column or than its informat reads, a text the informat cannot
// read.
#include <cstdint>
#include <stdexcept>
#include <string>

#include "qords/client/client_dataset.h"
#include "qords/input/input_record.h"

namespace qor::qords {

// How the values of records are given.
enum class ValueMode {
  kStored,     // texts for character columns, numbers with missing codes (bind key 2)
  kFormatted,  // every value a text, read through its column's informat (bind key 3)
};

// A value ready for a column: `text` for a character column (and for every
// column in formatted mode), else `number` and `code`.
struct ColumnValue {
  std::string text;
  double number = 0;
  uint8_t code = kNotMissing;
};

// A value a column cannot take: what is wrong, and the line it stands on.
class ValueFault : public std::runtime_error {
 public:
  ValueFault(int64_t line, const std::string& text) : std::runtime_error(text), line_(line) {}
  int64_t line() const { return line_; }

 private:
  int64_t line_;
};

// Converts `value` for `column`; throws ValueFault ("column Height: 'abc'
// is not a number"). An absent or null value is the missing value "." or a
// blank text.
void convertValue(const ColumnDefinition& column, ValueMode mode, const InputValue& value,
                  ColumnValue& out);

// The number of characters a text keeps in a column: trailing blanks are not
// kept.
size_t keptLength(std::string_view latin1);

}  // namespace qor::qords
