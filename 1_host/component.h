#pragma once
// A DataSet component and the host's component reference through which every
// call reaches it.
#include <cstdint>

#include "1_host/guid.h"
#include "1_host/host_vectors.h"
#include "1_host/memory_pool.h"
#include "1_host/reference_lock.h"

namespace qor {

struct ClassObject;
struct ComponentReference;
struct DataSetState;

// A copy of the creating thread's record.
struct CreatorTag {
  uint32_t identifier;
  int32_t length;
  uint8_t* bytes;  // private copy, or null
};
QOR_CHECK_SIZE(CreatorTag, 12);

struct Component {
  const HostEntry* methodTable;
  char eye[4];  // "COMP"
  Guid classId;
  ClassObject* classObject;
  MemoryOwner* owner;  // every call on the component runs with it
  MemoryPool* pool;
  uint32_t emptyWord;
  CreatorTag creatorTag;
  ComponentReference* reference;
  uint32_t emptyWords[6];
  DataSetState* state;
};
QOR_CHECK_SIZE(Component, 84);
QOR_CHECK_OFFSET(Component, classObject, 24);
QOR_CHECK_OFFSET(Component, owner, 28);
QOR_CHECK_OFFSET(Component, pool, 32);
QOR_CHECK_OFFSET(Component, creatorTag, 40);
QOR_CHECK_OFFSET(Component, reference, 52);
QOR_CHECK_OFFSET(Component, state, 80);

struct LinkBlock;

// Created and owned by the host; the module uses these fields in this order.
// The count sits at byte 16, where the DataSet also finds its container's count.
struct ComponentReference {
  char eye[4];  // "CREF"
  uint32_t hostWords4[3];
  int32_t referenceCount;
  ReferenceLock lock;
  Component* component;  // null once the component is gone
  ClassObject* pClassObject;
  LinkBlock* linkBlock;
  uint32_t siblingHandle;
};
QOR_CHECK_SIZE(ComponentReference, 48);
QOR_CHECK_OFFSET(ComponentReference, referenceCount, 16);
QOR_CHECK_OFFSET(ComponentReference, lock, 20);
QOR_CHECK_OFFSET(ComponentReference, component, 32);
QOR_CHECK_OFFSET(ComponentReference, pClassObject, 36);
QOR_CHECK_OFFSET(ComponentReference, linkBlock, 40);
QOR_CHECK_OFFSET(ComponentReference, siblingHandle, 44);

}  // namespace qor
