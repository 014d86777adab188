#pragma once
// The host's descriptors of class and interface members. A call's context
// points at the descriptor of the member being called; an interface member's
// descriptor leads to its interface, which carries a level number.
#include <cstdint>

#include "1_host/guid.h"
#include "1_host/layout_check.h"

namespace qor {

struct InterfaceDescriptor;

// One 16-byte entry of a class or interface member table.
struct MemberDescriptor {
  const InterfaceDescriptor* interface;  // null in the class member table
  int32_t memberNumber;
  const char* name;
  uint32_t hostWord;
};
QOR_CHECK_SIZE(MemberDescriptor, 16);

struct InterfaceDescriptor {
  const MemberDescriptor* members;
  int32_t memberCount;
  int32_t level;
  const Guid* iid;
};

struct InterfaceListEntry {
  const InterfaceDescriptor* descriptor;
  uint32_t hostWord;
};
QOR_CHECK_SIZE(InterfaceListEntry, 8);

// The host's class information, given to the class object at its creation.
struct ClassInformation {
  const MemberDescriptor* classMembers;
  int32_t classMemberCount;
  const InterfaceListEntry* interfaces;
  int32_t interfaceCount;
};

}  // namespace qor
