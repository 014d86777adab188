#pragma once
// The host's component references: made for a new component by the object
// service createComponentReference and freed by destroyComponentReference.
//
// A reference made here is one block of the host's "references" pool: eye
// "CREF", count 1 (the caller's), a ReferenceLock that admits the module's
// fast path (status 0, free), the component, its class object, no link
// block and sibling handle 0. The host reclaims the reference's link block
// (storage of the creating context's owner) together with the reference.
// So that a DataSet's first gate call takes its lock without a host call,
// the host puts a lock node on its free list when it makes a reference and
// the list is empty.
#include <cstdint>
#include <set>
#include <vector>

#include "1_host/call_context.h"
#include "1_host/component.h"
#include "1_host/link_block.h"
#include "host/kernel/counted_pool.h"

namespace qor::host {

class Kernel;

class ReferenceStore {
 public:
  explicit ReferenceStore(Kernel& host);
  ~ReferenceStore();
  // The live store (there is at most one, the host's); aborts when there is none.
  static ReferenceStore& current();
  ReferenceStore(const ReferenceStore&) = delete;
  ReferenceStore& operator=(const ReferenceStore&) = delete;

  // The object services. create answers createResult() when it is set, and
  // 0x80000803 when the pool has no storage; destroy frees only references
  // made here (it is also told about other hosts' objects, such as containers).
  int32_t create(Component* component, CallContext* ctx, ComponentReference** out);
  int32_t destroy(CallContext* ctx, ComponentReference* reference);

  // A non-zero result makes create refuse without making anything.
  void setCreateResult(int32_t result) { createResult_ = result; }
  // References made here and not yet destroyed.
  int64_t live() const { return static_cast<int64_t>(made_.size()); }
  bool madeHere(const ComponentReference* reference) const { return made_.count(reference) != 0; }
  HostOwner& owner() { return owner_; }

  // Attaches the host's notifier to the reference's link block; every call
  // of its handler is recorded in notifications().
  void attachNotifier(ComponentReference* reference);
  const std::vector<LinkBlock*>& notifications() const { return notifications_; }

 private:
  static void notify(LinkBlock* block);
  Kernel& host_;
  HostOwner& owner_;
  int32_t createResult_ = 0;
  std::set<const ComponentReference*> made_;
  LinkAttachment notifier_{&ReferenceStore::notify};
  std::vector<LinkBlock*> notifications_;
};

}  // namespace qor::host
