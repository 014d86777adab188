#pragma once
// The chain of host records behind every interface pointer a client holds:
// the interface object, its link and the component manager, which leads to
// the component reference and the host's dual-interface runtime. The host
// allocates and fills them; the module reads them and changes only the link's
// count and the object's cached type information. Bytes not named here are
// the host's.
#include <cstdint>

#include "1_host/guid.h"
#include "1_host/layout_check.h"

namespace qor {

struct ComponentReference;
struct DualRuntime;
struct ComponentManager;

// The link's type for the V1M0 and V1M1 interfaces, and for support-error-info.
constexpr int32_t voiDualIfaceTypeCustom = 1;
constexpr int32_t voiDualIfaceTypeSEI = 4;
// The component manager's object type.
constexpr int32_t voiDualObjTypeComp = 0;

struct InterfaceLink {
  uint32_t hostWords0[3];
  char eye[4];  // "DIFL"
  uint32_t refcnt;  // client references; changed only with interlocked calls
  ComponentManager* pCompMgr;
  int32_t type;
};
QOR_CHECK_OFFSET(InterfaceLink, eye, 12);
QOR_CHECK_OFFSET(InterfaceLink, refcnt, 16);
QOR_CHECK_OFFSET(InterfaceLink, pCompMgr, 20);
QOR_CHECK_OFFSET(InterfaceLink, type, 24);

struct ComponentManagerHeader {
  uint32_t hostWords0[3];
  int32_t type;
};

struct ComponentManager {
  ComponentManagerHeader objHdr;
  char eye[4];  // "DCMG"
  uint32_t hostWords20[7];
  union {
    ComponentReference* compRef;
  } u;
  uint32_t hostWord52;
  DualRuntime* pRuntime;
};
QOR_CHECK_OFFSET(ComponentManager, objHdr.type, 12);
QOR_CHECK_OFFSET(ComponentManager, eye, 16);
QOR_CHECK_OFFSET(ComponentManager, u.compRef, 48);
QOR_CHECK_OFFSET(ComponentManager, pRuntime, 56);

// What a client's interface pointer points at.
struct InterfaceObject {
  const void* functionTable;  // the client function table of the interface
  InterfaceLink* pIfaceLink;
  Guid iid;                   // the id the object was handed out for
  void* cachedTypeInfo;       // ITypeInfo, loaded by the first GetTypeInfo
};
QOR_CHECK_OFFSET(InterfaceObject, pIfaceLink, 4);
QOR_CHECK_OFFSET(InterfaceObject, iid, 8);
QOR_CHECK_OFFSET(InterfaceObject, cachedTypeInfo, 24);

}  // namespace qor
