#pragma once
// Layout checks for records the host reads and writes by position. The stated
// offsets are those of the 32-bit host; on 64-bit builds pointer fields widen
// and the checks are not applied.
#include <cstddef>

#if defined(__i386__) || defined(_M_IX86)
#define QOR_LAYOUT_32 1
#define QOR_CHECK_SIZE(type, size) static_assert(sizeof(type) == (size), #type " size")
#define QOR_CHECK_OFFSET(type, field, offset) \
  static_assert(offsetof(type, field) == (offset), #type "." #field " offset")
#else
#define QOR_LAYOUT_32 0
#define QOR_CHECK_SIZE(type, size) static_assert(true)
#define QOR_CHECK_OFFSET(type, field, offset) static_assert(true)
#endif
