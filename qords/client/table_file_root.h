#pragma once
// The memory engine's tables kept as text table files (*.qtab, see
// host/table_files/table_file.h) in a root directory: every file there is
// loaded when the session starts, and when it ends each table the session
// changed or made is written back, the files of tables it dropped removed,
// and every other file left untouched.
#include <string>
#include <vector>

#include "host/engine/table_engine.h"

namespace qor::qords {

class TableFileRoot {
 public:
  // Loads every *.qtab file directly in `root` (made when missing) into
  // the engine, in name order. Throws a system error naming the file, and
  // the line, of a file that does not load, and naming both files when two
  // hold the same table.
  TableFileRoot(host::TableEngine& engine, std::string root);

  // Writes what changed: a loaded table whose table file text differs from
  // the one it had after loading goes back to its own file, a new table to
  // ROOT/LIBRARY.MEMBER.qtab, and the file of a table that is no longer
  // there is removed. Each file is replaced in one rename, so it is the old
  // or the new one. Every table is tried; a system error then names the
  // files that could not be written.
  void save();

 private:
  struct LoadedFile {
    std::string path;
    std::string library;
    std::string member;
    std::string text;  // writeTable's text of the table right after loading
  };

  // A file name for a new table that no loaded file of another table has.
  std::string newPath(const std::string& library, const std::string& member) const;

  host::TableEngine& engine_;
  std::string root_;
  std::vector<LoadedFile> files_;
};

}  // namespace qor::qords
