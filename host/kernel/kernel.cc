/*
 * Keeps the state behind the one live host: the block and vector list the module reads, the slot
 * tables, the memory owners and the module registry. Construction claims the current-host pointer
 * and aborts if another kernel still holds it, so a kernel must end before the next is made. While
 * a watching bit is set, enter() leads to enterWatched(), which can yield the run token, log the
 * call and answer a planned failure code. Memory figures are gathered by walking the owners, whose
 * pools share one allocation plan.
 */
#include "host/kernel/kernel.h"

#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/kernel/kernel_slots.h"
#include "host/kernel/unassigned_entries.h"

namespace qor::host {

namespace {

Kernel* g_current = nullptr;

[[noreturn]] void hostFailure(const char* message) {
  std::fprintf(stderr, "host: %s\n", message);
  std::abort();
}

// Cuts or blank-pads to exactly 8 characters, so names that agree in their first 8 are one key,
// and "ABC" equals "ABC" with trailing blanks.
std::string moduleKey(const std::string& name) {
  std::string key = name.substr(0, 8);
  key.resize(8, ' ');
  return key;
}

}  // namespace

double hostDotMissingValue() {
  // Little-endian: bytes 6-7 in the top 16 bits, byte 5 below them.
  return std::bit_cast<double>(uint64_t{0xFFFFD10000000000});
}

Kernel::Kernel() : vectorList_(kVectorCount, nullptr), vectors_(kVectorCount) {
  if (g_current != nullptr) hostFailure("two hosts alive at once");
  for (int c = 0; c < 256; ++c) characterMap_[c] = static_cast<char>(c);
  standardValues_.standardMissingValue = hostDotMissingValue();
  // The block points into this object's own members, so the kernel must stay at one address.
  // vectorList_ already has its full size and setSlot() only overwrites elements, which keeps
  // data() valid.
  block_.vectorList = vectorList_.data();
  block_.useFlags = useFlags_;
  block_.fallbackThreadCell = &threadCell_;
  block_.preferredThreadCell = nullptr;
  block_.standardValues = &standardValues_;
  block_.traceSettings = &traceSettings_;
  block_.lockNodeFreeList = nullptr;
  g_current = this;
  callOwner_ = &makeOwner("call");
  KernelSlots::install(*this);
}

Kernel::~Kernel() {
  g_current = nullptr;
}

Kernel& Kernel::current() {
  if (g_current == nullptr) hostFailure("no host is alive");
  return *g_current;
}

bool Kernel::hasCurrent() { return g_current != nullptr; }

void Kernel::setSlot(uint32_t vector, uint32_t slot, HostEntry entry) {
  if (vector >= kVectorCount || slot >= kSlotsPerVector) hostFailure("setSlot out of range");
  std::unique_ptr<HostEntry[]>& table = vectors_[vector];
  // A vector gets its table at its first setSlot(); until then its list entry is null. Each slot
  // is filled with its unassigned entry before the table is published, so no slot in it is null.
  if (!table) {
    table = std::make_unique<HostEntry[]>(kSlotsPerVector);
    for (uint32_t s = 0; s < kSlotsPerVector; ++s) table[s] = unassignedSlotEntry(s);
    vectorList_[vector] = table.get();
  }
  // A null entry puts the unassigned one back.
  table[slot] = entry != nullptr ? entry : unassignedSlotEntry(slot);
}

HostEntry Kernel::slot(uint32_t vector, uint32_t slot) const {
  if (vector >= kVectorCount || slot >= kSlotsPerVector || !vectors_[vector]) return nullptr;
  return vectors_[vector][slot];
}

std::optional<int32_t> Kernel::enterWatched(uint32_t vector, uint32_t slot) {
  uint32_t watching = watching_.load(std::memory_order_relaxed);
  // Yield before taking enterMutex_: the threads that run now enter slots too.
  if ((watching & kWatchYields) && vector == yieldingVector_.load(std::memory_order_relaxed) &&
      runToken_.heldByCaller()) {
    runToken_.yieldToOthers();
  }
  std::lock_guard<std::mutex> lock(enterMutex_);
  // Read again, since the bits may have changed during the yield or the wait for the mutex.
  watching = watching_.load(std::memory_order_relaxed);
  if (watching & kWatchCalls) calls_.record(vector, slot);
  if (watching & kWatchSlotFailures) return slotFailures_.next(vector, slot);
  return std::nullopt;
}

void Kernel::yieldAtCallsOf(std::optional<uint32_t> vector) {
  if (vector) {
    yieldingVector_.store(*vector);
    watching_.fetch_or(kWatchYields);
  } else {
    watching_.fetch_and(~kWatchYields);
  }
}

void Kernel::recordCalls(bool on) {
  if (on) watching_.fetch_or(kWatchCalls);
  else watching_.fetch_and(~kWatchCalls);
}

void Kernel::clearUseFlags() { std::memset(useFlags_, 0, sizeof useFlags_); }

HostOwner& Kernel::makeOwner(const std::string& name) {
  // Owners are held by pointer, so the returned reference and callOwner_ stay valid when the
  // vector grows.
  owners_.push_back(std::make_unique<HostOwner>(name, &allocationPlan_));
  return *owners_.back();
}

int64_t Kernel::sumOverPools(int64_t (CountedPool::*counter)() const) const {
  int64_t total = 0;
  for (const auto& owner : owners_) total += (owner->pool().*counter)();
  return total;
}

int64_t Kernel::liveBlocks() const { return sumOverPools(&CountedPool::liveBlocks); }
int64_t Kernel::liveBytes() const { return sumOverPools(&CountedPool::liveBytes); }
// Owners may peak at different moments: peaks of 100 and 50 give 150 even if those bytes were
// never live together.
int64_t Kernel::peakBytes() const { return sumOverPools(&CountedPool::peakBytes); }
int64_t Kernel::heldBytes() const { return sumOverPools(&CountedPool::heldBytes); }

void Kernel::resetPeaks() {
  for (const auto& owner : owners_) owner->pool().resetPeak();
}

std::string Kernel::describeLiveBlocks() const {
  std::string text;
  for (const auto& owner : owners_) text += owner->pool().describeLiveBlocks();
  return text;
}

std::vector<std::string> Kernel::poolMisuse() const {
  std::vector<std::string> lines;
  for (const auto& owner : owners_) {
    // Blocks still live are checked now: a write past one shows before it is released.
    owner->pool().checkGuards();
    const auto& misuse = owner->pool().misuse();
    lines.insert(lines.end(), misuse.begin(), misuse.end());
  }
  return lines;
}

void Kernel::clearPoolMisuse() {
  for (const auto& owner : owners_) owner->pool().clearMisuse();
}

CountedPool* Kernel::poolHolding(const void* block) {
  // The block's header names its pool; it counts only when the pool is one of ours.
  CountedPool* holder = CountedPool::holderOf(block);
  if (holder == nullptr) return nullptr;
  for (const auto& owner : owners_) {
    if (&owner->pool() == holder) return holder;
  }
  return nullptr;
}

void Kernel::usePreferredThreadCell(bool use) {
  block_.preferredThreadCell = use ? &threadCell_ : nullptr;
}

void Kernel::setThreadRecord(uint32_t identifier, std::vector<uint8_t> bytes) {
  threadRecordIdentifier_ = identifier;
  threadRecordBytes_ = std::move(bytes);
}

// A plain char may be negative; the cast turns -1 into index 255.
char Kernel::convertCharacter(char c) const { return characterMap_[static_cast<uint8_t>(c)]; }

void Kernel::registerModule(const std::string& name, const HostEntry* vector) {
  // Keeps the pointer, not a copy, so the vector must outlive its registration. Registering the
  // same key again replaces it.
  modules_[moduleKey(name)] = vector;
}

void Kernel::unregisterModule(const std::string& name) { modules_.erase(moduleKey(name)); }

const HostEntry* Kernel::findModule(const std::string& name) const {
  auto found = modules_.find(moduleKey(name));
  return found == modules_.end() ? nullptr : found->second;
}

int64_t Kernel::freeLockNodes() const {
  int64_t count = 0;
  for (const LockNode* node = block_.lockNodeFreeList; node != nullptr; node = node->next) ++count;
  return count;
}

LockNode* Kernel::newLockNode() {
  lockNodes_.push_back(std::make_unique<LockNode>());
  LockNode* node = lockNodes_.back().get();
  // The node points at the free list but does not become its head, so freeLockNodes() does not
  // count it here. lockNodes_ owns it until the kernel ends.
  node->next = block_.lockNodeFreeList;
  return node;
}

}  // namespace qor::host
