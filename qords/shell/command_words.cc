#include "qords/shell/command_words.h"

#include <algorithm>

#include <CLI/CLI.hpp>

namespace qor::qords {

std::vector<std::string> commandWords(const std::string& line) {
  // The same steps as CLI::App::parse(std::string), which splits and parses
  // at once; the shell needs the words to hand them to runInSession.
  std::string text = line;
  CLI::detail::trim(text);
  if (!text.empty()) text = CLI::detail::find_and_modify(text, "=", CLI::detail::escape_detect);
  std::vector<std::string> words = CLI::detail::split_up(std::move(text));
  words.erase(std::remove(words.begin(), words.end(), std::string{}), words.end());
  return words;
}

}  // namespace qor::qords
