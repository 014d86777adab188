/*
 * Implements the service entries of a call context, from texts, arrays and blocks to component
 * references, and lays them out in three function tables. Frees and resizes find the pool of an
 * existing text or array from its pointer, while new storage comes from the context's current
 * pool, so a resize can move a value between pools. Thin templates fix the element kind and hand
 * over to the shared shaped routines. Misuse is recorded with the host and answered with
 * kHostServiceMisuse. While the host records calls, some entries also log their arguments in the
 * HostContext.
 */
#include "host/contexts/context_services.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <type_traits>

#include "host/contexts/component_references.h"
#include "host/contexts/context_storage.h"
#include "host/contexts/host_context.h"
#include "host/kernel/unassigned_entries.h"

namespace qor::host {

namespace {

// Each size is the number of the table's last entry plus one. An entry numbered above it needs a
// new bound here, because put does not check its index.
constexpr size_t kCallServiceCount = kGetObjectInterface + 1;
constexpr size_t kErrorServiceCount = kRaiseStatus + 1;
constexpr size_t kObjectServiceCount = kDestroyInterfaceLink + 1;

std::string pointerText(const void* pointer) {
  char text[32];
  std::snprintf(text, sizeof text, "%p", pointer);
  return text;
}

}  // namespace

// Service entries; a friend of HostContext for its records.
struct ContextServices {
  static Kernel& host(CallContext* ctx) { return hostContextOf(ctx).host_; }
  // Gates only the logs kept in the HostContext; misuse is recorded whether or not calls are.
  static bool keepsRecords(CallContext* ctx) { return host(ctx).recordingCalls(); }

  // Returns the misuse code so that an entry can record and refuse in one statement. checkedArray
  // has a pointer to return instead, so it drops the code and its callers answer
  // kHostServiceMisuse on null.
  static int32_t misuse(CallContext* ctx, const std::string& line) {
    host(ctx).recordServiceMisuse(line);
    return kHostServiceMisuse;
  }

  // Texts -------------------------------------------------------------------

  static int32_t allocateText(CallContext* ctx, int32_t n, char** out) {
    // Zero passes this check, so a request for an empty text still goes to the pool.
    if (n < 0) return misuse(ctx, "allocateText of negative length " + std::to_string(n));
    char* text = newText(currentPool(ctx), n, nullptr, 0);
    if (text == nullptr) return raw(kResultNoStorage);
    *out = text;
    return 0;
  }

  static int32_t freeText(CallContext* ctx, char* text) {
    if (text == nullptr) return 0;
    // The owning pool is found from the text itself, since the context's current pool need not be
    // the one it was allocated from.
    CountedPool* pool = poolOfText(host(ctx), text);
    if (pool == nullptr) return misuse(ctx, "freeText of " + pointerText(text) + ", not a text");
    deleteText(*pool, text);
    return 0;
  }

  // Makes the new text before giving up the old one, so on misuse or lack of storage *text still
  // names the old, intact text. A null *text is accepted and acts as a plain allocation.
  static int32_t resizeText(CallContext* ctx, int32_t n, char** text) {
    if (n < 0) return misuse(ctx, "resizeText to negative length " + std::to_string(n));
    char* old = *text;
    CountedPool* oldPool = nullptr;
    if (old != nullptr) {
      oldPool = poolOfText(host(ctx), old);
      if (oldPool == nullptr)
        return misuse(ctx, "resizeText of " + pointerText(old) + ", not a text");
    }
    // Only the part that fits both lengths is carried over: a text of length 10 keeps 4 when
    // resized to 4, and keeps all 10 when resized to 15. oldPool is read only when there is an old
    // text, which is when it was set.
    int32_t keep = old != nullptr ? std::min(n, textLength(*oldPool, old)) : 0;
    char* made = newText(currentPool(ctx), n, old, keep);
    if (made == nullptr) return raw(kResultNoStorage);
    if (old != nullptr) deleteText(*oldPool, old);
    *text = made;
    return 0;
  }

  // Arrays ------------------------------------------------------------------

  // Frees the texts of elements not kept: those at or past keepCount (1-D) or
  // outside keepRows x keepColumns (matrix). Null elements are skipped.
  static void dropTexts(CallContext* ctx, const ContextArray* array, int32_t keepRows,
                        int32_t keepColumns) {
    bool matrix = headerOf(array).matrix != 0;
    int32_t rows = array->firstExtent;
    // A 1-D array is walked as a single column, so a caller that wants to keep elements must pass
    // a keepColumns of at least 1. Passing 0, 0 drops every text.
    int32_t columns = matrix ? array->secondExtent : 1;
    char** texts = elements<char*>(array);
    for (int32_t r = 0; r < rows; ++r) {
      for (int32_t c = 0; c < columns; ++c) {
        // For a 3 x 2 matrix with 2 rows and 1 column kept, this skips (0,0) and (1,0) and lets
        // (0,1), (1,1), (2,0) and (2,1) be freed.
        if (r < keepRows && c < keepColumns) continue;
        int32_t at = matrix ? elementIndex(array, r, c) : r;
        if (texts[at] != nullptr) freeText(ctx, texts[at]);
      }
    }
  }

  // Checks that `array` came from the services as the kind and shape the entry handles.
  static CountedPool* checkedArray(CallContext* ctx, const char* entry, ElementKind kind,
                                   bool matrix, const ContextArray* array) {
    // This lookup has to come before headerOf, which reads through the pointer: only an address
    // that a pool recognises may be treated as an array.
    CountedPool* pool = poolOfArray(host(ctx), array);
    if (pool == nullptr) {
      misuse(ctx, std::string(entry) + " of " + pointerText(array) + ", not an array");
      return nullptr;
    }
    const ArrayHeader& header = headerOf(array);
    // Kind and shape must both match, because the callers take the element size and the way of
    // indexing from the entry that was called, not from the array.
    if (header.kind != kind || (header.matrix != 0) != matrix) {
      misuse(ctx, std::string(entry) + " (" + kindName(kind) + (matrix ? " matrix" : " array") +
                      ") given a " + kindName(header.kind) +
                      (header.matrix ? " matrix" : " array"));
      return nullptr;
    }
    return pool;
  }

  static int32_t allocateShaped(CallContext* ctx, ElementKind kind, bool matrix, int32_t first,
                                int32_t second, ContextArray** out) {
    // The 1-D entries pass 0 as the second extent, which this check lets through. A count of zero
    // is not misuse either.
    if (first < 0 || second < 0) {
      return misuse(
          ctx, std::string("allocation of a ") + kindName(kind) + " array with a negative count");
    }
    // The layout is taken from the context at the moment of allocation; the array then carries it
    // in its own flags, which resizeShaped goes by.
    ContextArray* array =
        newArray(currentPool(ctx), kind, matrix, first, second, hostContextOf(ctx).columnMajor());
    if (array == nullptr) return raw(kResultNoStorage);
    *out = array;
    return 0;
  }

  static int32_t freeShaped(CallContext* ctx, ElementKind kind, bool matrix, ContextArray* array) {
    if (array == nullptr) return 0;
    CountedPool* pool = checkedArray(ctx, "free", kind, matrix, array);
    if (pool == nullptr) return kHostServiceMisuse;
    // The element texts are separate allocations reachable only through this block, so they must
    // be freed before it.
    if (kind == ElementKind::kText) dropTexts(ctx, array, 0, 0);
    deleteArrayBlock(*pool, array);
    return 0;
  }

  // A new block with the kept elements copied to the same (row, column) in
  // the array's own layout; the old block goes only once the new one exists.
  static int32_t resizeShaped(CallContext* ctx, ElementKind kind, bool matrix, int32_t first,
                              int32_t second, ContextArray** inout) {
    ContextArray* old = *inout;
    // Resizing a null array is an allocation, and the negative counts are then checked by
    // allocateShaped.
    if (old == nullptr) return allocateShaped(ctx, kind, matrix, first, second, inout);
    CountedPool* oldPool = checkedArray(ctx, "resize", kind, matrix, old);
    if (oldPool == nullptr) return kHostServiceMisuse;
    if (first < 0 || second < 0) {
      return misuse(ctx,
                    std::string("resize of a ") + kindName(kind) + " array to a negative count");
    }
    // The layout follows the old array, not the context, whose setting may have changed since the
    // array was made.
    bool columnMajor = (old->layoutFlags & kColumnMajor) != 0;
    ContextArray* made = newArray(currentPool(ctx), kind, matrix, first, second, columnMajor);
    // The old array has not been touched at this point, so after a failure *inout is still valid
    // and still owns its elements.
    if (made == nullptr) return raw(kResultNoStorage);
    // The kept part is the overlap of both shapes: going from 2 x 3 to 3 x 2 keeps 2 rows and 2
    // columns. A 1-D array keeps one column, matching how dropTexts walks it.
    int32_t keepRows = std::min(first, old->firstExtent);
    int32_t keepColumns = matrix ? std::min(second, old->secondExtent) : 1;
    size_t size = static_cast<size_t>(elementSize(kind));
    auto* from = static_cast<const uint8_t*>(old->data);
    auto* to = static_cast<uint8_t*>(made->data);
    for (int32_t r = 0; r < keepRows; ++r) {
      for (int32_t c = 0; c < keepColumns; ++c) {
        // Source and target indexes are worked out separately, because the same (row, column) can
        // sit at a different flat position once the extents change. One block copy would misplace
        // elements.
        int32_t source = matrix ? elementIndex(old, r, c) : r;
        int32_t target = matrix ? elementIndex(made, r, c) : r;
        std::memcpy(to + target * size, from + source * size, size);
      }
    }
    made->hostWord = old->hostWord;
    made->clientArray = old->clientArray;
    made->hostHalf = old->hostHalf;
    // The copy moved the text pointers, not the characters, so kept texts now belong to the new
    // array. Only those outside the overlap are freed; dropping the rest too would leave the new
    // array with dangling pointers. This must run while the old block, which holds the pointers,
    // still exists.
    if (kind == ElementKind::kText) dropTexts(ctx, old, keepRows, keepColumns);
    deleteArrayBlock(*oldPool, old);
    *inout = made;
    return 0;
  }

  // The entry signatures carry no element kind, so each kind needs a function of its own for its
  // table slot. The template supplies that and adds nothing else.
  template <ElementKind Kind>
  static int32_t allocateArray(CallContext* ctx, int32_t count, ContextArray** out) {
    return allocateShaped(ctx, Kind, false, count, 0, out);
  }
  template <ElementKind Kind>
  static int32_t freeArray(CallContext* ctx, ContextArray* array) {
    return freeShaped(ctx, Kind, false, array);
  }
  template <ElementKind Kind>
  static int32_t resizeArray(CallContext* ctx, int32_t count, ContextArray** array) {
    return resizeShaped(ctx, Kind, false, count, 0, array);
  }
  template <ElementKind Kind>
  static int32_t allocateMatrix(CallContext* ctx, int32_t rows, int32_t columns,
                                ContextArray** out) {
    return allocateShaped(ctx, Kind, true, rows, columns, out);
  }
  template <ElementKind Kind>
  static int32_t freeMatrix(CallContext* ctx, ContextArray* array) {
    return freeShaped(ctx, Kind, true, array);
  }
  template <ElementKind Kind>
  static int32_t resizeMatrix(CallContext* ctx, int32_t rows, int32_t columns,
                              ContextArray** array) {
    return resizeShaped(ctx, Kind, true, rows, columns, array);
  }

  // Blocks, interfaces, errors ----------------------------------------------

  static int32_t allocateBlock(CallContext* ctx, int32_t size, int32_t count, void** out) {
    // The product is formed in 64 bits so the range check sees its true value: 65536 x 65536 is
    // 4294967296 and is refused, whereas 32 bits could not hold it. The factors' signs are tested
    // separately, since two negatives give a positive product.
    int64_t bytes = static_cast<int64_t>(size) * count;
    if (size < 0 || count < 0 || bytes > INT32_MAX) {
      return misuse(ctx, "allocateBlock of " + std::to_string(size) + " x " +
                             std::to_string(count) + " bytes");
    }
    CountedPool& pool = currentPool(ctx);
    void* block = pool.allocate(static_cast<int32_t>(bytes), kPoolCleared);
    if (block == nullptr) return raw(kResultNoStorage);
    // No entry here frees a block by itself, so the context keeps each one together with the pool
    // it came from.
    hostContextOf(ctx).callBlocks_.push_back({&pool, block});
    *out = block;
    return 0;
  }

  static int32_t getObjectInterface(void* object, CallContext* ctx, const Guid* iid, void** out) {
    HostContext& context = hostContextOf(ctx);
    // Logged before the configured result is looked at, so refused requests appear as well. A null
    // iid is logged as a value-initialised Guid.
    if (keepsRecords(ctx))
      context.interfaceRequests_.push_back({object, iid != nullptr ? *iid : Guid{}});
    // On refusal *out is left unwritten. Otherwise the answer depends on the object alone; the iid
    // does not select anything.
    if (context.objectInterfaceResult_ != 0) return context.objectInterfaceResult_;
    *out = HostContext::interfaceOf(object);
    return 0;
  }

  // Hands the code back unchanged, so the caller can raise a status and return it in one step.
  static int32_t raiseStatus(CallContext* ctx, int32_t code) {
    if (keepsRecords(ctx)) hostContextOf(ctx).raised_.push_back(code);
    return code;
  }

  // Object services -----------------------------------------------------------

  static int32_t adjustObjectCount(CallContext* ctx, int32_t delta) {
    if (keepsRecords(ctx)) hostContextOf(ctx).adjustments_.push_back(delta);
    return 0;
  }
  static int32_t releaseValue(CallContext*, int32_t, void*) { return 0; }
  static int32_t createComponentReference(Component* component, CallContext* ctx,
                                          ComponentReference** out) {
    return ReferenceStore::current().create(component, ctx, out);
  }
  static int32_t destroyComponentReference(CallContext* ctx, ComponentReference* reference) {
    // Logged before the store decides, so references it did not make are listed too. The logged
    // pointer may name freed storage afterwards and serves only for comparison.
    if (keepsRecords(ctx)) hostContextOf(ctx).destroyed_.push_back(reference);
    return ReferenceStore::current().destroy(ctx, reference);
  }
  static int32_t beginComponentDelete(ComponentReference*, CallContext* ctx) {
    // The answer is whatever the context was set up to give; the reference itself is not read or
    // changed.
    return hostContextOf(ctx).beginDeleteResult_;
  }
  static int32_t destroyInterfaceLink(CallContext* ctx, CustomHandle* handle) {
    HostContext& context = hostContextOf(ctx);
    if (keepsRecords(ctx)) context.destroyedLinks_.push_back(handle);
    return context.destroyLinkResult_;
  }
};

namespace {

template <size_t N>
std::array<HostEntry, N> unassignedTable(ServiceTable table) {
  std::array<HostEntry, N> entries{};
  // Every slot is filled first, so an entry number that no put covers still holds a callable
  // function for its table and index rather than null.
  for (uint32_t i = 0; i < N; ++i) entries[i] = unassignedServiceEntry(table, i);
  return entries;
}

// Expected is named explicitly, so an entry whose signature drifts from the
// module's entry type does not compile.
template <typename Expected, size_t N>
void put(std::array<HostEntry, N>& table, uint32_t entry, std::type_identity_t<Expected> function) {
  // The cast erases the signature, so a caller must cast the slot back to the same entry type
  // before calling it. The type check happens on the parameter: type_identity_t blocks deduction,
  // which forces Expected to be spelled out.
  table[entry] = reinterpret_cast<HostEntry>(function);
}

std::array<HostEntry, kCallServiceCount> makeCallServices() {
  using S = ContextServices;
  using K = ElementKind;
  auto table = unassignedTable<kCallServiceCount>(ServiceTable::kCall);
  put<AllocateTextEntry>(table, kAllocateText, &S::allocateText);
  put<FreeTextEntry>(table, kFreeText, &S::freeText);
  put<ResizeTextEntry>(table, kResizeText, &S::resizeText);

  put<AllocateArrayEntry>(table, kAllocateByteArray, &S::allocateArray<K::kByte>);
  put<FreeArrayEntry>(table, kFreeByteArray, &S::freeArray<K::kByte>);
  put<ResizeArrayEntry>(table, kResizeByteArray, &S::resizeArray<K::kByte>);
  // Short arrays get allocate and free only; their resize is not put here and keeps the unassigned
  // entry.
  put<AllocateArrayEntry>(table, kAllocateShortArray, &S::allocateArray<K::kShort>);
  put<FreeArrayEntry>(table, kFreeShortArray, &S::freeArray<K::kShort>);
  put<AllocateArrayEntry>(table, kAllocateIntArray, &S::allocateArray<K::kInt>);
  put<FreeArrayEntry>(table, kFreeIntArray, &S::freeArray<K::kInt>);
  put<ResizeArrayEntry>(table, kResizeIntArray, &S::resizeArray<K::kInt>);
  put<AllocateArrayEntry>(table, kAllocateDoubleArray, &S::allocateArray<K::kDouble>);
  put<FreeArrayEntry>(table, kFreeDoubleArray, &S::freeArray<K::kDouble>);
  put<ResizeArrayEntry>(table, kResizeDoubleArray, &S::resizeArray<K::kDouble>);
  put<AllocateArrayEntry>(table, kAllocateTextArray, &S::allocateArray<K::kText>);
  put<FreeArrayEntry>(table, kFreeTextArray, &S::freeArray<K::kText>);
  put<ResizeArrayEntry>(table, kResizeTextArray, &S::resizeArray<K::kText>);

  put<AllocateMatrixEntry>(table, kAllocateByteMatrix, &S::allocateMatrix<K::kByte>);
  // Matrices share the free signature of arrays, since freeing needs no extents. The slot must
  // still be the matrix one, because checkedArray refuses an array of the other shape.
  put<FreeArrayEntry>(table, kFreeByteMatrix, &S::freeMatrix<K::kByte>);
  put<ResizeMatrixEntry>(table, kResizeByteMatrix, &S::resizeMatrix<K::kByte>);
  put<AllocateMatrixEntry>(table, kAllocateDoubleMatrix, &S::allocateMatrix<K::kDouble>);
  put<FreeArrayEntry>(table, kFreeDoubleMatrix, &S::freeMatrix<K::kDouble>);
  put<ResizeMatrixEntry>(table, kResizeDoubleMatrix, &S::resizeMatrix<K::kDouble>);
  put<AllocateMatrixEntry>(table, kAllocateTextMatrix, &S::allocateMatrix<K::kText>);
  put<FreeArrayEntry>(table, kFreeTextMatrix, &S::freeMatrix<K::kText>);
  put<ResizeMatrixEntry>(table, kResizeTextMatrix, &S::resizeMatrix<K::kText>);

  put<AllocateBlockEntry>(table, kAllocateBlock, &S::allocateBlock);
  put<GetObjectInterfaceEntry>(table, kGetObjectInterface, &S::getObjectInterface);
  return table;
}

std::array<HostEntry, kErrorServiceCount> makeErrorServices() {
  auto table = unassignedTable<kErrorServiceCount>(ServiceTable::kError);
  put<RaiseStatusEntry>(table, kRaiseStatus, &ContextServices::raiseStatus);
  return table;
}

std::array<HostEntry, kObjectServiceCount> makeObjectServices() {
  using S = ContextServices;
  auto table = unassignedTable<kObjectServiceCount>(ServiceTable::kObject);
  put<AdjustObjectCountEntry>(table, kAdjustObjectCount, &S::adjustObjectCount);
  put<ReleaseValueEntry>(table, kReleaseValue, &S::releaseValue);
  put<CreateComponentReferenceEntry>(table, kCreateComponentReference,
                                     &S::createComponentReference);
  put<DestroyComponentReferenceEntry>(table, kDestroyComponentReference,
                                      &S::destroyComponentReference);
  put<BeginComponentDeleteEntry>(table, kBeginComponentDelete, &S::beginComponentDelete);
  put<DestroyInterfaceLinkEntry>(table, kDestroyInterfaceLink, &S::destroyInterfaceLink);
  return table;
}

}  // namespace

const HostEntry* callServiceTable() {
  // Built once, on the first call, even if several threads arrive together. Later calls return the
  // same address, so callers may hold on to the pointer.
  static const auto table = makeCallServices();
  return table.data();
}

const HostEntry* errorServiceTable() {
  static const auto table = makeErrorServices();
  return table.data();
}

const HostEntry* objectServiceTable() {
  static const auto table = makeObjectServices();
  return table.data();
}

}  // namespace qor::host
