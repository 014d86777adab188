#pragma once
// The level of the client interface a call came through, which decides what
// the read path may do.
#include <cstdint>

#include "1_host/call_context.h"

namespace qor {

// The level of the interface through which the client called; -1 when the
// context names no interface member.
inline int32_t interfaceLevel(const CallContext* ctx) {
  const MemberDescriptor* member = ctx->interfaceMember;
  if (member == nullptr || member->interface == nullptr) return -1;
  return member->interface->level;
}

}  // namespace qor
