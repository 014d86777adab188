/*
 * Finds the library behind a name and passes table work on to it, refusing bad names before a file
 * is touched. Libraries are opened on first use and kept in one map until the storage goes, so
 * later requests for the same key share one connection. A call bracket is spread over the
 * libraries in that map, and one opened in the middle of a call is told that the call is open. A
 * missing library is no error to find and drop: find answers OK with a null table, drop answers OK
 * and does nothing.
 */
#include "host/storage/sqlite/sqlite_storage.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <tuple>

#include "host/storage/engine_codes.h"
#include "host/storage/sqlite/library_names.h"
#include "host/storage/sqlite/sqlite_library.h"
#include "host/storage/sqlite/sqlite_table.h"
#include "host/storage/sqlite/utf8_paths.h"
#include "host/storage/sqlite/work_directory.h"

namespace qor::host {

namespace fs = std::filesystem;
using sqlite::SqliteLibrary;

namespace {

Status badArgument(std::string reason) { return Status::error(kRawBadArgument, std::move(reason)); }

// Why a library and member cannot name a table, or empty.
std::string nameFault(const std::string& library, const std::string& member) {
  if (std::string fault = sqlite::libraryNameFault(library); !fault.empty()) return fault;
  // Carries just the names, so find and drop apply the same name rules as create. tableFault has
  // to accept a spec without columns, or no table could be found.
  TableSpec probe;
  probe.library = library;
  probe.member = member;
  if (std::string fault = tableFault(probe); !fault.empty()) return fault;
  // An SQL identifier (the member's view) ends at a NUL.
  if (member.find('\0') != std::string::npos) return "member name holds a NUL";
  return std::string();
}

}  // namespace

// Everything but the root keeps its default: a 5000 ms busy timeout, NORMAL sync and a 32768 KB
// cache.
SqliteStorage::SqliteStorage(std::string root) : SqliteStorage(SqliteOptions{std::move(root)}) {}

SqliteStorage::SqliteStorage(SqliteOptions options) : options_(std::move(options)) {}

SqliteStorage::~SqliteStorage() {
  // Tables still held share ownership of their library, so it can outlive this storage. The call
  // is rolled back first and the flag then cleared, or later writes through such a table would
  // wait for an endCall that can no longer come.
  for (auto& [name, library] : libraries_) {
    if (inCall_) library->abandonCall();
    library->setInCall(false);
  }
}

Status SqliteStorage::openLibrary(const std::string& name, bool create,
                              std::shared_ptr<SqliteLibrary>* library) {
  // A null library with an OK status means there is nothing to open, so callers must test both.
  library->reset();
  std::string key = sqlite::libraryKey(name);
  if (auto open = libraries_.find(key); open != libraries_.end()) {
    *library = open->second;
    return Status();
  }
  std::unique_ptr<sqlite::WorkDirectory> work;
  std::string path;
  if (sqlite::isWorkLibrary(key)) {
    // WORK's file exists only once something is made in it.
    if (!create) return Status();
    if (Status status = sqlite::WorkDirectory::make(&work); !status.ok()) return status;
    path = sqlite::utf8Of(sqlite::pathOf(work->path()) / sqlite::libraryFileName(key));
  } else {
    fs::path root = sqlite::pathOf(options_.root);
    fs::path file = root / sqlite::libraryFileName(key);
    std::error_code error;
    if (!create && !fs::exists(file, error)) return Status();
    // A root that already exists leaves the error clear, so this is harmless for every library
    // after the first.
    if (create) {
      fs::create_directories(root, error);
      if (error) {
        return Status::error(kRawStorageFailed, options_.root + ": making the storage's directory: " +
                                                    error.message());
      }
    }
    path = sqlite::utf8Of(file);
  }
  sqlite::LibrarySettings settings{options_.busyTimeoutMilliseconds, options_.fullSync,
                                   options_.cacheKilobytes};
  std::shared_ptr<SqliteLibrary> opened;
  if (Status status = SqliteLibrary::open(key, path, settings, create, std::move(work), &opened);
      !status.ok()) {
    return status;
  }
  // This library missed the call's beginCall. With the flag set, its writes join the call and are
  // committed at endCall instead of one by one.
  opened->setInCall(inCall_);
  // Stored only after a successful open, so a failed one is tried again at the next request.
  libraries_[key] = opened;
  *library = std::move(opened);
  return Status();
}

Status SqliteStorage::find(const std::string& library, const std::string& member,
                           std::shared_ptr<TableStorage>* table) {
  table->reset();
  if (std::string fault = nameFault(library, member); !fault.empty()) return badArgument(fault);
  std::shared_ptr<SqliteLibrary> open;
  if (Status status = openLibrary(library, false, &open); !status.ok() || open == nullptr) {
    return status;
  }
  std::shared_ptr<sqlite::SqliteTable> found;
  if (Status status = open->find(member, &found); !status.ok()) return status;
  *table = std::move(found);
  return Status();
}

Status SqliteStorage::create(const TableSpec& spec, std::shared_ptr<TableStorage>* table) {
  table->reset();
  if (std::string fault = nameFault(spec.library, spec.member); !fault.empty()) {
    return badArgument(fault);
  }
  // All checks come before openLibrary, which may make the file: a refused spec leaves no empty
  // library behind.
  if (std::string fault = tableFault(spec); !fault.empty()) return badArgument(fault);
  for (const ColumnSpec& column : spec.columns) {
    if (column.name.find('\0') != std::string::npos) return badArgument("a column name holds a NUL");
  }
  std::shared_ptr<SqliteLibrary> open;
  if (Status status = openLibrary(spec.library, true, &open); !status.ok()) return status;
  std::shared_ptr<sqlite::SqliteTable> made;
  if (Status status = open->create(spec, &made); !status.ok()) return status;
  *table = std::move(made);
  return Status();
}

Status SqliteStorage::drop(const std::string& library, const std::string& member) {
  if (std::string fault = nameFault(library, member); !fault.empty()) return badArgument(fault);
  std::shared_ptr<SqliteLibrary> open;
  if (Status status = openLibrary(library, false, &open); !status.ok() || open == nullptr) {
    return status;
  }
  return open->drop(member);
}

Status SqliteStorage::list(std::vector<std::pair<std::string, std::string>>* names) {
  names->clear();
  // Every library file under the root, whether this storage opened it yet or not.
  std::error_code error;
  fs::path root = sqlite::pathOf(options_.root);
  if (fs::is_directory(root, error)) {
    // A failed increment ends the loop through the error code, which is looked at after it, so a
    // listing cut short is reported rather than returned as complete.
    for (fs::directory_iterator it(root, error), end; !error && it != end; it.increment(error)) {
      std::string name = sqlite::libraryOfFile(sqlite::utf8Of(it->path().filename()));
      // An empty name marks a file that is no library, such as one placed in the root by something
      // else.
      if (name.empty()) continue;
      std::shared_ptr<SqliteLibrary> open;
      if (Status status = openLibrary(name, false, &open); !status.ok()) return status;
    }
    if (error) {
      return Status::error(kRawStorageFailed, options_.root + ": listing the libraries: " + error.message());
    }
  }
  std::vector<std::tuple<int64_t, std::string, int64_t, std::string>> made;
  // Goes over the map rather than the directory, so WORK is listed too once it has been opened.
  for (auto& [name, open] : libraries_) {
    std::vector<sqlite::CatalogMember> members;
    if (Status status = open->members(&members); !status.ok()) return status;
    for (sqlite::CatalogMember& member : members) {
      made.emplace_back(member.made, name, member.id, std::move(member.member));
    }
  }
  // Orders by the made value, then library name, then catalog id: two tables with made 10 in
  // libraries B and A come out A first.
  std::sort(made.begin(), made.end());
  for (auto& [when, lib, id, member] : made) names->emplace_back(lib, std::move(member));
  return Status();
}

Status SqliteStorage::beginCall() {
  if (inCall_) return badArgument("a call is already open: call brackets do not nest");
  inCall_ = true;
  Status first;
  // A failing library does not stop the others from being prepared, and the first failure is
  // answered. The call counts as open even then, so endCall must still follow.
  for (auto& [name, open] : libraries_) {
    open->setInCall(true);
    Status status = open->beginCall();
    if (first.ok()) first = status;
  }
  return first;
}

Status SqliteStorage::endCall() {
  if (!inCall_) return badArgument("no call is open");
  // Cleared before the commits, so that a failed commit does not make the next beginCall look
  // nested.
  inCall_ = false;
  // Every library commits, whichever failed: each file is its own unit.
  Status first;
  for (auto& [name, open] : libraries_) {
    Status status = open->endCall();
    open->setInCall(false);
    if (first.ok()) first = status;
  }
  return first;
}

}  // namespace qor::host
