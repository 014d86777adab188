#pragma once
// The class data block: everything the host learns about the DataSet class,
// in fixed fields and tables that the host reads and calls by position.
#include <cstdint>

#include "1_host/guid.h"
#include "1_host/host_vectors.h"
#include "1_host/layout_check.h"
#include "1_host/member_descriptor.h"
#include "1_host/memory_pool.h"
#include "1_host/monitor.h"

namespace qor {

struct ClassData;
struct ClassObject;

// Methods 0 to 28; the component method table adds CompDtor at 29.
constexpr int kMethodCount = 29;
constexpr int kCompDtorEntry = 29;
// The call-block table: AddRef, Release, two empty entries, then methods 2 to 28.
constexpr int kCallBlockTableSize = 31;
constexpr int kCallBlockMethodOffset = 2;
// The class functions and the class object's call-block entries for the first four.
constexpr int kClassFunctionCount = 6;
constexpr int kClassForwarderCount = 4;
// Interface method tables: AddRef, Release, then the interface's methods from 2.
constexpr int kV1M0LastMethod = 25;
constexpr int kV1M1LastMethod = 28;
constexpr int kV1M0TableSize = 2 + kV1M0LastMethod - 1;
constexpr int kV1M1TableSize = 2 + kV1M1LastMethod - 1;

// One interface of the class: its id, its method table, a zero word.
struct ClassInterfaceEntry {
  const Guid* iid;
  const HostEntry* methodTable;
  uint32_t zero;
};
QOR_CHECK_SIZE(ClassInterfaceEntry, 12);

// Builds a class object (out) from the class data; 0 or 0x80000803.
using InitClassObjectEntry = int32_t (*)(ClassData* classData, uint32_t hostValue,
                                         const ClassInformation* classInformation,
                                         ClassObject** classObjectOut);
// Gives a class object back to its pool; 0.
using TermClassObjectEntry = int32_t (*)(ClassObject* classObject);
// Gives the class data block back to the monitor's pool; 0.
using TermClassDataEntry = int32_t (*)(ClassData* classData);

// 764 bytes on the host, from the monitor's pool; fields 1 to 22 in order.
struct ClassData {
  InitClassObjectEntry initClassObject;
  TermClassObjectEntry termClassObject;
  TermClassDataEntry termClassData;
  char eye[4];  // "CLAD"
  Guid classId;
  MemoryPool* monitorPool;
  Monitor* monitor;
  char namespaceName[32];  // "QOR", zero-filled behind
  int32_t namespaceNameLength;
  char className[32];  // "DataSet", zero-filled behind
  int32_t classNameLength;
  int32_t interfaceCount;
  ClassInterfaceEntry interfaces[2];  // V1M0, V1M1
  HostEntry componentMethodTable[kMethodCount + 1];
  HostEntry gateTable[kMethodCount];
  HostEntry callBlockTable[kCallBlockTableSize];
  HostEntry classFunctionTable[kClassFunctionCount];
  HostEntry interfaceForwarders[kClassForwarderCount];
  uint32_t emptyWord;
  HostEntry v1m0MethodTable[kV1M0TableSize];
  HostEntry v1m1MethodTable[kV1M1TableSize];
};
QOR_CHECK_SIZE(ClassData, 764);
QOR_CHECK_OFFSET(ClassData, eye, 12);
QOR_CHECK_OFFSET(ClassData, classId, 16);
QOR_CHECK_OFFSET(ClassData, monitorPool, 32);
QOR_CHECK_OFFSET(ClassData, monitor, 36);
QOR_CHECK_OFFSET(ClassData, namespaceName, 40);
QOR_CHECK_OFFSET(ClassData, namespaceNameLength, 72);
QOR_CHECK_OFFSET(ClassData, className, 76);
QOR_CHECK_OFFSET(ClassData, classNameLength, 108);
QOR_CHECK_OFFSET(ClassData, interfaceCount, 112);
QOR_CHECK_OFFSET(ClassData, interfaces, 116);
QOR_CHECK_OFFSET(ClassData, componentMethodTable, 140);
QOR_CHECK_OFFSET(ClassData, gateTable, 260);
QOR_CHECK_OFFSET(ClassData, callBlockTable, 376);
QOR_CHECK_OFFSET(ClassData, classFunctionTable, 500);
QOR_CHECK_OFFSET(ClassData, interfaceForwarders, 524);
QOR_CHECK_OFFSET(ClassData, emptyWord, 540);
QOR_CHECK_OFFSET(ClassData, v1m0MethodTable, 544);
QOR_CHECK_OFFSET(ClassData, v1m1MethodTable, 648);

// What the host hands DataSetU_MAIN.
struct ClassDataRequest {
  Monitor* monitor;
  ClassData** classDataOut;
  uint32_t* zeroOut;  // receives 0
};
QOR_CHECK_SIZE(ClassDataRequest, 12);

// The class entry named by the module table.
using ClassEntry = int32_t (*)(uint32_t ignored, ClassDataRequest* request);

}  // namespace qor
