// The class object: its creation and termination and its reference count.
#include "4_binding/class_functions.h"

#include <cstring>

#include "1_host/class_ids.h"
#include "2_framework/trace_line.h"
#include "4_binding/creator_tag.h"
#include "4_binding/interface_table.h"

namespace qor {

namespace {

// Common failure exit of DataSetInitClassObject. A null object means the first allocation failed
// and there is nothing to undo. Otherwise the tag copy goes back before the object, because the
// pointer to the copy is stored inside the object.
int32_t failInit(MemoryPool* pool, ClassObject* object) {
  if (object != nullptr) {
    releaseCreatorTag(pool, &object->creatorTag);
    poolRelease(pool, object, sizeof(ClassObject), kReleasePlain);
  }
  trace::line("WOI RETURN %d=DataSetInitClassObject()", raw(kResultNoStorage));
  return raw(kResultNoStorage);
}

}  // namespace

int32_t DataSetInitClassObject(ClassData* classData, uint32_t hostValue,
                               const ClassInformation* classInformation,
                               ClassObject** classObjectOut) {
  trace::line("WOI ENTRY DataSetInitClassObject()");
  MemoryPool* pool = classData->monitor->memoryOwner->pool;
  auto* object = static_cast<ClassObject*>(poolAllocate(pool, sizeof(ClassObject), kPoolPlain));
  if (object == nullptr) return failInit(pool, nullptr);
  // The zeroed block gives creatorTag a null bytes pointer, which is how releaseCreatorTag knows,
  // on the failure path, that no copy exists.
  std::memset(object, 0, sizeof(ClassObject));
  object->functionTable = classData->classFunctionTable;
  object->forwarderTable = classData->interfaceForwarders;
  std::memcpy(object->eye, "CLAS", 4);
  object->clsid = IYO_V1M1_CLSID;
  // This first count belongs to whoever asked for the class object. DataSetClassNew adds one for
  // each component, so with two live components the count is 3.
  object->referenceCount = 1;
  object->methodTable = classData->componentMethodTable;
  object->gateTable = classData->gateTable;
  object->callBlockEntries = classData->callBlockTable;
  object->classInformation = classInformation;
  object->interfaceCount = 2;
  object->interfaces = classData->interfaces;
  object->hostValue = hostValue;
  // Kept in the object so that DataSetTermClassObject returns the storage to the pool it came
  // from.
  object->pool = pool;
  object->classData = classData;
  // A refused thread record or an empty one still counts as success here; only a tag copy that
  // cannot be allocated ends the creation.
  if (!copyCreatorTag(pool, &object->creatorTag)) return failInit(pool, object);
  object->interfaceTable = kInterfaceTable;
  trace::line("WOI NEW-CLASS DataSet {%x}", trace::address(object));
  *classObjectOut = object;
  trace::line("WOI RETURN %d=DataSetInitClassObject()", raw(kResultOk));
  return raw(kResultOk);
}

int32_t DataSetTermClassObject(ClassObject* classObject) {
  // The address is taken now because the closing trace line is written after the object has gone
  // back to its pool.
  uint32_t shown = trace::address(classObject);
  trace::line("WOI ENTRY DataSetTermClassObject() : classObject={%x}", shown);
  MemoryPool* pool = classObject->pool;
  releaseCreatorTag(pool, &classObject->creatorTag);
  poolRelease(pool, classObject, sizeof(ClassObject), kReleasePlain);
  trace::line("WOI RETURN %d=DataSetTermClassObject() : classObject={%x}", raw(kResultOk), shown);
  return raw(kResultOk);
}

int32_t classAddRef(ClassObject* classObject, CallContext*, int32_t* newCount) {
  int32_t count = ++classObject->referenceCount;
  trace::line("WOI CLASS-REFCNT DataSet {%x}->AddRef(): new-refcnt=%d",
              trace::address(classObject), count);
  if (newCount != nullptr) *newCount = count;
  return raw(kResultOk);
}

int32_t classRelease(ClassObject* classObject, CallContext*, int32_t* newCount) {
  // The count is held in a local variable since the object may no longer exist when the function
  // returns.
  int32_t count = --classObject->referenceCount;
  trace::line("WOI CLASS-REFCNT DataSet {%x}->Release(): new-refcnt=%d",
              trace::address(classObject), count);
  if (newCount != nullptr) *newCount = count;
  // With a count of 2 the object stays and 1 is reported; with a count of 1 it is terminated and 0
  // is reported. The caller's count is stored before this step, and the term entry's own result is
  // dropped, so the answer is 0 either way. The object must not be touched after this line.
  if (count == 0) classObject->classData->termClassObject(classObject);
  return raw(kResultOk);
}

int32_t classNoOp() { return raw(kResultOk); }

}  // namespace qor
