/*
 * Tracks loaded formats by address in a set guarded by a mutex. The constructor makes the new set
 * the one current() returns, and the destructor clears that pointer again.
 */
#include "host/formats/loaded_formats.h"

#include <cstdio>
#include <cstdlib>

namespace qor::host {

namespace {

LoadedFormats* g_current = nullptr;

}  // namespace

LoadedFormats::LoadedFormats() { g_current = this; }

LoadedFormats::~LoadedFormats() { g_current = nullptr; }

LoadedFormats& LoadedFormats::current() {
  if (g_current == nullptr) {
    std::fprintf(stderr, "host: no format set is alive\n");
    std::abort();
  }
  return *g_current;
}

void LoadedFormats::add(const LoadedFormat* format) {
  std::lock_guard<std::mutex> hold(mutex_);
  formats_.insert(format);
}

bool LoadedFormats::remove(const LoadedFormat* format) {
  std::lock_guard<std::mutex> hold(mutex_);
  return formats_.erase(format) != 0;
}

bool LoadedFormats::holds(const LoadedFormat* format, int32_t use) const {
  if (format == nullptr) return false;
  std::lock_guard<std::mutex> hold(mutex_);
  // Membership is tested first, so a pointer outside the set is not dereferenced to read its use.
  return formats_.count(format) != 0 && format->use == use;
}

int64_t LoadedFormats::count() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return static_cast<int64_t>(formats_.size());
}

}  // namespace qor::host
