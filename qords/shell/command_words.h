#pragma once
// A shell line as the words of a command line, split the way CLI11 splits a
// whole command line given as one string (App::parse(std::string)): blanks
// separate words, '...', "..." and `...` quote them, and --opt="a b" is one
// option with its value.
#include <string>
#include <vector>

namespace qor::qords {

// The words of `line`, in order; none when it is blank.
std::vector<std::string> commandWords(const std::string& line);

}  // namespace qor::qords
