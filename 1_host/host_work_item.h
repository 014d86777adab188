#pragma once
// One client call as the host's dispatcher receives it: twelve words in the
// calling interface function's frame, naming the call block to run. The host
// sets the failure word when it gives up on the item.
#include <cstdint>

#include "1_host/layout_check.h"

namespace qor {

struct CallBlock;

// The value of the item's word at byte 12.
constexpr int32_t kWorkItemKind = 3;

struct HostWorkItem {
  uint32_t zeroWords0[3];
  int32_t kind;               // kWorkItemKind
  uint32_t zeroWords16[2];
  CallBlock* callBlock;
  int32_t failureWord;        // 0 when submitted; non-zero: the block was not run
  uint32_t zeroWord32;
  uint32_t dispatcherTag;     // the runtime's dispatcherTag
  int32_t* frameWord;         // a word of the caller's frame, 0 at submission
  uint32_t zeroWord44;
};
QOR_CHECK_SIZE(HostWorkItem, 48);
QOR_CHECK_OFFSET(HostWorkItem, kind, 12);
QOR_CHECK_OFFSET(HostWorkItem, callBlock, 24);
QOR_CHECK_OFFSET(HostWorkItem, failureWord, 28);
QOR_CHECK_OFFSET(HostWorkItem, dispatcherTag, 36);
QOR_CHECK_OFFSET(HostWorkItem, frameWord, 40);

// The scratch block beforeCall and afterCall share, zeroed before beforeCall.
struct CallScratch {
  uint8_t bytes[28];
};
QOR_CHECK_SIZE(CallScratch, 28);

}  // namespace qor
