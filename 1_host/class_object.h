#pragma once
// The class object: made from the class data block, it creates components
// and is counted by each of them.
#include <cstdint>

#include "1_host/component.h"
#include "1_host/guid.h"
#include "1_host/host_vectors.h"
#include "1_host/member_descriptor.h"
#include "1_host/memory_pool.h"

namespace qor {

struct CallContext;
struct ClassData;
struct ClassInterfaceEntry;
struct InterfaceTableEntry;

struct ClassObject {
  const HostEntry* functionTable;   // class functions
  const HostEntry* forwarderTable;  // class call-block entries
  char eye[4];                      // "CLAS"
  Guid clsid;
  int32_t referenceCount;
  const HostEntry* methodTable;     // component methods
  const HostEntry* gateTable;       // component-reference gates
  const HostEntry* callBlockEntries;
  const ClassInformation* classInformation;
  int32_t interfaceCount;
  const ClassInterfaceEntry* interfaces;  // field 13 of the class data
  uint32_t hostValue;
  MemoryPool* pool;
  ClassData* classData;
  uint32_t emptyWord;
  CreatorTag creatorTag;
  const InterfaceTableEntry* interfaceTable;
  uint32_t emptyWords[3];
};
QOR_CHECK_SIZE(ClassObject, 100);
QOR_CHECK_OFFSET(ClassObject, eye, 8);
QOR_CHECK_OFFSET(ClassObject, clsid, 12);
QOR_CHECK_OFFSET(ClassObject, referenceCount, 28);
QOR_CHECK_OFFSET(ClassObject, methodTable, 32);
QOR_CHECK_OFFSET(ClassObject, gateTable, 36);
QOR_CHECK_OFFSET(ClassObject, classInformation, 44);
QOR_CHECK_OFFSET(ClassObject, pool, 60);
QOR_CHECK_OFFSET(ClassObject, classData, 64);
QOR_CHECK_OFFSET(ClassObject, creatorTag, 72);
QOR_CHECK_OFFSET(ClassObject, interfaceTable, 84);

// A component-reference gate that passes one reference: the container's
// gate 13, through which a DataSet tells its container that it goes away.
using ReferenceGate = int32_t (*)(ComponentReference* target, CallContext* ctx,
                                  ComponentReference* argument);
constexpr int kContainerNotifyGate = 13;

}  // namespace qor
