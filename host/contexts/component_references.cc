/*
 * Makes and frees the host's component references and logs the link blocks its notifier is called
 * with. The constructor publishes the store through g_current, which is how static code such as
 * notify reaches the members. create enters each block in made_ and destroy frees only what it
 * finds there, so that set decides ownership.
 */
#include "host/contexts/component_references.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/kernel/kernel.h"

namespace qor::host {

namespace {

ReferenceStore* g_current = nullptr;

}  // namespace

ReferenceStore::ReferenceStore(Kernel& host)
    : host_(host), owner_(host.makeOwner("references")) {
  g_current = this;
}

ReferenceStore::~ReferenceStore() { g_current = nullptr; }

ReferenceStore& ReferenceStore::current() {
  if (g_current == nullptr) {
    std::fprintf(stderr, "host: no reference store is alive\n");
    std::abort();
  }
  return *g_current;
}

int32_t ReferenceStore::create(Component* component, CallContext*, ComponentReference** out) {
  if (createResult_ != 0) return createResult_;
  auto* reference = static_cast<ComponentReference*>(
      owner_.pool().allocate(sizeof(ComponentReference), kPoolPlain));
  // Nothing has been linked or recorded yet, so a refusal leaves the component and *out as they
  // were.
  if (reference == nullptr) return raw(kResultNoStorage);
  std::memset(reference, 0, sizeof(ComponentReference));
  std::memcpy(reference->eye, "CREF", 4);
  reference->referenceCount = 1;
  reference->lock.eye = kFastLockEye;
  reference->lock.status = 0;
  reference->lock.ownerNode = nullptr;
  reference->component = component;
  reference->pClassObject = component->classObject;
  component->reference = reference;
  made_.insert(reference);
  HostBlock* block = host_.hostBlock();
  if (block->lockNodeFreeList == nullptr) block->lockNodeFreeList = host_.newLockNode();
  *out = reference;
  return 0;
}

int32_t ReferenceStore::destroy(CallContext*, ComponentReference* reference) {
  // Erasing doubles as the ownership test: an unknown pointer, or one already destroyed, erases
  // nothing and returns 0 without being dereferenced.
  if (made_.erase(reference) == 0) return 0;
  if (LinkBlock* link = reference->linkBlock) {
    // The link block may belong to another owner's pool, so its pool is looked up by address.
    if (CountedPool* pool = host_.poolHolding(link)) {
      pool->release(link, sizeof(LinkBlock), kReleasePlain);
    }
  }
  owner_.pool().release(reference, sizeof(ComponentReference), kReleasePlain);
  return 0;
}

void ReferenceStore::attachNotifier(ComponentReference* reference) {
  reference->linkBlock->attachment = &notifier_;
}

void ReferenceStore::notify(LinkBlock* block) {
  Kernel& host = Kernel::current();
  if (host.recordingCalls()) current().notifications_.push_back(block);
}

}  // namespace qor::host
