/*
 * Makes a randomly named directory under the system's temporary directory and hands back the
 * object that owns it, whose destructor deletes the directory again.
 */
#include "host/storage/sqlite/work_directory.h"

#include <filesystem>
#include <random>
#include <system_error>

#include "host/storage/engine_codes.h"
#include "host/storage/sqlite/utf8_paths.h"

namespace qor::host::sqlite {

namespace fs = std::filesystem;

Status WorkDirectory::make(std::unique_ptr<WorkDirectory>* directory) {
  std::error_code error;
  fs::path temporary = fs::temp_directory_path(error);
  if (error) {
    return Status::error(kRawStorageFailed, "no temporary directory for WORK: " + error.message());
  }
  std::random_device random;
  // A taken name costs one of 100 attempts and a new random name is drawn; a real error ends the
  // loop at once.
  for (int attempt = 0; attempt < 100; ++attempt) {
    fs::path candidate = temporary / ("qor-work-" + std::to_string(random()));
    // create_directory is false, without an error, when the name is taken.
    if (fs::create_directory(candidate, error)) {
      directory->reset(new WorkDirectory(utf8Of(candidate)));
      return Status();
    }
    if (error) {
      return Status::error(kRawStorageFailed,
                           utf8Of(candidate) + ": making WORK's directory: " + error.message());
    }
  }
  return Status::error(kRawStorageFailed, "no free name for WORK's directory in " + utf8Of(temporary));
}

WorkDirectory::~WorkDirectory() {
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  fs::remove_all(pathOf(path_), ignored);
}

}  // namespace qor::host::sqlite
