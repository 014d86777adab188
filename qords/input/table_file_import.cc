/*
 * Recognizes table files by their extension and rewrites the table line of such a text to carry a
 * new library and member. The text is scanned line by line up to the first line after the header
 * that is neither blank nor a comment, and the rest is copied unchanged.
 */
#include "qords/input/table_file_import.h"

#include <vector>

#include "qords/input/input_record.h"

namespace qor::qords {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// The items of a table line (KEY=VALUE, a flag, 'quoted text' with '' for a
// quote), split at blanks outside quotes; nullopt when a quote stays open.
std::optional<std::vector<std::string>> items(std::string_view line) {
  std::vector<std::string> list;
  std::string item;
  bool quoted = false;
  for (char c : line) {
    // Quotes stay in the item, so it can be written back as it was read. A doubled quote flips the
    // state twice and so leaves it as it was.
    if (c == '\'') quoted = !quoted;
    if (!quoted && isBlank(c)) {
      if (!item.empty()) list.push_back(std::move(item));
      item.clear();
      continue;
    }
    item += c;
  }
  if (quoted) return std::nullopt;
  if (!item.empty()) list.push_back(std::move(item));
  return list;
}

}  // namespace

bool isTableFilePath(const std::string& path) {
  // The path must be longer than the extension: a.qtab counts, a bare .qtab does not.
  return path.size() > 5 && foldedName(path.substr(path.size() - 5)) == ".qtab";
}

std::string renamedTableFile(const std::string& text, const TableName& name) {
  size_t start = 0;
  bool header = true;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + start, end - start);
    bool carriageReturn = !line.empty() && line.back() == '\r';
    if (carriageReturn) line.remove_suffix(1);
    size_t first = 0;
    while (first < line.size() && isBlank(line[first])) ++first;
    std::string_view rest = line.substr(first);
    if (header) {
      // The first line is QTAB 1, whatever it holds.
      header = false;
    } else if (!rest.empty() && rest[0] != '#') {
      std::optional<std::vector<std::string>> list = items(rest);
      if (!list || list->empty() || foldedName((*list)[0]) != "table") return text;
      std::string renamed = "table";
      for (size_t i = 1; i < list->size(); ++i) {
        std::string key = foldedName((*list)[i].substr(0, (*list)[i].find('=')));
        // Only items with an equals sign are dropped, so a flag that happens to be called library
        // stays.
        if ((*list)[i].find('=') != std::string::npos && (key == "library" || key == "member")) {
          continue;
        }
        renamed += " " + (*list)[i];
      }
      // table member=a library=b label='x y' becomes table label='x y' followed by the new library
      // and member.
      renamed += " library=" + name.library + " member=" + name.member;
      if (carriageReturn) renamed += '\r';
      return text.substr(0, start) + renamed + text.substr(end);
    }
    start = end + 1;
  }
  return text;
}

}  // namespace qor::qords
