#pragma once
// The formats the format service has loaded and not yet released. The engine
// shows a value only with a format found here, so a released or forged
// format pointer in a column description is refused instead of read.
#include <cstdint>
#include <mutex>
#include <set>

#include "host/formats/loaded_format.h"

namespace qor::host {

class LoadedFormats {
 public:
  LoadedFormats();
  ~LoadedFormats();
  LoadedFormats(const LoadedFormats&) = delete;
  LoadedFormats& operator=(const LoadedFormats&) = delete;

  // The host's set (there is at most one); aborts when there is none.
  static LoadedFormats& current();

  void add(const LoadedFormat* format);
  // False when the format was not loaded.
  bool remove(const LoadedFormat* format);
  // The format is loaded for display (kDisplayFormats) or input (kInputFormats).
  bool holds(const LoadedFormat* format, int32_t use) const;
  int64_t count() const;

 private:
  mutable std::mutex mutex_;  // engines of several client threads ask at once
  std::set<const LoadedFormat*> formats_;
};

}  // namespace qor::host
