#pragma once
// The sibling host modules QORPECOM and QORPEBRG, registered in the host's
// module registry. Each one's vector has its notice function at the 11th
// entry and a value of its own at the 23rd; every notice is recorded.
#include <cstdint>
#include <string>
#include <vector>

#include "1_host/call_context.h"
#include "1_host/component.h"

namespace qor::host {

class Kernel;

class SiblingModules {
 public:
  static constexpr int kVectorSize = 23;
  static constexpr int kNoticeEntry = 10;
  static constexpr int kValueEntry = 22;
  // The 23rd entries of the two vectors.
  static constexpr uintptr_t kQorpecomValue = 0x5EC0C0;
  static constexpr uintptr_t kQorpebrgValue = 0x5EB4B4;

  // Registers both modules with the host.
  explicit SiblingModules(Kernel& host);
  ~SiblingModules();
  SiblingModules(const SiblingModules&) = delete;
  SiblingModules& operator=(const SiblingModules&) = delete;

  // One notice: the module, the value it was called with, the context, and
  // what it was told about (a component reference, or a sibling handle).
  struct Notice {
    std::string module;
    uintptr_t value;
    CallContext* ctx;
    uintptr_t subject;
  };
  const std::vector<Notice>& notices() const { return notices_; }
  void clear() { notices_.clear(); }

 private:
  static int32_t qorpecomNotice(HostEntry value, CallContext* ctx, ComponentReference* reference);
  static int32_t qorpebrgNotice(HostEntry value, CallContext* ctx, uint32_t siblingHandle);
  HostEntry qorpecom_[kVectorSize];
  HostEntry qorpebrg_[kVectorSize];
  // Adds a notice while the host records calls.
  static void keepNotice(Notice notice);
  std::vector<Notice> notices_;
};

}  // namespace qor::host
