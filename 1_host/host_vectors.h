#pragma once
// The host block and the numbered service vectors through which the module
// reaches every host service, with the typed calls of the kernel vector.
#include <cstdint>

#include "1_host/layout_check.h"

namespace qor {

// One slot of a host vector. Every entry is called with the vector and slot
// numbers first, then the caller's arguments unchanged.
using HostEntry = void (*)();

struct LockNode;
struct ReferenceLock;
struct ModuleRegistry;
struct HostDispatcher;
struct HostWorkItem;

// Host record whose 8 bytes at offset 368 hold the standard missing value.
struct StandardValues {
  uint8_t hostArea[368];
  double standardMissingValue;
};
QOR_CHECK_OFFSET(StandardValues, standardMissingValue, 368);

// Host trace settings; the module reads only the switch byte.
struct TraceSettings {
  uint8_t hostArea[4];
  uint8_t traceSwitch;
  uint8_t hostTail[3];
};
QOR_CHECK_SIZE(TraceSettings, 8);

// The block the host hands to mcn_main. Host words lie between the fields the
// module uses; their positions are the host's.
struct HostBlock {
  uint32_t hostWords0[2];
  const HostEntry* const* vectorList;       // indexed by vector number
  uint8_t* useFlags;                        // one byte per vector number
  uint32_t hostWords16[3];
  const uint32_t* fallbackThreadCell;       // used when the preferred cell is null
  uint32_t hostWord32;
  const StandardValues* standardValues;
  const TraceSettings* traceSettings;
  uint32_t hostWord44;
  const uint32_t* preferredThreadCell;
  LockNode* lockNodeFreeList;
  uint32_t hostWords56[2];
};
QOR_CHECK_SIZE(HostBlock, 64);
QOR_CHECK_OFFSET(HostBlock, vectorList, 8);
QOR_CHECK_OFFSET(HostBlock, useFlags, 12);
QOR_CHECK_OFFSET(HostBlock, fallbackThreadCell, 28);
QOR_CHECK_OFFSET(HostBlock, standardValues, 36);
QOR_CHECK_OFFSET(HostBlock, traceSettings, 40);
QOR_CHECK_OFFSET(HostBlock, preferredThreadCell, 48);
QOR_CHECK_OFFSET(HostBlock, lockNodeFreeList, 52);

// Vector numbers the module calls.
enum HostVectorNumber : uint32_t {
  kKernelVector = 0,
  kFormatServiceVector = 30,
  kColumnServiceVector = 39,
  kEngineVector = 203,
  kRecordServiceVector = 205,
};

// Kernel slots the module calls.
enum KernelSlot : uint32_t {
  kKernelTrace = 3,
  kKernelAwaitWork = 167,
  kKernelSubmitWork = 176,
  kKernelFindModuleVector = 181,
  kKernelNewLockNode = 148,
  kKernelReleaseLock = 195,
  kKernelTakeLock = 196,
  kKernelCharacterConversion = 284,
  kKernelThreadRecord = 349,
};

// The host block kept from binding on; null before.
HostBlock* boundHostBlock();
void bindHostBlock(HostBlock* host);

// Marks a vector used. Client threads call into the host at the same time,
// so the flag is set with an atomic store.
inline void markVectorUsed(HostBlock* host, uint32_t vector) {
  __atomic_store_n(&host->useFlags[vector], uint8_t{1}, __ATOMIC_RELAXED);
}

// Calls slot `slot` of vector `vector`: marks the vector used, then enters the
// slot with both numbers ahead of the arguments.
template <typename Result, typename... Args>
inline Result callHost(uint32_t vector, uint32_t slot, Args... args) {
  HostBlock* host = boundHostBlock();
  markVectorUsed(host, vector);
  using Entry = Result (*)(uint32_t, uint32_t, Args...);
  return reinterpret_cast<Entry>(host->vectorList[vector][slot])(vector, slot, args...);
}

// What slot 349 gives for a thread: an identifier word and a byte string.
struct ThreadRecord {
  uint32_t identifier;
  const uint8_t* bytes;
  int32_t length;
};

namespace kernel {

using TraceEntry = void (*)(uint32_t, uint32_t, const char*, ...);

// Writes one trace line (printf-style format and values).
template <typename... Args>
inline void trace(const char* format, Args... args) {
  HostBlock* host = boundHostBlock();
  markVectorUsed(host, kKernelVector);
  reinterpret_cast<TraceEntry>(host->vectorList[kKernelVector][kKernelTrace])(
      kKernelVector, kKernelTrace, format, args...);
}

// A fresh lock node whose link continues the host's free list.
inline LockNode* newLockNode() { return callHost<LockNode*>(kKernelVector, kKernelNewLockNode); }

// 0 or 12304: the lock is held; anything else: not obtained.
inline int32_t takeLock(ReferenceLock* lock) {
  return callHost<int32_t>(kKernelVector, kKernelTakeLock, lock, int32_t{3});
}

inline int32_t releaseLock(ReferenceLock* lock) {
  return callHost<int32_t>(kKernelVector, kKernelReleaseLock, lock);
}

// 0: *vectorOut is the vector of the module registered under the 8-character name.
inline int32_t findModuleVector(ModuleRegistry* registry, const HostEntry** vectorOut,
                                const char name[8]) {
  return callHost<int32_t>(kKernelVector, kKernelFindModuleVector, registry, vectorOut,
                           int32_t{1}, int32_t{12}, name, int32_t{8});
}

// 0: *out describes the thread.
inline int32_t threadRecord(uint32_t threadId, ThreadRecord* out) {
  return callHost<int32_t>(kKernelVector, kKernelThreadRecord, threadId, out);
}

// Hands a client call's work item to the host's dispatcher. The slot
// answers nothing: a host refuses an item by setting its failure word.
inline void submitWork(HostDispatcher* dispatcher, HostWorkItem* item) {
  // Called as the host declares its slots (a 32-bit answer), which is read
  // as nothing.
  static_cast<void>(callHost<int32_t>(kKernelVector, kKernelSubmitWork, dispatcher, item));
}

// Returns when the host has run the caller's submitted item or given up on
// it; the slot answers nothing.
inline void awaitWork(void* completionCell) {
  static_cast<void>(callHost<int32_t>(kKernelVector, kKernelAwaitWork, completionCell, int32_t{0}));
}

// Converts count characters of source into out with the host's character mapping.
inline int32_t convertCharacters(const char* source, int32_t count, char* out) {
  return callHost<int32_t>(kKernelVector, kKernelCharacterConversion, source, count, out);
}

}  // namespace kernel

// The identity of the running thread, read afresh from the host's cells (a
// caller that has the host block at hand passes it).
inline uint32_t currentThreadId(const HostBlock* host = boundHostBlock()) {
  const uint32_t* cell = host->preferredThreadCell ? host->preferredThreadCell
                                                   : host->fallbackThreadCell;
  return *cell;
}

}  // namespace qor
