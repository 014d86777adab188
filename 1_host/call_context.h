/*
 * Gives each host service used during a call a typed C++ wrapper. CallContext holds three tables
 * of host entries, and a wrapper picks its table and position, casts the entry through
 * serviceEntry and passes the same context on to the host. The host's 32-bit answer comes back as
 * a ServiceResult, except from raiseStatus, whose answer is a MethodResult that the calling method
 * can return directly. Array and matrix wrappers derive their position from the element kind, so
 * the enum values and the arithmetic on them must stay in step.
 */
#pragma once
// The host's record for one call: its service tables, the call's memory owner
// and member descriptors, and the error channel. Seventeen 32-bit words on the
// host; the module touches only the fields named here.
#include <cstdint>

#include "1_host/context_array.h"
#include "1_host/error_kind.h"
#include "1_host/guid.h"
#include "1_host/host_vectors.h"
#include "1_host/member_descriptor.h"
#include "1_host/memory_pool.h"
#include "1_host/method_result.h"
#include "1_host/service_result.h"

namespace qor {

// Only pointers to these types are used here, so declarations are enough and the component headers
// need not be included.
struct Component;
struct ComponentReference;
struct CustomHandle;

// The field order is fixed by the host. The hostWord fields hold the positions of words the module
// leaves alone, and the number in each name is the index of its first word: hostWords7 starts at
// byte 7 * 4 = 28 and covers three words, which puts errorKind at 40.
struct CallContext {
  uint32_t hostWord0;
  // Indexed by CallServiceEntry.
  const HostEntry* services;
  // Indexed by ErrorServiceEntry.
  const HostEntry* errorServices;
  // Indexed by ObjectServiceEntry.
  const HostEntry* objectServices;
  uint32_t hostWords4[2];
  MemoryOwner* memoryOwner;
  uint32_t hostWords7[3];
  const ErrorKind* errorKind;
  char* errorText;
  const MemberDescriptor* interfaceMember;
  const MemberDescriptor* classMember;
  int32_t status;
  uint32_t hostWords15[2];
};
QOR_CHECK_SIZE(CallContext, 68);
QOR_CHECK_OFFSET(CallContext, services, 4);
QOR_CHECK_OFFSET(CallContext, errorServices, 8);
QOR_CHECK_OFFSET(CallContext, objectServices, 12);
QOR_CHECK_OFFSET(CallContext, memoryOwner, 24);
QOR_CHECK_OFFSET(CallContext, errorKind, 40);
QOR_CHECK_OFFSET(CallContext, errorText, 44);
QOR_CHECK_OFFSET(CallContext, interfaceMember, 48);
QOR_CHECK_OFFSET(CallContext, classMember, 52);
QOR_CHECK_OFFSET(CallContext, status, 56);

// Entry numbers of the host's call services.
enum CallServiceEntry : uint32_t {
  // The values are positions in the host's table and cannot be renumbered. Within a text, array or
  // matrix family, free follows allocate directly and resize, where listed, follows free; the
  // wrappers below rely on this for arrays and matrices.
  kAllocateText = 1,
  kFreeText = 2,
  kResizeText = 3,
  kAllocateByteArray = 5,
  kFreeByteArray = 6,
  kResizeByteArray = 7,
  kAllocateShortArray = 13,
  kFreeShortArray = 14,
  kAllocateIntArray = 17,
  kFreeIntArray = 18,
  kResizeIntArray = 19,
  kAllocateDoubleArray = 33,
  kFreeDoubleArray = 34,
  kResizeDoubleArray = 35,
  kAllocateTextArray = 37,
  kFreeTextArray = 38,
  kResizeTextArray = 39,
  kAllocateByteMatrix = 53,
  kFreeByteMatrix = 54,
  kResizeByteMatrix = 55,
  kAllocateDoubleMatrix = 73,
  kFreeDoubleMatrix = 74,
  kResizeDoubleMatrix = 75,
  kAllocateTextMatrix = 77,
  kFreeTextMatrix = 78,
  kResizeTextMatrix = 79,
  kAllocateBlock = 166,
  kGetObjectInterface = 170,
};

enum ErrorServiceEntry : uint32_t { kRaiseStatus = 2 };

// Positions count from 0 separately in each table: 2 is kReleaseValue here, kRaiseStatus in
// errorServices and kFreeText in services, so an entry number means nothing without its own table.
enum ObjectServiceEntry : uint32_t {
  kAdjustObjectCount = 0,
  kReleaseValue = 2,
  kCreateComponentReference = 3,
  kDestroyComponentReference = 4,
  kBeginComponentDelete = 5,
  kDestroyInterfaceLink = 6,
};

// Element kinds of context arrays, each with its allocate, free and resize entries.
enum class ElementKind { kByte, kShort, kInt, kDouble, kText };

// Signatures of the service entries.
using AllocateTextEntry = int32_t (*)(CallContext*, int32_t, char**);
using FreeTextEntry = int32_t (*)(CallContext*, char*);
using ResizeTextEntry = int32_t (*)(CallContext*, int32_t, char**);
using AllocateArrayEntry = int32_t (*)(CallContext*, int32_t, ContextArray**);
using FreeArrayEntry = int32_t (*)(CallContext*, ContextArray*);
using ResizeArrayEntry = int32_t (*)(CallContext*, int32_t, ContextArray**);
using AllocateMatrixEntry = int32_t (*)(CallContext*, int32_t, int32_t, ContextArray**);
using ResizeMatrixEntry = int32_t (*)(CallContext*, int32_t, int32_t, ContextArray**);
using AllocateBlockEntry = int32_t (*)(CallContext*, int32_t, int32_t, void**);
using GetObjectInterfaceEntry = int32_t (*)(void*, CallContext*, const Guid*, void**);
using RaiseStatusEntry = int32_t (*)(CallContext*, int32_t);
using AdjustObjectCountEntry = int32_t (*)(CallContext*, int32_t);
using ReleaseValueEntry = int32_t (*)(CallContext*, int32_t, void*);
using CreateComponentReferenceEntry = int32_t (*)(Component*, CallContext*,
                                                  ComponentReference**);
using DestroyComponentReferenceEntry = int32_t (*)(CallContext*, ComponentReference*);
using BeginComponentDeleteEntry = int32_t (*)(ComponentReference*, CallContext*);
using DestroyInterfaceLinkEntry = int32_t (*)(CallContext*, CustomHandle*);

namespace context {

// The cast removes type checking, so Entry must be the signature that belongs to this position of
// this table. Neither the table pointer nor the position is tested.
template <typename Entry>
inline Entry serviceEntry(const HostEntry* table, uint32_t entry) {
  return reinterpret_cast<Entry>(table[entry]);
}

// *out has room for n characters and a terminator, which is already at position n.
inline ServiceResult allocateText(CallContext* ctx, int32_t n, char** out) {
  return ServiceResult{serviceEntry<AllocateTextEntry>(ctx->services, kAllocateText)(ctx, n, out)};
}
// The pointer is passed by value, so the caller's variable still holds the old address afterwards
// and must not be used again.
inline ServiceResult freeText(CallContext* ctx, char* text) {
  return ServiceResult{serviceEntry<FreeTextEntry>(ctx->services, kFreeText)(ctx, text)};
}
// The text keeps its leading characters and gets room for n and a terminator.
inline ServiceResult resizeText(CallContext* ctx, int32_t n, char** text) {
  // The address of the pointer is passed, so the host can store a different one; read *text again
  // after the call instead of keeping an earlier copy.
  return ServiceResult{serviceEntry<ResizeTextEntry>(ctx->services, kResizeText)(ctx, n, text)};
}

// Gives the first position of the kind's family, from which free is reached with + 1 and resize
// with + 2. For kDouble that is 33, then 34 and 35.
inline uint32_t allocateEntryFor(ElementKind kind) {
  switch (kind) {
    case ElementKind::kByte: return kAllocateByteArray;
    case ElementKind::kShort: return kAllocateShortArray;
    case ElementKind::kInt: return kAllocateIntArray;
    case ElementKind::kDouble: return kAllocateDoubleArray;
    case ElementKind::kText: return kAllocateTextArray;
  }
  // Reached only when kind holds none of the five enumerators.
  return 0;
}

inline ServiceResult allocateArray(CallContext* ctx, ElementKind kind, int32_t count,
                                   ContextArray** out) {
  return ServiceResult{
      serviceEntry<AllocateArrayEntry>(ctx->services, allocateEntryFor(kind))(ctx, count, out)};
}
// The kind must be the one the array was allocated with, because it alone selects the free entry:
// kInt gives 17 + 1 = 18, kFreeIntArray.
inline ServiceResult freeArray(CallContext* ctx, ElementKind kind, ContextArray* array) {
  return ServiceResult{
      serviceEntry<FreeArrayEntry>(ctx->services, allocateEntryFor(kind) + 1)(ctx, array)};
}
// Only byte, int, double and text arrays can be resized.
inline ServiceResult resizeArray(CallContext* ctx, ElementKind kind, int32_t count,
                                 ContextArray** array) {
  // A short array would give 13 + 2 = 15, a position CallServiceEntry does not name, hence the
  // limit on kinds.
  return ServiceResult{
      serviceEntry<ResizeArrayEntry>(ctx->services, allocateEntryFor(kind) + 2)(ctx, count, array)};
}

// The matrix counterpart of allocateEntryFor, with the same + 1 and + 2 steps: kText gives 77,
// then 78 to free and 79 to resize.
inline uint32_t matrixEntryFor(ElementKind kind) {
  switch (kind) {
    case ElementKind::kByte: return kAllocateByteMatrix;
    case ElementKind::kDouble: return kAllocateDoubleMatrix;
    case ElementKind::kText: return kAllocateTextMatrix;
    // Callers must not pass short or int: the matrix wrappers use the answer as a position, or add
    // to it, without testing for 0.
    default: return 0;
  }
}

// Byte, double and text matrices: rows x columns, in the layout the host chooses.
inline ServiceResult allocateMatrix(CallContext* ctx, ElementKind kind, int32_t rows,
                                    int32_t columns, ContextArray** out) {
  // Find elements with elementIndex, since the layout can differ: in a 3 x 2 matrix, element (1,
  // 1) is at 1 * 3 + 1 = 4 when column-major and at 1 * 2 + 1 = 3 otherwise.
  return ServiceResult{serviceEntry<AllocateMatrixEntry>(ctx->services, matrixEntryFor(kind))(
      ctx, rows, columns, out)};
}
// Freeing needs no extents, so the array signature serves here too, but the position differs: a
// byte matrix goes to 54, while freeArray would send it to 6.
inline ServiceResult freeMatrix(CallContext* ctx, ElementKind kind, ContextArray* array) {
  return ServiceResult{
      serviceEntry<FreeArrayEntry>(ctx->services, matrixEntryFor(kind) + 1)(ctx, array)};
}
inline ServiceResult resizeMatrix(CallContext* ctx, ElementKind kind, int32_t rows, int32_t columns,
                                  ContextArray** array) {
  return ServiceResult{serviceEntry<ResizeMatrixEntry>(ctx->services, matrixEntryFor(kind) + 2)(
      ctx, rows, columns, array)};
}

// Size comes before count; both are int32_t, so the compiler does not notice a swap.
inline ServiceResult allocateBlock(CallContext* ctx, int32_t size, int32_t count, void** out) {
  return ServiceResult{
      serviceEntry<AllocateBlockEntry>(ctx->services, kAllocateBlock)(ctx, size, count, out)};
}
// The object goes ahead of the context in this entry, and the context still supplies the table.
inline ServiceResult getObjectInterface(void* object, CallContext* ctx, const Guid* iid,
                                        void** out) {
  return ServiceResult{serviceEntry<GetObjectInterfaceEntry>(ctx->services, kGetObjectInterface)(
      object, ctx, iid, out)};
}

// Records a non-zero code as the call's error; the method returns what it gives.
inline MethodResult raiseStatus(CallContext* ctx, MethodResult code) {
  return methodResult(
      serviceEntry<RaiseStatusEntry>(ctx->errorServices, kRaiseStatus)(ctx, raw(code)));
}

inline ServiceResult adjustObjectCount(CallContext* ctx, int32_t delta) {
  return ServiceResult{
      serviceEntry<AdjustObjectCountEntry>(ctx->objectServices, kAdjustObjectCount)(ctx, delta)};
}
// The tag goes with the reference and must match it, as kArrayDescriptorTag does for an array
// descriptor block.
inline ServiceResult releaseValue(CallContext* ctx, int32_t tag, void* reference) {
  return ServiceResult{
      serviceEntry<ReleaseValueEntry>(ctx->objectServices, kReleaseValue)(ctx, tag, reference)};
}
inline ServiceResult createComponentReference(Component* component, CallContext* ctx,
                                              ComponentReference** out) {
  return ServiceResult{serviceEntry<CreateComponentReferenceEntry>(
      ctx->objectServices, kCreateComponentReference)(component, ctx, out)};
}
// The context comes first here, but second in createComponentReference and beginComponentDelete;
// each wrapper keeps the argument order of its host entry.
inline ServiceResult destroyComponentReference(CallContext* ctx, ComponentReference* reference) {
  return ServiceResult{serviceEntry<DestroyComponentReferenceEntry>(
      ctx->objectServices, kDestroyComponentReference)(ctx, reference)};
}
inline ServiceResult beginComponentDelete(ComponentReference* reference, CallContext* ctx) {
  return ServiceResult{serviceEntry<BeginComponentDeleteEntry>(
      ctx->objectServices, kBeginComponentDelete)(reference, ctx)};
}
// Called when interface Release brings a handle's count to 0; the host's
// answer is Release's result.
inline ServiceResult destroyInterfaceLink(CallContext* ctx, CustomHandle* handle) {
  return ServiceResult{serviceEntry<DestroyInterfaceLinkEntry>(ctx->objectServices,
                                                               kDestroyInterfaceLink)(ctx, handle)};
}

}  // namespace context

}  // namespace qor
