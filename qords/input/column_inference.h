#pragma once
// The columns of a new table made from an input file: one per field the
// input names, in the order first named. A column whose every value is a
// number or missing (empty, null, ".", "._", ".A" to ".Z") is numeric;
// any other is character, as long as its longest text (in Latin-1
// characters, trailing blanks not counted; at least 1). A type the user
// gives overrides the inference for that column, and its values are then
// checked against it.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "qords/client/client_dataset.h"
#include "qords/input/input_record.h"
#include "qords/input/value_conversion.h"

namespace qor::qords {

// A column type as --column gives it: NAME:num or NAME:char:LENGTH.
struct GivenColumn {
  std::string name;  // Latin-1
  bool character = false;
  int32_t length = 8;
};

// Parses NAME:num or NAME:char:LENGTH (LENGTH 1 to 32767); usage error.
GivenColumn parseGivenColumn(const std::string& text);

class ColumnInference {
 public:
  explicit ColumnInference(std::vector<GivenColumn> given);

  // Looks at one block of records of `reader`; throws ValueFault for a
  // value its given column cannot take.
  void look(const RecordReader& reader, std::span<const InputRecord> block);
  // The columns, once every record has been looked at. Usage error for a
  // given column the input does not name; ValueFault for a name no column
  // can have (longer than 32 characters, or blanks around it).
  std::vector<ColumnDefinition> columns(const RecordReader& reader) const;

 private:
  struct Seen {
    bool numeric = true;   // every value so far a number or missing
    size_t longest = 0;    // the longest text so far
    int32_t given = -1;    // its given column, if any
  };
  void bind(const RecordReader& reader);

  std::vector<GivenColumn> given_;
  std::vector<Seen> seen_;  // per field
  ColumnValue scratch_;
};

}  // namespace qor::qords
