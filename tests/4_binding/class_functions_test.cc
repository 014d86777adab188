/*
 * Checks the class object that a bound module makes from its class data block, and the functions
 * reached through the object's tables. SetUp binds the module and has its entry fill data_; the
 * tests then make objects with makeObject, mostly into object_, which TearDown terminates. An
 * object starts with one reference, counts further ones and is terminated when the last is
 * released. Other tests cover the creator tag copied from the thread record, failing allocations
 * and calls made through call blocks.
 */
#include "4_binding/class_functions.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "4_binding/interface_table.h"
#include "harness/dataset_harness.h"
#include "host/modules/bound_module.h"
#include "host/modules/class_information.h"
#include "host/modules/host_monitor.h"
#include "tests/support/failure_sweeps.h"
#include "tests/support/guid_bytes.h"
#include "tests/support/host_fixture.h"

namespace qor::test {
namespace {

// The class data block of the bound module, and class objects made from it.
class ClassObjectTest : public HostFixture {
 protected:
  void SetUp() override {
    HostFixture::SetUp();
    module_.emplace(host_, harness::moduleSource());
    uint32_t zero = 0;
    ClassDataRequest request{host_.monitor().get(), &data_, &zero};
    ASSERT_EQ(module_->classEntry()(0, &request), 0);
  }
  void TearDown() override {
    // The order matters: the object points to tables of the class data, and the functions called
    // here come from the module, so both blocks go before the module and the host.
    if (object_ != nullptr) data_->termClassObject(object_);
    data_->termClassData(data_);
    module_.reset();
    HostFixture::TearDown();
  }

  int32_t makeObject(ClassObject** out) {
    // 0xABCD is an arbitrary value that FieldsInOrder finds again in hostValue.
    return data_->initClassObject(data_, 0xABCD, host_.classInformation().get(), out);
  }
  template <typename Function>
  Function classFunction(int entry) {
    // Reads the table of object_, so that must be set first. The caller has to name the type that
    // fits the slot, as the cast checks nothing.
    return reinterpret_cast<Function>(object_->functionTable[entry]);
  }
  // This pool is separate from the one that holds the class data, so it can reach zero live blocks
  // while data_ still exists.
  host::CountedPool& classesPool() { return host_.monitor().memoryOwner().pool(); }

  std::optional<host::BoundModule> module_;
  ClassData* data_ = nullptr;
  ClassObject* object_ = nullptr;
};

TEST_F(ClassObjectTest, FieldsInOrder) {
  ASSERT_EQ(makeObject(&object_), 0);
  EXPECT_EQ(object_->functionTable, data_->classFunctionTable);
  EXPECT_EQ(object_->forwarderTable, data_->interfaceForwarders);
  EXPECT_EQ(std::string(object_->eye, 4), "CLAS");
  EXPECT_EQ(guidBytes(object_->clsid),
            registryGuidBytes("{8E6F3C32-5768-11D4-87B7-00C04F422C57}"));
  EXPECT_EQ(object_->referenceCount, 1);
  EXPECT_EQ(object_->methodTable, data_->componentMethodTable);
  EXPECT_EQ(object_->gateTable, data_->gateTable);
  EXPECT_EQ(object_->callBlockEntries, data_->callBlockTable);
  EXPECT_EQ(object_->classInformation, host_.classInformation().get());
  EXPECT_EQ(object_->interfaceCount, 2);
  EXPECT_EQ(object_->interfaces, data_->interfaces);
  EXPECT_EQ(object_->hostValue, 0xABCDu);
  EXPECT_EQ(object_->pool, host_.monitor().get()->memoryOwner->pool);
  EXPECT_EQ(object_->classData, data_);
  EXPECT_EQ(object_->emptyWord, 0u);
  for (uint32_t word : object_->emptyWords) EXPECT_EQ(word, 0u);
  EXPECT_TRUE(classesPool().owns(object_));
  EXPECT_EQ(classesPool().blockSize(object_), static_cast<int32_t>(sizeof(ClassObject)));
}

TEST_F(ClassObjectTest, InterfaceTableListsTheThreeInterfacesThenEnds) {
  ASSERT_EQ(makeObject(&object_), 0);
  const char* expected[] = {"{CBFB3DC1-4BAA-11D1-9AC7-00C04FB94656}",
                            "{8E6F3C30-5768-11D4-87B7-00C04F422C57}",
                            "{DF0B3D60-548F-101B-8E65-08002B2BD119}"};
  const InterfaceTableEntry* table = object_->interfaceTable;
  ASSERT_NE(table, nullptr);
  // The host walks the list to the pair of nulls.
  int listed = 0;
  // The list ends only where both pointers are null; an entry with one of them set still counts as
  // listed.
  while (table[listed].iid != nullptr || table[listed].functionTable != nullptr) {
    // Stops an overlong list before expected[3] would be read.
    ASSERT_LT(listed, 3) << "the list does not end after the three interfaces";
    EXPECT_EQ(guidBytes(*table[listed].iid), registryGuidBytes(expected[listed])) << listed;
    ++listed;
  }
  EXPECT_EQ(listed, 3);
  // Every class object lists the same constant table.
  ClassObject* second = nullptr;
  ASSERT_EQ(makeObject(&second), 0);
  EXPECT_EQ(second->interfaceTable, table);
  // TearDown knows only object_, so the second object is terminated here.
  EXPECT_EQ(data_->termClassObject(second), 0);
}

TEST_F(ClassObjectTest, CreatorTagCopiesTheThreadRecord) {
  struct Case {
    std::vector<uint8_t> bytes;
    int32_t recordResult;
    uint32_t identifier;
    int32_t length;
    bool copy;
  };
  // A record of three bytes gives identifier 0x77, length 3 and a copy. An empty record keeps the
  // identifier but has length 0 and a null pointer. When reading the record fails with 5, the tag
  // is all zero although two bytes were set, and the object is still made.
  for (const Case& c : {Case{{1, 2, 3}, 0, 0x77, 3, true}, Case{{}, 0, 0x77, 0, false},
                        Case{{9, 9}, 5, 0, 0, false}}) {
    host_.setThreadRecord(0x77, c.bytes);
    host_.setThreadRecordResult(c.recordResult);
    ClassObject* object = nullptr;
    ASSERT_EQ(makeObject(&object), 0);
    EXPECT_EQ(object->creatorTag.identifier, c.identifier);
    EXPECT_EQ(object->creatorTag.length, c.length);
    // ASSERT ends the test here if the copy is missing, before its bytes are read below.
    ASSERT_EQ(object->creatorTag.bytes != nullptr, c.copy);
    if (c.copy) {
      EXPECT_EQ(std::vector<uint8_t>(object->creatorTag.bytes, object->creatorTag.bytes + 3),
                c.bytes);
      EXPECT_NE(object->creatorTag.bytes, c.bytes.data()) << "a private copy";
      EXPECT_TRUE(classesPool().owns(object->creatorTag.bytes));
    }
    EXPECT_EQ(data_->termClassObject(object), 0);
    EXPECT_EQ(host_.liveBlocks(), 1) << "only the class data";
  }
}

TEST_F(ClassObjectTest, NoStorageKeepsNothingAndStoresNothing) {
  // A record with bytes in it makes the tag need a block of its own, which gives the sweep a
  // second allocation to fail.
  host_.setThreadRecord(0x31, {4, 5, 6, 7});
  host_.setTraceSwitch(true);
  ClassObject* stored = nullptr;
  int32_t result = 0;
  int64_t failures = runAllocationSweep(host_, {
      .arrange = [&] { host_.clearTraceLines(); },
      .act = [&] { result = makeObject(&stored); },
      .check =
          [&](const AllocationAttempt& attempt) {
            EXPECT_EQ(result, kResultNoStorage);
            EXPECT_EQ(stored, nullptr);
            // When the tag copy fails, the object has already been allocated, so an equal count
            // shows that it was given back.
            EXPECT_EQ(host_.liveBlocks(), attempt.liveBlocksBefore);
            EXPECT_EQ(host_.traceLines().back(), "WOI RETURN -2147481597=DataSetInitClassObject()");
          },
  });
  EXPECT_EQ(failures, 2) << "the object, then the tag copy";
  ASSERT_EQ(result, 0);
  // Hands the object from the successful last attempt to TearDown.
  object_ = stored;
}

TEST_F(ClassObjectTest, TermClassObjectGivesBackTheObjectAndItsTagCopy) {
  host_.setThreadRecord(0x31, {4, 5});
  ASSERT_EQ(makeObject(&object_), 0);
  host_.setTraceSwitch(true);
  EXPECT_EQ(data_->termClassObject(object_), 0);
  object_ = nullptr;
  // The object and its tag copy both come from this pool, so zero covers the two of them.
  EXPECT_EQ(classesPool().liveBlocks(), 0);
  EXPECT_TRUE(host_.poolMisuse().empty());
  ASSERT_EQ(host_.traceLines().size(), 2u);
  EXPECT_EQ(host_.traceLines()[0].rfind("WOI ENTRY DataSetTermClassObject() : classObject={", 0),
            0u);
  EXPECT_EQ(host_.traceLines()[1].rfind("WOI RETURN 0=DataSetTermClassObject() : classObject={", 0),
            0u);
}

TEST_F(ClassObjectTest, AddRefAndReleaseCountAndReportTheNewCount) {
  ASSERT_EQ(makeObject(&object_), 0);
  auto addRef = classFunction<ClassCountFunction>(kClassAddRef);
  auto release = classFunction<ClassCountFunction>(kClassRelease);
  int32_t count = 0;
  // The call context and the count pointer may each be null. The count runs 1, 2, 3 and back
  // through 2 to 1, so the object outlives this test body.
  EXPECT_EQ(addRef(object_, nullptr, &count), 0);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(addRef(object_, call(), nullptr), 0);
  EXPECT_EQ(object_->referenceCount, 3);
  EXPECT_EQ(release(object_, call(), &count), 0);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(release(object_, nullptr, nullptr), 0);
  EXPECT_EQ(object_->referenceCount, 1);
  EXPECT_EQ(classesPool().liveBlocks(), 1);
}

TEST_F(ClassObjectTest, ReleaseToZeroTerminatesTheObject) {
  ASSERT_EQ(makeObject(&object_), 0);
  host_.setTraceSwitch(true);
  auto release = classFunction<ClassCountFunction>(kClassRelease);
  EXPECT_EQ(release(object_, nullptr, nullptr), 0);
  // The release already terminated the object, so TearDown must not do it again.
  object_ = nullptr;
  EXPECT_EQ(classesPool().liveBlocks(), 0);
  // The release writes one line with the new count, followed by the entry and return lines of the
  // termination it triggers.
  ASSERT_EQ(host_.traceLines().size(), 3u);
  EXPECT_NE(host_.traceLines()[0].find("->Release(): new-refcnt=0"), std::string::npos);
  EXPECT_EQ(host_.traceLines()[1].rfind("WOI ENTRY DataSetTermClassObject()", 0), 0u);
}

TEST_F(ClassObjectTest, ForwardersRunTheClassFunctionsFromACallBlock) {
  ASSERT_EQ(makeObject(&object_), 0);
  int32_t count = 0;
  CallArgument argument{};
  argument.argumentKind = kArgumentIntOut;
  argument.value.pointer = &count;
  CallBlock block{};
  block.target = object_;
  block.context = call();
  block.argumentCount = 1;
  block.arguments = &argument;
  // A marker that no successful call returns, so a 0 afterwards was written by the forwarder.
  block.result = -99;
  reinterpret_cast<CallBlockEntry>(object_->forwarderTable[kClassAddRef])(&block);
  EXPECT_EQ(block.result, 0);
  EXPECT_EQ(count, 2);
  block.result = -99;
  reinterpret_cast<CallBlockEntry>(object_->forwarderTable[kClassRelease])(&block);
  EXPECT_EQ(block.result, 0);
  EXPECT_EQ(count, 1);

  // DataSetClassNew and the class delete, through their forwarders.
  ComponentReference* reference = nullptr;
  // The block still points to this argument, so changing its kind and pointer is enough to prepare
  // the next call.
  argument.argumentKind = kArgumentObjectOut;
  argument.value.pointer = &reference;
  reinterpret_cast<CallBlockEntry>(object_->forwarderTable[kClassNew])(&block);
  ASSERT_EQ(block.result, 0);
  ASSERT_NE(reference, nullptr);
  // The new component holds a reference to its class object, which raises the count from 1 to 2;
  // deleting it below brings the count back to 1.
  EXPECT_EQ(object_->referenceCount, 2);
  // The delete takes the reference itself, where the creation took the address of the variable to
  // store it in.
  argument.value.pointer = reference;
  block.result = -99;
  reinterpret_cast<CallBlockEntry>(object_->forwarderTable[kClassDelete])(&block);
  EXPECT_EQ(block.result, 0);
  EXPECT_EQ(object_->referenceCount, 1);
  // Comparing with a list of one shows that this reference was destroyed exactly once and no other
  // was.
  EXPECT_EQ(ctx_.destroyedReferences(), std::vector<ComponentReference*>{reference});
}

}  // namespace
}  // namespace qor::test
