#pragma once
// A column definition as a user types it, one per --column option:
//
//   NAME TYPE [label=TEXT] [format=FORMAT] [informat=FORMAT]
//
// TYPE is num (8-byte numbers) or char(N) (texts of N characters, 1 to
// 32767). TEXT is a word, or a text in double or single quotes, where two
// quotes stand for one: label="Pupil's name", label='Height (cm)'. FORMAT
// is NAMEw.d (format_text.h): F6.1, DATE9., $8. Keywords take any case.
// Example: --column 'Height num label="Height (cm)" format=F6.1 informat=F6.'
#include <string>

#include "qords/client/client_dataset.h"

namespace qor::qords {

// The column one definition describes; throws a usage error that quotes
// the definition and says what is wrong with it. Only the text's form is
// checked here: checkNewColumns (column_rules.h) checks the list.
ColumnDefinition parseColumnDefinition(const std::string& text);

// How messages name a definition: "column definition 'TEXT'".
std::string definitionPlace(const std::string& text);

}  // namespace qor::qords
