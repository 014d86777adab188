/*
 * Builds and takes apart the pool blocks behind texts and arrays. A creator asks a pool for one
 * cleared block and fills in the bookkeeping around the payload; the poolOf functions later decide
 * whether a bare pointer belongs to such a block. Call those first: the length, header and delete
 * functions rely on their argument and do not test it. A text's length follows from its block
 * size, an array's from its record and header.
 */
#include "host/contexts/context_storage.h"

#include <cstdio>
#include <cstring>

namespace qor::host {

namespace {

constexpr uint32_t kArrayMagic = 0x59525241;  // "ARRY"

constexpr size_t kRecordOffset = sizeof(ArrayHeader);
// Guard bytes between the record and the elements: the pool's own guard
// before the block lies before the header, so a write just before the
// elements would land in the record unseen.
constexpr size_t kGuardOffset = (kRecordOffset + sizeof(ContextArray) + 7) / 8 * 8;
constexpr size_t kGuardSize = 8;
// Both terms are multiples of 8, so the elements stay 8-aligned within the block; a record ending
// at byte 41 would put the guard at 48 and the elements at 56.
constexpr size_t kElementOffset = kGuardOffset + kGuardSize;
constexpr unsigned char kGuardByte = 0xA9;

uint8_t* blockOfArray(const ContextArray* array) {
  return reinterpret_cast<uint8_t*>(const_cast<ContextArray*>(array)) - kRecordOffset;
}

}  // namespace

int32_t elementSize(ElementKind kind) {
  switch (kind) {
    case ElementKind::kByte:
      return 1;
    case ElementKind::kShort:
      return 2;
    case ElementKind::kInt:
      return 4;
    case ElementKind::kDouble:
      return 8;
    case ElementKind::kText:
      return static_cast<int32_t>(sizeof(char*));
  }
  return 1;
}

const char* kindName(ElementKind kind) {
  switch (kind) {
    case ElementKind::kByte:
      return "byte";
    case ElementKind::kShort:
      return "short";
    case ElementKind::kInt:
      return "int";
    case ElementKind::kDouble:
      return "double";
    case ElementKind::kText:
      return "text";
  }
  return "?";
}

CountedPool& currentPool(CallContext* ctx) { return *CountedPool::from(ctx->memoryOwner->pool); }

char* newText(CountedPool& pool, int32_t n, const char* keep, int32_t keepCount) {
  // INT32_MAX is refused because n + 1 would overflow.
  if (n < 0 || n == INT32_MAX) return nullptr;
  auto* text = static_cast<char*>(pool.allocate(n + 1, kPoolCleared));
  if (text == nullptr) return nullptr;
  std::memset(text, kUnwrittenTextByte, static_cast<size_t>(n));
  // A keepCount of zero or less lets keep be null; a larger one must not exceed n.
  if (keepCount > 0) std::memcpy(text, keep, static_cast<size_t>(keepCount));
  text[n] = '\0';
  return text;
}

CountedPool* poolOfText(Kernel& host, const char* text) {
  return text != nullptr ? host.poolHolding(text) : nullptr;
}

int32_t textLength(const CountedPool& pool, const char* text) {
  // No search for a zero byte: a 6-byte block is a text of 5 even with zeros inside.
  int32_t size = pool.blockSize(text);
  return size > 0 ? size - 1 : 0;
}

void deleteText(CountedPool& pool, char* text) {
  // The text may sit in a block that was not made cleared, so the mode is read from the block,
  // before the release ends it.
  bool cleared = (pool.blockFlags(text) & kReleaseCleared) != 0;
  pool.release(text, pool.blockSize(text), cleared ? kReleaseCleared : kReleasePlain);
}

ContextArray* newArray(CountedPool& pool, ElementKind kind, bool matrix, int32_t first,
                       int32_t second, bool columnMajor) {
  if (first < 0 || second < 0) return nullptr;
  int64_t count = static_cast<int64_t>(first) * (matrix ? second : 1);
  int64_t bytes = static_cast<int64_t>(kElementOffset) + count * elementSize(kind);
  if (bytes > INT32_MAX) return nullptr;
  auto* block = static_cast<uint8_t*>(pool.allocate(static_cast<int32_t>(bytes), kPoolCleared));
  if (block == nullptr) return nullptr;
  auto* header = reinterpret_cast<ArrayHeader*>(block);
  header->magic = kArrayMagic;
  header->kind = kind;
  header->matrix = matrix ? 1 : 0;
  auto* array = reinterpret_cast<ContextArray*>(block + kRecordOffset);
  std::memset(block + kGuardOffset, kGuardByte, kGuardSize);
  array->data = block + kElementOffset;
  array->layoutFlags = (matrix && columnMajor) ? kColumnMajor : 0;
  array->firstExtent = first;
  array->secondExtent = matrix ? second : 0;
  return array;
}

CountedPool* poolOfArray(Kernel& host, const ContextArray* array) {
  if (array == nullptr) return nullptr;
  uint8_t* block = blockOfArray(array);
  // So far only an address was computed; the header may be read once a pool holds the block, since
  // the pointer can be anything.
  CountedPool* pool = host.poolHolding(block);
  // A small block (a text) right before the pointer cannot hold a header.
  if (pool == nullptr || pool->blockSize(block) < static_cast<int32_t>(kElementOffset)) {
    return nullptr;
  }
  return reinterpret_cast<ArrayHeader*>(block)->magic == kArrayMagic ? pool : nullptr;
}

const ArrayHeader& headerOf(const ContextArray* array) {
  return *reinterpret_cast<const ArrayHeader*>(blockOfArray(array));
}

int32_t elementTotal(const ContextArray* array) {
  // A one-dimensional array stores 0 as its second extent, so the header's flag decides: 3 x 4
  // gives 12, a plain array of 5 gives 5.
  return headerOf(array).matrix ? array->firstExtent * array->secondExtent : array->firstExtent;
}

void deleteArrayBlock(CountedPool& pool, ContextArray* array) {
  uint8_t* block = blockOfArray(array);
  // Must run before the release; damage is recorded once and the block is released all the same.
  for (size_t i = 0; i < kGuardSize; ++i) {
    if (block[kGuardOffset + i] != kGuardByte) {
      char line[128];
      std::snprintf(line, sizeof line,
                    "array %p (%s): bytes before its first element were written",
                    static_cast<void*>(array), kindName(headerOf(array).kind));
      pool.recordMisuse(line);
      break;
    }
  }
  // A stale pointer to this memory then fails the magic test in poolOfArray.
  reinterpret_cast<ArrayHeader*>(block)->magic = 0;
  pool.release(block, kReleaseAnySize, kReleaseCleared);
}

}  // namespace qor::host
