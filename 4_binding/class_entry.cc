// DataSetU_MAIN, the class entry: builds the class data block; and its end.
#include "4_binding/class_entry.h"

#include <cstring>

#include "1_host/class_ids.h"
#include "2_framework/trace_line.h"
#include "4_binding/class_functions.h"
#include "4_binding/class_tables.h"

namespace qor {

namespace {

// Copies the characters without a terminator and returns their number: 3 for "QOR", 7 for
// "DataSet". The rest of the field keeps the zeros set in DataSetU_MAIN. The name must not be
// longer than N, as the length is not checked here.
template <size_t N>
int32_t writeName(char (&field)[N], const char* name) {
  size_t length = std::strlen(name);
  std::memcpy(field, name, length);
  return static_cast<int32_t>(length);
}

void writeClassData(ClassData* data, Monitor* monitor) {
  data->initClassObject = &DataSetInitClassObject;
  data->termClassObject = &DataSetTermClassObject;
  data->termClassData = &DataSetTermClassData;
  std::memcpy(data->eye, "CLAD", 4);
  data->classId = IYO_V1M1_CLSID;
  // Kept in the block because DataSetTermClassData receives nothing but the block and has to find
  // the pool there.
  data->monitorPool = monitor->pool;
  data->monitor = monitor;
  data->namespaceNameLength = writeName(data->namespaceName, "QOR");
  data->classNameLength = writeName(data->className, "DataSet");
  data->interfaceCount = 2;
  // The interface entries point at tables inside this same block, so the block must not be moved
  // or copied. Only addresses are taken here, which is why the tables can be filled further down.
  data->interfaces[0] = {&IYO_V1M0_IID, data->v1m0MethodTable, 0};
  data->interfaces[1] = {&IYO_V1M1_IID, data->v1m1MethodTable, 0};
  writeComponentMethodTable(data->componentMethodTable);
  writeGateTable(data->gateTable);
  writeCallBlockTable(data->callBlockTable);
  writeClassFunctionTable(data->classFunctionTable);
  writeClassForwarders(data->interfaceForwarders);
  writeInterfaceMethodTables(data->v1m0MethodTable, data->v1m1MethodTable);
}

}  // namespace

int32_t DataSetU_MAIN(uint32_t, ClassDataRequest* request) {
  Monitor* monitor = request->monitor;
  trace::line("WOI ENTRY DataSetU_MAIN() : monitor={%x}", trace::address(monitor));
  auto* data = static_cast<ClassData*>(poolAllocate(monitor->pool, sizeof(ClassData), kPoolPlain));
  if (data == nullptr) {
    trace::line("WOI RETURN %d=DataSetU_MAIN()", raw(kResultNoStorage));
    return raw(kResultNoStorage);
  }
  trace::line("WOI NEW-CLASSDATA DataSet {%x}", trace::address(data));
  // The pool is asked for plain storage, so the block is cleared here; writeClassData then sets
  // only the fields that need a value.
  std::memset(data, 0, sizeof(ClassData));
  // The block is complete before its address is stored through the request.
  writeClassData(data, monitor);
  *request->classDataOut = data;
  *request->zeroOut = 0;
  trace::line("WOI RETURN %d=DataSetU_MAIN()", raw(kResultOk));
  return raw(kResultOk);
}

int32_t DataSetTermClassData(ClassData* classData) {
  // Taken before the release, because the closing trace line still shows the address once the
  // block is gone.
  uint32_t shown = trace::address(classData);
  trace::line("WOI ENTRY DataSetTermClassData() : classData={%x}", shown);
  // The size has to match the one DataSetU_MAIN allocated.
  poolRelease(classData->monitorPool, classData, sizeof(ClassData), kReleasePlain);
  trace::line("WOI RETURN W_OK=DataSetTermClassData() : classData={%x}", shown);
  return raw(kResultOk);
}

}  // namespace qor
