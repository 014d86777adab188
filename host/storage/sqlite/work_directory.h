#pragma once
// The home of the WORK library: a directory of its own under the system's
// temporary directory, removed with everything in it (the database, its WAL
// and lock files) when the library closes. WORK's tables last as long as
// the storage that made them; a process that dies leaves the directory to
// the system's cleaning of temporary files.
#include <memory>
#include <string>

#include "host/storage/status.h"

namespace qor::host::sqlite {

class WorkDirectory {
 public:
  static Status make(std::unique_ptr<WorkDirectory>* directory);
  WorkDirectory(const WorkDirectory&) = delete;
  WorkDirectory& operator=(const WorkDirectory&) = delete;
  ~WorkDirectory();

  const std::string& path() const { return path_; }

 private:
  explicit WorkDirectory(std::string path) : path_(std::move(path)) {}
  std::string path_;
};

}  // namespace qor::host::sqlite
