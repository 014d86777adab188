#pragma once
// Tables in SQLite files: each library is a database file under a root
// directory, <root>/<library in lower case>.sqlite, with a catalog of its
// tables, one SQL table of records per table and a view named after each
// member that shows its live records to anyone who opens the file with the
// sqlite3 shell. WORK is a temporary file of this storage's own, removed
// when the storage (and every table taken from it) is gone.
//
// Several processes may serve the same files: each call's writes are one
// transaction, readers see committed calls only, writers wait their turn up
// to the busy timeout, and handle locks live in a lock file beside each
// database (sqlite_handle_locks.h).
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "host/storage/storage.h"

namespace qor::host {

namespace sqlite {
class SqliteLibrary;
}

struct SqliteOptions {
  std::string root{};
  // How long a write waits for another connection's write to end.
  int busyTimeoutMilliseconds = 5000;
  // synchronous=FULL: commits survive a power failure too, at a sync each.
  // NORMAL (the default) survives any process dying at any moment.
  bool fullSync = false;
  // SQLite's page cache of each library file, at most: a page beyond it is
  // read from the file again. It grows only as pages are used. (Memory-mapped
  // reads would do as well, but turn a failing disk into SIGBUS.)
  int cacheKilobytes = 32 * 1024;
};

class SqliteStorage final : public Storage {
 public:
  explicit SqliteStorage(std::string root);
  explicit SqliteStorage(SqliteOptions options);
  SqliteStorage(const SqliteStorage&) = delete;
  SqliteStorage& operator=(const SqliteStorage&) = delete;
  // Rolls back a call still open; tables still held keep their files open.
  ~SqliteStorage() override;

  const char* kind() const override { return "sqlite"; }

  Status find(const std::string& library, const std::string& member,
              std::shared_ptr<TableStorage>* table) override;
  Status create(const TableSpec& spec, std::shared_ptr<TableStorage>* table) override;
  Status drop(const std::string& library, const std::string& member) override;
  Status list(std::vector<std::pair<std::string, std::string>>* names) override;

  Status beginCall() override;
  Status endCall() override;

 private:
  // The open library `name`, opened (made when `create`) if need be; null
  // in *library when it has no file and `create` is false.
  Status openLibrary(const std::string& name, bool create, std::shared_ptr<sqlite::SqliteLibrary>* library);

  SqliteOptions options_;
  std::map<std::string, std::shared_ptr<sqlite::SqliteLibrary>> libraries_;  // by upper-case name
  bool inCall_ = false;
};

}  // namespace qor::host
