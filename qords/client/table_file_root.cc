/*
 * Keeps a directory of .qtab files in step with the tables of an engine. The constructor loads the
 * files and remembers, for each table, its path and the text writeTable gives for it. save()
 * writes that text again and compares, so unchanged tables are not rewritten, and files whose
 * tables are gone are removed. The list files_ ties the two halves together and is the record of
 * which path belongs to which table.
 */
#include "qords/client/table_file_root.h"

#include <algorithm>
#include <filesystem>

#include "host/storage/table_definition.h"
#include "host/table_files/table_file.h"
#include "qords/client/command_error.h"

namespace qor::qords {

namespace fs = std::filesystem;

namespace {

bool sameTable(const host::TableSpec& spec, const std::string& library,
               const std::string& member) {
  return host::sameName(spec.library, library) && host::sameName(spec.member, member);
}

}  // namespace

TableFileRoot::TableFileRoot(host::TableEngine& engine, std::string root)
    : engine_(engine), root_(std::move(root)) {
  std::error_code error;
  fs::create_directories(root_, error);
  if (error || !fs::is_directory(root_)) {
    throw systemError("cannot use " + root_ + " as the root directory: " +
                      (error ? error.message() : std::string("not a directory")));
  }
  std::vector<std::string> paths;
  // The error_code forms do not throw; a failure while opening or advancing ends the loop and is
  // reported after it.
  for (fs::directory_iterator entry(root_, error), end; !error && entry != end;
       entry.increment(error)) {
    if (entry->path().extension() == ".qtab" && entry->is_regular_file()) {
      paths.push_back(entry->path().string());
    }
  }
  if (error) throw systemError("cannot list " + root_ + ": " + error.message());
  // Directory order is unspecified. Sorting fixes the order of loading, and with it which of two
  // files holding the same table is named as the second.
  std::sort(paths.begin(), paths.end());
  for (const std::string& path : paths) {
    // A file that does not load stops the session instead of being skipped:
    // without it the session would show a library short of a table, and a
    // table made under that name would be written over the file, which may
    // need no more than one line mended.
    try {
      const host::Table& table = host::loadTableFile(engine_, path);
      const host::TableSpec& spec = table.spec();
      for (const LoadedFile& file : files_) {
        if (sameTable(spec, file.library, file.member)) {
          throw systemError("cannot load " + path + ": it holds " + spec.library + "." +
                            spec.member + ", which " + file.path + " holds too");
        }
      }
      // The text kept is what writeTable makes of the loaded table, not the bytes of the file, so
      // a file laid out differently by hand is not rewritten unless its table changes.
      files_.push_back({path, spec.library, spec.member, host::writeTable(table)});
    } catch (const host::TableFileError& e) {
      throw systemError("cannot load " + path + ": " + e.what());
    } catch (const CommandError&) {
      // Passes the duplicate-table error on as it is; the handler below would catch it too and put
      // "cannot load" in front a second time.
      throw;
    } catch (const std::exception& e) {
      throw systemError("cannot load " + path + ": " + e.what());
    }
  }
}

std::string TableFileRoot::newPath(const std::string& library, const std::string& member) const {
  std::string stem = (fs::path(root_) / (library + "." + member)).string();
  auto taken = [this](const std::string& path) {
    return std::any_of(files_.begin(), files_.end(),
                       [&path](const LoadedFile& file) { return file.path == path; });
  };
  std::string path = stem + ".qtab";
  // A file may hold a table its name does not suggest, so the plain path can belong to another
  // table. For library A and member B the tries are A.B.qtab, A.B.2.qtab, A.B.3.qtab and so on.
  for (int n = 2; taken(path); ++n) path = stem + "." + std::to_string(n) + ".qtab";
  return path;
}

void TableFileRoot::save() {
  std::vector<std::string> failures;
  std::vector<host::Table*> tables = engine_.tables();
  // Files of tables that are gone first: their paths are then free for new tables.
  std::vector<LoadedFile> present;
  for (LoadedFile& file : files_) {
    bool there = std::any_of(tables.begin(), tables.end(), [&file](const host::Table* table) {
      return sameTable(table->spec(), file.library, file.member);
    });
    if (there) {
      present.push_back(std::move(file));
      continue;
    }
    std::error_code error;
    // A file that has already disappeared is no failure: remove then returns false and leaves the
    // error clear.
    fs::remove(file.path, error);
    if (error) failures.push_back("cannot remove " + file.path + ": " + error.message());
  }
  files_ = std::move(present);

  for (const host::Table* table : tables) {
    const host::TableSpec& spec = table->spec();
    auto file = std::find_if(files_.begin(), files_.end(), [&spec](const LoadedFile& loaded) {
      return sameTable(spec, loaded.library, loaded.member);
    });
    try {
      std::string text = host::writeTable(*table);
      // A table dropped and made again under the same name finds its old entry here, and is
      // written to the same path if its text differs.
      if (file != files_.end() && file->text == text) continue;
      if (file == files_.end()) {
        files_.push_back({newPath(spec.library, spec.member), spec.library, spec.member, ""});
        // push_back may move the elements, and `file` was the end iterator, so it is set anew to
        // the added entry.
        file = files_.end() - 1;
      }
      host::saveTableFile(*table, file->path);
      // Updated only once the file is written; after a failed write the entry keeps its former
      // text.
      file->text = std::move(text);
    } catch (const host::TableFileError& e) {
      // Noted instead of thrown, so the remaining tables still get their turn.
      failures.push_back(spec.library + "." + spec.member + ": " + e.what());
    }
  }
  if (failures.empty()) return;
  std::string message = "the session's changes are not all saved: " + failures.front();
  // Only the first failure is spelled out; with three, the message ends in "(and 2 more)".
  if (failures.size() > 1) message += " (and " + std::to_string(failures.size() - 1) + " more)";
  throw systemError(message);
}

}  // namespace qor::qords
