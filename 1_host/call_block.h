#pragma once
// One method call packed for a call-block entry: the host's generic form of
// a call, with the target, the member, the context, the arguments and a
// place for the result.
#include <cstddef>
#include <cstdint>

#include "1_host/layout_check.h"

namespace qor {

struct CallContext;
struct CallBlock;

// A call-block entry: runs the call the block describes and stores its result.
using CallBlockEntry = void (*)(CallBlock* block);

// What kind of client value an argument carries.
enum ArgumentKind : uint16_t {
  kArgumentShortIn = 4,      // 16-bit value
  kArgumentIntIn = 8,        // 32-bit value
  kArgumentArray = 13,       // input ContextArray, or where an output array goes
  kArgumentTextIn = 14,      // text
  kArgumentIntOut = 21,      // the client's own int32_t
  kArgumentObjectOut = 25,   // where an interface pointer goes
  kArgumentBooleanOut = 29,  // a byte
  kArgumentTextOut = 30,     // where a text goes
  kArgumentDateTimeOut = 34, // an 8-byte double
};

// 24 bytes: the kind in the first 16 bits and the value at byte 8; the other
// bytes are not set. A pointer value takes the whole pointer width, which is
// the 32-bit word of the host's layout.
struct CallArgument {
  uint16_t argumentKind;
  uint8_t unsetHead[6];
  union {
    int32_t int32;
    int16_t int16;
    void* pointer;
  } value;
  uint8_t unsetTail[24 - 8 - sizeof(void*)];
};
static_assert(sizeof(CallArgument) == 24, "CallArgument is 24 bytes");
static_assert(offsetof(CallArgument, value) == 8, "CallArgument value at byte 8");

// One call for a call-block entry: nine words on the host.
struct CallBlock {
  CallBlockEntry entry;     // the call-block entry of the method (table entry method + 2)
  uint32_t zero;
  void* target;             // component reference; the class object for class entries
  int32_t interfaceNumber;  // 0 for V1M0, 1 for V1M1
  int32_t memberNumber;     // the method's interface member number
  CallContext* context;
  int32_t argumentCount;
  CallArgument* arguments;  // in the method's parameter order
  int32_t result;           // written by the entry
};
QOR_CHECK_SIZE(CallBlock, 36);
QOR_CHECK_OFFSET(CallBlock, target, 8);
QOR_CHECK_OFFSET(CallBlock, interfaceNumber, 12);
QOR_CHECK_OFFSET(CallBlock, memberNumber, 16);
QOR_CHECK_OFFSET(CallBlock, context, 20);
QOR_CHECK_OFFSET(CallBlock, argumentCount, 24);
QOR_CHECK_OFFSET(CallBlock, arguments, 28);
QOR_CHECK_OFFSET(CallBlock, result, 32);

}  // namespace qor
