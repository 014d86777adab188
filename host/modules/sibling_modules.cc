/*
 * Gives the host two module vectors in which an entry that is not offered aborts when called. The
 * notice functions are static and get no instance from their caller, so they reach the notice list
 * through g_current. The constructor sets that pointer last and the destructor clears it, which
 * leaves room for one instance at a time.
 */
#include "host/modules/sibling_modules.h"

#include <cstdio>
#include <cstdlib>

#include "host/kernel/kernel.h"

namespace qor::host {

namespace {

SiblingModules* g_current = nullptr;

// Every entry a sibling does not offer.
[[noreturn]] void unofferedEntry() {
  std::fprintf(stderr, "host: a sibling module's unoffered entry was called\n");
  std::abort();
}

void fill(HostEntry (&vector)[SiblingModules::kVectorSize], HostEntry notice, uintptr_t value) {
  // Every slot gets the aborting default first; the two offered entries then replace theirs.
  for (HostEntry& entry : vector) entry = reinterpret_cast<HostEntry>(&unofferedEntry);
  vector[SiblingModules::kNoticeEntry] = notice;
  vector[SiblingModules::kValueEntry] = reinterpret_cast<HostEntry>(value);
}

}  // namespace

SiblingModules::SiblingModules(Kernel& host) {
  fill(qorpecom_, reinterpret_cast<HostEntry>(&qorpecomNotice), kQorpecomValue);
  fill(qorpebrg_, reinterpret_cast<HostEntry>(&qorpebrgNotice), kQorpebrgValue);
  host.registerModule("QORPECOM", qorpecom_);
  host.registerModule("QORPEBRG", qorpebrg_);
  g_current = this;
}

SiblingModules::~SiblingModules() { g_current = nullptr; }

int32_t SiblingModules::qorpecomNotice(HostEntry value, CallContext* ctx,
                                       ComponentReference* reference) {
  keepNotice(
      {"QORPECOM", reinterpret_cast<uintptr_t>(value), ctx, reinterpret_cast<uintptr_t>(reference)});
  return 0;
}

int32_t SiblingModules::qorpebrgNotice(HostEntry value, CallContext* ctx, uint32_t siblingHandle) {
  keepNotice({"QORPEBRG", reinterpret_cast<uintptr_t>(value), ctx, siblingHandle});
  return 0;
}

void SiblingModules::keepNotice(Notice notice) {
  // Without an instance, or while calls are not recorded, the notice is dropped and its sender
  // still gets 0.
  if (g_current != nullptr && Kernel::current().recordingCalls()) {
    g_current->notices_.push_back(std::move(notice));
  }
}

}  // namespace qor::host
