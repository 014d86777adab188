#pragma once
// The dual-interface runtime's conversions between a client's values (BSTRs,
// SAFEARRAYs, DATEs) and a call's internal forms (texts and ContextArrays of
// the context's call services), with the signatures of the DualRuntime's
// conversion members. They keep no state and may run on any thread.
//
// The host's choices:
// - Element kinds and client element types: 2 flag -> VT_UI1 (VT_BOOL is
//   also taken on input, non-zero becomes 1), 3 byte -> VT_UI1, 4 short ->
//   VT_I2, 5 int -> VT_I4, 7 double -> VT_R8, 8 text -> VT_BSTR. Flags and
//   bytes are both byte arrays inside.
// - Client arrays made here have lower bound 0; any lower bound is taken on
//   input.
// - Two dimensions: dimension 1 (the leftmost) counts rows, dimension 2
//   columns. A SAFEARRAY's data varies the leftmost index fastest, so
//   element (row r, column c) sits at c * rows + r. Matrices made from
//   client arrays take the layout the context's matrix services give
//   (HostContext::setColumnMajor); either layout converts back.
// - Texts: internal texts are single bytes in ISO-8859-1. A UTF-16 code unit
//   0x01-0xFF becomes the byte of that value, any other code unit '?' (so a
//   surrogate pair becomes "??"), and U+0000 ends the text. A none BSTR is
//   the empty text; a none BSTR element of an array is an absent (null)
//   element, and an absent element becomes a none BSTR.
// - Dates: internal date-times count seconds since 1960-01-01; a client DATE
//   counts days since 1899-12-30: DATE = seconds / 86400 + 21916.
// - Internal arrays come from the context's call services of their kind and
//   are freed by the matching free service, with their element texts. The
//   services have no short or int matrices: the host makes those itself, in
//   the same kind of pool block (standin/context_storage.h), and frees them
//   here.
// - Every function stores its result only on success; on failure it leaves
//   nothing made behind.
#include <cstdint>

#include "1_host/array_descriptor.h"
#include "1_host/call_context.h"
#include "1_host/context_array.h"
#include "platform/automation.h"

namespace qor::host {

// Statuses of the conversions (besides kResultNoStorage when the call's
// pool or the automation library has no storage).
// The tag is not kArrayDescriptorTag, the descriptor is none, or it names a
// dimension count other than 1 or 2 or an unknown element kind.
constexpr int32_t kConversionBadDescriptor = static_cast<int32_t>(0x8001F920);
// The client array's element type is not the one of the descriptor's kind.
constexpr int32_t kConversionWrongElementType = static_cast<int32_t>(0x8001F921);
// The client array's dimension count is not the descriptor's.
constexpr int32_t kConversionWrongDimensions = static_cast<int32_t>(0x8001F922);
// textToClient was given a none text.
constexpr int32_t kConversionNoText = static_cast<int32_t>(0x8001F923);
// arrayFromClient was given a none client array. (arrayToClient takes a none
// internal array, a method's absent output, as nothing to convert: status 0.)
constexpr int32_t kConversionNoArray = static_cast<int32_t>(0x8001F924);
// A client array larger than an internal array can hold, or a text longer
// than a BSTR can hold.
constexpr int32_t kConversionTooLarge = static_cast<int32_t>(0x8001F925);

// Element kind codes of array descriptors.
enum ClientElementKind : int32_t {
  kFlagElements = 2,
  kByteElements = 3,
  kShortElements = 4,
  kIntElements = 5,
  kDoubleElements = 7,
  kTextElements = 8,
};

// The client element type arrays of the element kind are made with; VT_EMPTY
// for a code that is no element kind.
VARTYPE clientElementType(int32_t elementKind);

// *out: a new BSTR holding the text widened from ISO-8859-1. A none text:
// kConversionNoText.
int32_t textToClient(CallContext* ctx, const char* text, BSTR* out);
// *out: a text of the context's services (freeText releases it) narrowed
// to ISO-8859-1; a none BSTR gives the empty text. A failed allocateText
// answers its status.
int32_t textFromClient(CallContext* ctx, BSTR text, char** out);
// *out: a new client array of the descriptor's dimension count and element
// type with no elements (every extent 0).
int32_t emptyClientArray(CallContext* ctx, int32_t tag, ArrayDescriptorBlock* descriptor,
                         SAFEARRAY** out);
// *out: a new internal array with the client array's extents and elements,
// after checking its element type and dimension count against the
// descriptor. `zero` is not used. A client array that cannot be locked
// answers the HRESULT of SafeArrayAccessData.
int32_t arrayFromClient(CallContext* ctx, SAFEARRAY* clientArray, int32_t tag,
                        ArrayDescriptorBlock* descriptor, int32_t zero, ContextArray** out);
// array->clientArray: a new client array of the internal array's extents and
// elements. An array that is not of the descriptor's kind and shape is a
// misuse of the services (kHostServiceMisuse, recorded).
int32_t arrayToClient(CallContext* ctx, int32_t tag, ArrayDescriptorBlock* descriptor,
                      ContextArray* array);
// Frees an internal array of the descriptor's kind and shape, made here or by
// a method through the call services; a none array is nothing to do.
int32_t releaseInternalArray(CallContext* ctx, int32_t tag, ArrayDescriptorBlock* descriptor,
                             ContextArray* array);
// *out: the client DATE of an internal date-time (seconds since 1960-01-01).
int32_t dateToClient(CallContext* ctx, double seconds, DATE* out);

}  // namespace qor::host
