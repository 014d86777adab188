#pragma once
// How the host's call services lay out texts and arrays in pool blocks.
//
// A text is one cleared pool block of n + 1 bytes holding the characters and
// the terminator, the same block the module makes with kPoolCleared, so the
// module may give a text from the services back to a pool and a pool block
// to the text services. An array is one cleared pool block: an ArrayHeader,
// the ContextArray record, eight guard bytes, then the elements (8-aligned);
// the header lets the services tell one kind of array from another, and the
// guard, checked when the array is released, shows a write just before its
// first element (the pool's own guards cover the block's ends). A pointer is looked at only
// once one of the host's pools vouches for the block around it.
#include <cstddef>
#include <cstdint>

#include "1_host/call_context.h"
#include "host/kernel/counted_pool.h"
#include "host/kernel/kernel.h"

namespace qor::host {

// Filler of text positions nobody wrote, so a method that forgets to copy shows.
constexpr char kUnwrittenTextByte = static_cast<char>(0xCD);

struct ArrayHeader {
  uint32_t magic;
  ElementKind kind;
  uint32_t matrix;  // 1 for a two-dimensional array
  uint32_t reserved;
};
static_assert(sizeof(ArrayHeader) % 8 == 0);

// Bytes of one element of the kind.
int32_t elementSize(ElementKind kind);
const char* kindName(ElementKind kind);

// The pool of the context's memory owner as it is now.
CountedPool& currentPool(CallContext* ctx);

// A text of n characters, unwritten positions filled, terminator at n, with
// the first keepCount characters of keep copied; null when the pool refuses.
char* newText(CountedPool& pool, int32_t n, const char* keep, int32_t keepCount);
// The pool holding the text's block; null when `text` does not start a block.
CountedPool* poolOfText(Kernel& host, const char* text);
// Characters before the terminator (the block's size less one).
int32_t textLength(const CountedPool& pool, const char* text);
// Releases the text's block as it was allocated.
void deleteText(CountedPool& pool, char* text);

// A zero-filled array of first (x second for a matrix) elements; null when
// the pool refuses or the size is too large.
ContextArray* newArray(CountedPool& pool, ElementKind kind, bool matrix, int32_t first,
                       int32_t second, bool columnMajor);
// The pool holding an array made by newArray; null when `array` is not one.
CountedPool* poolOfArray(Kernel& host, const ContextArray* array);
const ArrayHeader& headerOf(const ContextArray* array);
// Elements in the array (rows x columns for a matrix).
int32_t elementTotal(const ContextArray* array);
// Releases the array's block; the caller has dealt with element texts.
void deleteArrayBlock(CountedPool& pool, ContextArray* array);

}  // namespace qor::host
