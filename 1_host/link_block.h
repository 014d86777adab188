#pragma once
// The link block a component reference carries: host storage that the
// module fills at creation with a counted back reference, and where the host
// may attach an object that wants to hear when the link goes away.
#include <cstdint>

#include "1_host/component.h"
#include "1_host/layout_check.h"

namespace qor {

struct LinkBlock;

// The attachment's notification handler, called with the block.
using LinkNotification = void (*)(LinkBlock* block);

// A host object attached to a link block; a null handler offers none.
struct LinkAttachment {
  LinkNotification notify;
};

// 60 bytes of the creating context owner's storage; the module uses two words.
struct LinkBlock {
  uint32_t hostWords0[2];
  LinkAttachment* attachment;          // set outside the module, or null
  ComponentReference* backReference;   // holds one count on the reference
  uint32_t hostWords16[11];
};
QOR_CHECK_SIZE(LinkBlock, 60);
QOR_CHECK_OFFSET(LinkBlock, attachment, 8);
QOR_CHECK_OFFSET(LinkBlock, backReference, 12);

}  // namespace qor
