/*
 * Converts texts, arrays and dates between a client's automation types and a call's internal
 * forms. Each array function first turns the tag and descriptor into an ArrayShape, which then
 * decides the allocation, the accepted element type, the checks and the way to free.
 * arrayFromClient locks the client's data, allocates and copies; arrayToClient checks the internal
 * array, creates a SAFEARRAY and copies. Both copy loops walk the client's data in its own order
 * and ask internalIndex for the matching internal position.
 */
#include "host/runtime/client_conversions.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "host/contexts/context_storage.h"
#include "host/contexts/host_context.h"
#include "host/kernel/kernel.h"

namespace qor::host {

namespace {

// Days from 1899-12-30 (DATE 0) to 1960-01-01 (internal date-time 0).
constexpr double kDateOfInternalEpoch = 21916.0;
constexpr double kSecondsPerDay = 86400.0;

// What a descriptor asks for.
struct ArrayShape {
  int32_t dimensions;  // 1 or 2
  // Kept beside the kind because flags and bytes share ElementKind::kByte, and only flags may come
  // from VT_BOOL.
  int32_t code;        // the element kind code
  ElementKind kind;    // the internal element
  VARTYPE clientType;
};

// Accepts the same codes as clientElementType, so a shape that passed here never has VT_EMPTY as
// its client type. A code added to one switch needs adding to the other.
bool internalKindOf(int32_t code, ElementKind* kind) {
  switch (code) {
    case kFlagElements:
    case kByteElements: *kind = ElementKind::kByte; return true;
    case kShortElements: *kind = ElementKind::kShort; return true;
    case kIntElements: *kind = ElementKind::kInt; return true;
    case kDoubleElements: *kind = ElementKind::kDouble; return true;
    case kTextElements: *kind = ElementKind::kText; return true;
    default: return false;
  }
}

int32_t shapeOf(int32_t tag, const ArrayDescriptorBlock* descriptor, ArrayShape* shape) {
  // The tag is tested before the descriptor is read, so a block announced as something else is not
  // interpreted. On any failure the shape may be partly filled and callers must not use it.
  if (tag != kArrayDescriptorTag || descriptor == nullptr) return kConversionBadDescriptor;
  if (descriptor->dimensionCount != 1 && descriptor->dimensionCount != 2) {
    return kConversionBadDescriptor;
  }
  if (!internalKindOf(descriptor->elementKind, &shape->kind)) return kConversionBadDescriptor;
  shape->dimensions = descriptor->dimensionCount;
  shape->code = descriptor->elementKind;
  shape->clientType = clientElementType(descriptor->elementKind);
  return 0;
}

bool takesClientType(const ArrayShape& shape, VARTYPE type) {
  return type == shape.clientType || (shape.code == kFlagElements && type == VT_BOOL);
}

// Gives the stride that copyFromClient's typed pointers assume. arrayFromClient compares it with
// the array's own element size before any data is read.
ULONG clientElementSize(VARTYPE type) {
  switch (type) {
    case VT_UI1: return 1;
    case VT_I2:
    case VT_BOOL: return 2;
    case VT_I4: return 4;
    case VT_R8: return 8;
    case VT_BSTR: return sizeof(BSTR);
    default: return 0;
  }
}

// Records the line and returns the status, so that a check can report and leave in one statement.
int32_t misuse(const std::string& line) {
  Kernel::current().recordServiceMisuse(line);
  return kHostServiceMisuse;
}

std::string pointerText(const void* pointer) {
  char text[32];
  std::snprintf(text, sizeof text, "%p", pointer);
  return text;
}

// Internal arrays --------------------------------------------------------------

int32_t allocateInternal(CallContext* ctx, const ArrayShape& shape, int32_t rows, int32_t columns,
                         ContextArray** out) {
  // A one-dimensional array has only rows; the columns argument is ignored here.
  if (shape.dimensions == 1) return raw(context::allocateArray(ctx, shape.kind, rows, out));
  if (context::matrixEntryFor(shape.kind) != 0) {
    return raw(context::allocateMatrix(ctx, shape.kind, rows, columns, out));
  }
  // No matrix service for the kind: the host makes the same block itself.
  ContextArray* made = newArray(currentPool(ctx), shape.kind, true, rows, columns,
                                hostContextOf(ctx).columnMajor());
  if (made == nullptr) return raw(kResultNoStorage);
  *out = made;
  return 0;
}

// Checks that the array came from this host's services as the shape's kind.
int32_t checkInternal(const char* what, const ArrayShape& shape, const ContextArray* array) {
  // The pool lookup comes before headerOf, so a pointer that no pool knows is reported without
  // reading a header from it.
  if (poolOfArray(Kernel::current(), array) == nullptr) {
    return misuse(std::string(what) + " of " + pointerText(array) + ", not an array");
  }
  const ArrayHeader& header = headerOf(array);
  bool matrix = shape.dimensions == 2;
  // The matrix flag is compared as well as the kind: a matrix passed under a one-dimensional
  // descriptor would otherwise be copied or freed as a plain array.
  if (header.kind != shape.kind || (header.matrix != 0) != matrix) {
    return misuse(std::string(what) + " (" + kindName(shape.kind) +
                  (matrix ? " matrix" : " array") + ") given a " + kindName(header.kind) +
                  (header.matrix != 0 ? " matrix" : " array"));
  }
  return 0;
}

int32_t freeInternal(CallContext* ctx, const ArrayShape& shape, ContextArray* array) {
  if (shape.dimensions == 1) return raw(context::freeArray(ctx, shape.kind, array));
  // Has to choose the same way as allocateInternal: a matrix from the service goes back to the
  // service, one made by the host is deleted from its pool.
  if (context::matrixEntryFor(shape.kind) != 0)
    return raw(context::freeMatrix(ctx, shape.kind, array));
  // Once this passes, poolOfArray is known to give a pool, so its result can be dereferenced
  // below.
  int32_t status = checkInternal("releaseInternalArray", shape, array);
  if (status != 0) return status;
  deleteArrayBlock(*poolOfArray(Kernel::current(), array), array);
  return 0;
}

// Position in the internal array of the element at `at` in the client's data,
// where a matrix varies the row fastest.
int32_t internalIndex(const ContextArray* array, int32_t dimensions, int32_t at) {
  if (dimensions == 1) return at;
  // With 3 rows, client position 7 is row 7 % 3 = 1, column 7 / 3 = 2. The rows are never 0 here,
  // because a matrix without rows has a count of 0 and the copy loops do not call this.
  int32_t rows = array->firstExtent;
  return elementIndex(array, at % rows, at / rows);
}

// Texts ----------------------------------------------------------------------------

// Code units before the first U+0000.
int32_t clientTextLength(BSTR text) {
  // SysStringLen gives 0 for a null BSTR, so the loop never reads through one. It also counts
  // embedded zeros, which is why the loop has to look for the first one itself.
  UINT length = SysStringLen(text);
  UINT n = 0;
  while (n < length && text[n] != 0) ++n;
  return static_cast<int32_t>(n);
}

char narrowed(OLECHAR unit) { return unit <= 0xFF ? static_cast<char>(unit) : '?'; }

int32_t narrowText(CallContext* ctx, BSTR text, char** out) {
  int32_t n = clientTextLength(text);
  char* made = nullptr;
  // Sized by the count of code units, since each unit narrows to exactly one byte.
  int32_t status = raw(context::allocateText(ctx, n, &made));
  if (status != 0) return status;
  for (int32_t i = 0; i < n; ++i) made[i] = narrowed(text[i]);
  *out = made;
  return 0;
}

int32_t widenText(const char* text, BSTR* out) {
  size_t n = std::strlen(text);
  // At this limit the text takes 0x3FFFFFFF * 2 = 0x7FFFFFFE bytes, so the byte length still fits
  // a signed 32-bit number and the cast to UINT below loses nothing.
  if (n > 0x3FFFFFFF) return kConversionTooLarge;
  // With a null source the call only reserves the n units and writes the terminator; the loop
  // below has to fill every unit.
  BSTR made = SysAllocStringLen(nullptr, static_cast<UINT>(n));
  if (made == nullptr) return raw(kResultNoStorage);
  // The cast to unsigned char keeps high bytes positive: 0xE9 becomes 0x00E9, where a signed char
  // would be extended to 0xFFE9.
  for (size_t i = 0; i < n; ++i) made[i] = static_cast<unsigned char>(text[i]);
  *out = made;
  return 0;
}

// Elements -------------------------------------------------------------------------

// Copies `count` client elements of `type` into the internal array; the
// elements of a text array it made are the array's.
int32_t copyFromClient(CallContext* ctx, VARTYPE type, const void* data, int32_t count,
                       int32_t dimensions, ContextArray* array) {
  for (int32_t at = 0; at < count; ++at) {
    int32_t to = internalIndex(array, dimensions, at);
    switch (type) {
      case VT_UI1:
        elements<uint8_t>(array)[to] = static_cast<const uint8_t*>(data)[at];
        break;
      case VT_BOOL:
        // VARIANT_TRUE is -1 in two bytes, so the value is tested instead of being copied into the
        // one-byte flag.
        elements<uint8_t>(array)[to] = static_cast<const VARIANT_BOOL*>(data)[at] != 0 ? 1 : 0;
        break;
      case VT_I2:
        elements<int16_t>(array)[to] = static_cast<const SHORT*>(data)[at];
        break;
      case VT_I4:
        elements<int32_t>(array)[to] = static_cast<const LONG*>(data)[at];
        break;
      case VT_R8:
        elements<double>(array)[to] = static_cast<const double*>(data)[at];
        break;
      case VT_BSTR: {
        BSTR text = static_cast<const BSTR*>(data)[at];
        if (text == nullptr) break;  // an absent element
        // The text goes straight into its slot, so when a later element fails, the texts made so
        // far are released with the array.
        int32_t status = narrowText(ctx, text, &elements<char*>(array)[to]);
        if (status != 0) return status;
        break;
      }
      default:
        return kConversionWrongElementType;
    }
  }
  return 0;
}

// Copies the internal elements into the client's data; BSTRs it made belong
// to the client array.
int32_t copyToClient(VARTYPE type, const ContextArray* array, int32_t count, int32_t dimensions,
                     void* data) {
  for (int32_t at = 0; at < count; ++at) {
    int32_t from = internalIndex(array, dimensions, at);
    switch (type) {
      case VT_UI1:
        static_cast<uint8_t*>(data)[at] = elements<uint8_t>(array)[from];
        break;
      case VT_I2:
        static_cast<SHORT*>(data)[at] = elements<int16_t>(array)[from];
        break;
      case VT_I4:
        static_cast<LONG*>(data)[at] = elements<int32_t>(array)[from];
        break;
      case VT_R8:
        static_cast<double*>(data)[at] = elements<double>(array)[from];
        break;
      case VT_BSTR: {
        const char* text = elements<char*>(array)[from];
        // SafeArrayCreate zeroes the data, so a skipped slot is already a null BSTR.
        if (text == nullptr) break;  // stays a none BSTR
        int32_t status = widenText(text, &static_cast<BSTR*>(data)[at]);
        if (status != 0) return status;
        break;
      }
      // VT_BOOL ends up here too, but client arrays made by this code hold flags as VT_UI1.
      default:
        return kConversionWrongElementType;
    }
  }
  return 0;
}

// The element count of client dimension `dimension` (1 = leftmost); the
// descriptor keeps the rightmost dimension's bound first.
ULONG clientExtent(const SAFEARRAY* array, int32_t dimension) {
  return array->rgsabound[array->cDims - dimension].cElements;
}

}  // namespace

VARTYPE clientElementType(int32_t elementKind) {
  switch (elementKind) {
    case kFlagElements:
    case kByteElements: return VT_UI1;
    case kShortElements: return VT_I2;
    case kIntElements: return VT_I4;
    case kDoubleElements: return VT_R8;
    case kTextElements: return VT_BSTR;
    default: return VT_EMPTY;
  }
}

int32_t textToClient(CallContext*, const char* text, BSTR* out) {
  if (text == nullptr) return kConversionNoText;
  return widenText(text, out);
}

int32_t textFromClient(CallContext* ctx, BSTR text, char** out) {
  return narrowText(ctx, text, out);
}

int32_t emptyClientArray(CallContext*, int32_t tag, ArrayDescriptorBlock* descriptor,
                         SAFEARRAY** out) {
  ArrayShape shape{};
  int32_t status = shapeOf(tag, descriptor, &shape);
  if (status != 0) return status;
  // Each pair is an element count and a lower bound. Both entries are present because
  // SafeArrayCreate reads as many as the shape has dimensions.
  SAFEARRAYBOUND bounds[2] = {{0, 0}, {0, 0}};
  SAFEARRAY* made = SafeArrayCreate(shape.clientType, static_cast<UINT>(shape.dimensions), bounds);
  if (made == nullptr) return raw(kResultNoStorage);
  *out = made;
  return 0;
}

int32_t arrayFromClient(CallContext* ctx, SAFEARRAY* clientArray, int32_t tag,
                        ArrayDescriptorBlock* descriptor, int32_t, ContextArray** out) {
  ArrayShape shape{};
  int32_t status = shapeOf(tag, descriptor, &shape);
  if (status != 0) return status;
  if (clientArray == nullptr) return kConversionNoArray;
  VARTYPE type = VT_EMPTY;
  // The order matters: the type is known only once the first call succeeds, and the size is
  // compared only for a type the shape accepts.
  if (FAILED(SafeArrayGetVartype(clientArray, &type)) || !takesClientType(shape, type) ||
      SafeArrayGetElemsize(clientArray) != clientElementSize(type)) {
    return kConversionWrongElementType;
  }
  if (SafeArrayGetDim(clientArray) != static_cast<UINT>(shape.dimensions)) {
    return kConversionWrongDimensions;
  }
  ULONG rows = clientExtent(clientArray, 1);
  ULONG columns = shape.dimensions == 2 ? clientExtent(clientArray, 2) : 1;
  // Each extent is checked before multiplying, so the product of two 31-bit values fits int64_t.
  // The product needs its own check: 65536 rows by 32768 columns pass singly but give 2147483648,
  // one more than INT32_MAX.
  if (rows > INT32_MAX || columns > INT32_MAX) return kConversionTooLarge;
  int64_t count = static_cast<int64_t>(rows) * columns;
  if (count > INT32_MAX) return kConversionTooLarge;

  void* data = nullptr;
  // Locks the array and gives its data pointer. Nothing has been allocated yet, so a failure can
  // return at once; from here on each path has to reach SafeArrayUnaccessData.
  HRESULT access = SafeArrayAccessData(clientArray, &data);
  if (FAILED(access)) return access;
  ContextArray* made = nullptr;
  status = allocateInternal(ctx, shape, static_cast<int32_t>(rows), static_cast<int32_t>(columns),
                            &made);
  if (status == 0) {
    status = copyFromClient(ctx, type, data, static_cast<int32_t>(count), shape.dimensions, made);
    // The result of the free is dropped so that the caller sees why the copy failed.
    if (status != 0) freeInternal(ctx, shape, made);
  }
  SafeArrayUnaccessData(clientArray);
  if (status != 0) return status;
  *out = made;
  return 0;
}

int32_t arrayToClient(CallContext*, int32_t tag, ArrayDescriptorBlock* descriptor,
                      ContextArray* array) {
  ArrayShape shape{};
  int32_t status = shapeOf(tag, descriptor, &shape);
  // The descriptor is checked before the null array is accepted, so a bad descriptor is reported
  // even when there is nothing to convert.
  if (status != 0) return status;
  // A method may succeed without an output array (AddRecords of no
  // records): the client then gets none, which is what it holds already.
  if (array == nullptr) return 0;
  status = checkInternal("arrayToClient", shape, array);
  if (status != 0) return status;

  int32_t rows = array->firstExtent;
  int32_t columns = shape.dimensions == 2 ? array->secondExtent : 1;
  // SafeArrayCreate takes the leftmost dimension first, so rows precede columns, although the
  // finished array keeps its bounds in the reverse order that clientExtent reads.
  SAFEARRAYBOUND bounds[2] = {{static_cast<ULONG>(rows), 0}, {static_cast<ULONG>(columns), 0}};
  SAFEARRAY* made = SafeArrayCreate(shape.clientType, static_cast<UINT>(shape.dimensions), bounds);
  if (made == nullptr) return raw(kResultNoStorage);
  // Written before the client sees the array, so no lock is needed.
  status = copyToClient(shape.clientType, array, rows * columns, shape.dimensions, made->pvData);
  if (status != 0) {
    SafeArrayDestroy(made);  // with the BSTRs already made
    return status;
  }
  // Set only after the whole copy succeeded; from then on the client array is reached through this
  // field.
  array->clientArray = made;
  return 0;
}

int32_t releaseInternalArray(CallContext* ctx, int32_t tag, ArrayDescriptorBlock* descriptor,
                             ContextArray* array) {
  ArrayShape shape{};
  int32_t status = shapeOf(tag, descriptor, &shape);
  if (status != 0) return status;
  if (array == nullptr) return 0;
  return freeInternal(ctx, shape, array);
}

// For example, 129600 seconds are 1.5 days, which gives 21917.5: noon on 1960-01-02.
int32_t dateToClient(CallContext*, double seconds, DATE* out) {
  *out = seconds / kSecondsPerDay + kDateOfInternalEpoch;
  return 0;
}

}  // namespace qor::host
