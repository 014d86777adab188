/*
 * Implements the host's kernel vector entries, which install() writes into the slot table for the
 * module to call by number. Each entry reports its call to Kernel::enter() before anything else.
 * The two lock entries share the host block's free list of nodes and the lock's ownerNode:
 * takeLock moves a node from the list to the lock, and releaseLock clears it and puts it back. A
 * thread that finds the lock taken elsewhere waits through the run token until ownerNode is null.
 */
#include "host/kernel/kernel_slots.h"

#include <cstdarg>
#include <cstdio>
#include <string>
#include <type_traits>

#include "1_host/call_context.h"

namespace qor::host {

namespace {

// The preferred cell wins whenever it is set. The fallback is read only when it is null, so one of
// the two must point at a valid cell.
uint32_t callingThread(const HostBlock& block) {
  const uint32_t* cell =
      block.preferredThreadCell ? block.preferredThreadCell : block.fallbackThreadCell;
  return *cell;
}

__attribute__((format(printf, 3, 4))) void trace(uint32_t vector, uint32_t slot, const char* format,
                                                 ...) {
  Kernel& host = Kernel::current();
  host.enter(vector, slot);
  va_list args;
  va_start(args, format);
  // Formatting uses up a va_list, so the measuring pass works on a copy and leaves args intact for
  // the second pass.
  va_list measure;
  va_copy(measure, args);
  int length = std::vsnprintf(nullptr, 0, format, measure);
  va_end(measure);
  std::string line;
  if (length > 0) {
    // vsnprintf also writes a terminator, so the buffer has one extra character that is cut off
    // afterwards: "abc" measures 3, is written into 4 and ends as 3. With a length of zero or
    // below, an empty line is recorded.
    line.resize(static_cast<size_t>(length) + 1);
    std::vsnprintf(line.data(), line.size(), format, args);
    line.resize(static_cast<size_t>(length));
  }
  va_end(args);
  host.addTraceLine(std::move(line));
}

LockNode* newLockNode(uint32_t vector, uint32_t slot) {
  Kernel& host = Kernel::current();
  if (host.enter(vector, slot)) return nullptr;
  return host.newLockNode();
}

int32_t findModuleVector(uint32_t vector, uint32_t slot, ModuleRegistry* registry,
                         const HostEntry** out, int32_t, int32_t, const char* name,
                         int32_t length) {
  Kernel& host = Kernel::current();
  if (auto code = host.enter(vector, slot)) return *code;
  // The name is taken by length and needs no terminator. A length of zero or less is recorded as
  // an empty name and answered as not found without a search, leaving *out untouched.
  std::string wanted = length > 0 ? std::string(name, static_cast<size_t>(length)) : std::string();
  host.recordModuleLookup(registry, wanted);
  const HostEntry* found = length > 0 ? host.findModule(wanted) : nullptr;
  if (found == nullptr) return kHostModuleNotFound;
  *out = found;
  return 0;
}

int32_t convertCharacters(uint32_t vector, uint32_t slot, const char* source, int32_t count,
                          char* out) {
  Kernel& host = Kernel::current();
  if (auto code = host.enter(vector, slot)) return *code;
  // Exactly count characters are written and no terminator is added; a count of zero or less
  // writes nothing and still succeeds.
  for (int32_t i = 0; i < count; ++i) out[i] = host.convertCharacter(source[i]);
  return 0;
}

// The type the module calls a vector slot with: both numbers, then its arguments.
template <typename Result, typename... Args>
using VectorEntry = Result (*)(uint32_t, uint32_t, Args...);

// Entry is named explicitly, so an entry whose signature drifts from the
// typed call does not compile.
template <typename Entry>
void put(Kernel& host, uint32_t slot, std::type_identity_t<Entry> entry) {
  // The table keeps one pointer type for all signatures, so a caller must cast back to exactly
  // Entry before calling.
  host.setSlot(kKernelVector, slot, reinterpret_cast<HostEntry>(entry));
}

}  // namespace

int32_t KernelSlots::threadRecord(uint32_t vector, uint32_t slot, uint32_t, ThreadRecord* out) {
  Kernel& host = Kernel::current();
  if (auto code = host.enter(vector, slot)) return *code;
  // A configured nonzero result is returned before *out is touched.
  if (host.threadRecordResult_ != 0) return host.threadRecordResult_;
  out->identifier = host.threadRecordIdentifier_;
  // The record borrows the host's buffer, so the pointer holds only as long as threadRecordBytes_
  // is neither resized nor destroyed.
  out->bytes = host.threadRecordBytes_.data();
  out->length = static_cast<int32_t>(host.threadRecordBytes_.size());
  return 0;
}

// Free: claim a node as the module's fast path would. Held by the calling
// thread: one level deeper (the node's `held` counts the levels).
int32_t KernelSlots::takeLock(uint32_t vector, uint32_t slot, ReferenceLock* lock, int32_t) {
  Kernel& host = Kernel::current();
  if (auto code = host.enter(vector, slot)) return *code;
  HostBlock& block = *host.hostBlock();
  uint32_t thread = callingThread(block);
  if (lock->ownerNode != nullptr && lock->ownerNode->ownerThread != thread) {
    if (!host.runToken_.heldByCaller()) return kHostLockHeldElsewhere;
    // Each holder's node is marked, so that its release comes here and not
    // through the module's fast path.
    ++host.lockWaiters_;
    // The check runs with the token held, so no other token holder can change the lock meanwhile.
    // The owner may be a different node at each check, so the mark is set again every time. On
    // return the lock is free and the token is held, so no other token holder can claim it first.
    host.runToken_.waitUntil([&] {
      if (lock->ownerNode == nullptr) return true;
      lock->ownerNode->waitField = 1;
      return false;
    });
    --host.lockWaiters_;
  }
  // After a wait the owner is null, so this branch serves only re-entry by the calling thread: a
  // second take raises held from 1 to 2, and two releases are then needed.
  if (LockNode* owner = lock->ownerNode) {
    ++owner->held;
    return kLockHeldRecursive;
  }
  LockNode* node = block.lockNodeFreeList;
  if (node != nullptr) {
    block.lockNodeFreeList = node->next;
  } else {
    node = host.newLockNode();
  }
  node->next = nullptr;
  node->self = node;
  node->ownerThread = thread;
  node->lock = lock;
  node->waitField = 0;
  node->state = 2;
  node->held = 1;
  lock->ownerNode = node;
  // The lock is taken at this point whatever its status says; the caller gets that status instead
  // of a plain 0.
  return lock->status;
}

// Undoes one level; the last one gives the node back to the free list (a
// waiting thread sees the lock free when it next holds the run token).
int32_t KernelSlots::releaseLock(uint32_t vector, uint32_t slot, ReferenceLock* lock) {
  Kernel& host = Kernel::current();
  if (auto code = host.enter(vector, slot)) return *code;
  HostBlock& block = *host.hostBlock();
  LockNode* node = lock->ownerNode;
  if (node == nullptr || node->ownerThread != callingThread(block)) return kHostLockNotHeld;
  if (node->held > 1) {
    --node->held;
    return 0;
  }
  node->held = 0;
  node->state = 2;
  node->self = nullptr;
  node->lock = nullptr;
  node->ownerThread = 0;
  node->waitField = 0;
  node->next = block.lockNodeFreeList;
  block.lockNodeFreeList = node;
  // This is the change that the waiting check in takeLock looks for.
  lock->ownerNode = nullptr;
  return 0;
}

void KernelSlots::install(Kernel& host) {
  // The trace entry takes variable arguments, so it has its own type instead of a VectorEntry.
  put<kernel::TraceEntry>(host, kKernelTrace, &trace);
  put<VectorEntry<LockNode*>>(host, kKernelNewLockNode, &newLockNode);
  put<VectorEntry<int32_t, ReferenceLock*, int32_t>>(host, kKernelTakeLock, &takeLock);
  put<VectorEntry<int32_t, ReferenceLock*>>(host, kKernelReleaseLock, &releaseLock);
  put<VectorEntry<int32_t, ModuleRegistry*, const HostEntry**, int32_t, int32_t, const char*,
                  int32_t>>(host, kKernelFindModuleVector, &findModuleVector);
  put<VectorEntry<int32_t, uint32_t, ThreadRecord*>>(host, kKernelThreadRecord, &threadRecord);
  put<VectorEntry<int32_t, const char*, int32_t, char*>>(host, kKernelCharacterConversion,
                                                         &convertCharacters);
}

}  // namespace qor::host
