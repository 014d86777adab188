/*
 * Checks the class data block that DataSetU_MAIN builds from a request and stores through the
 * pointers in it. Most tests call the statically linked entry, so table slots can be compared with
 * functions known by address; the last test goes through a bound module instead. The fixture keeps
 * the block in data_, and a test that ends it early has to clear that member. Covered are the pool
 * the block comes from, its fields and tables, its termination and the outcome when allocation
 * fails.
 */
#include "1_host/class_data.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "1_host/class_ids.h"
#include "3_dataset/bind_keys.h"
#include "3_dataset/dataset_methods.h"
#include "3_dataset/read_records.h"
#include "3_dataset/write_methods.h"
#include "4_binding/class_entry.h"
#include "4_binding/class_forwarders.h"
#include "4_binding/class_functions.h"
#include "4_binding/component_creation.h"
#include "4_binding/component_deletion.h"
#include "harness/dataset_harness.h"
#include "host/modules/bound_module.h"
#include "host/modules/host_monitor.h"
#include "tests/support/failure_sweeps.h"
#include "tests/support/host_fixture.h"

namespace qor::test {
namespace {

class ClassDataTest : public HostFixture {
 protected:
  void TearDown() override {
    // A test that already gave its block back sets data_ to null, so the block is not terminated
    // twice. This runs before the base TearDown because the block belongs to the monitor's pool.
    if (data_ != nullptr) DataSetTermClassData(data_);
    HostFixture::TearDown();
  }
  // Builds the block with the statically linked class entry, whose function
  // addresses this test can name.
  ClassData* build() {
    ClassDataRequest request{host_.monitor().get(), &data_, &zeroOut_};
    // The request carries the addresses of data_ and zeroOut_, so this call fills in both. EXPECT
    // is used because gtest's ASSERT macros cannot leave a function that returns a value; after a
    // failure the caller may get null.
    EXPECT_EQ(DataSetU_MAIN(0, &request), 0);
    return data_;
  }
  template <typename Function>
  static HostEntry entry(Function function) {
    return reinterpret_cast<HostEntry>(function);
  }

  ClassData* data_ = nullptr;
  // Starts nonzero so that a zero stored by the entry can be told from an untouched word.
  uint32_t zeroOut_ = 99;
};

TEST_F(ClassDataTest, StoresTheBlockAndZeroThroughTheRequest) {
  ClassData* data = build();
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(zeroOut_, 0u);
  host::CountedPool& pool = host_.monitor().poolOwner().pool();
  EXPECT_TRUE(pool.owns(data));
  EXPECT_EQ(pool.blockSize(data), static_cast<int32_t>(sizeof(ClassData)));
  EXPECT_EQ(pool.blockFlags(data), kPoolPlain);
}

TEST_F(ClassDataTest, NamingFieldsInOrder) {
  ClassData* data = build();
  EXPECT_EQ(data->initClassObject, &DataSetInitClassObject);
  EXPECT_EQ(data->termClassObject, &DataSetTermClassObject);
  EXPECT_EQ(data->termClassData, &DataSetTermClassData);
  EXPECT_EQ(std::string(data->eye, 4), "CLAD");
  EXPECT_TRUE(sameGuid(data->classId, IYO_V1M1_CLSID));
  EXPECT_EQ(data->monitor, host_.monitor().get());
  EXPECT_EQ(data->monitorPool, host_.monitor().get()->pool);
  // The names are followed by zeros to the end of their fields.
  EXPECT_EQ(std::string(data->namespaceName, sizeof data->namespaceName),
            std::string("QOR") + std::string(29, '\0'));
  EXPECT_EQ(data->namespaceNameLength, 3);
  // The whole field is compared: 7 letters and 25 zeros make 32 bytes, the same size as 3 and 29
  // above. The length fields leave the zeros out.
  EXPECT_EQ(std::string(data->className, sizeof data->className),
            std::string("DataSet") + std::string(25, '\0'));
  EXPECT_EQ(data->classNameLength, 7);
  EXPECT_EQ(data->emptyWord, 0u);
}

TEST_F(ClassDataTest, InterfacesNameTheirIdsAndMethodTables) {
  ClassData* data = build();
  EXPECT_EQ(data->interfaceCount, 2);
  EXPECT_EQ(data->interfaces[0].iid, &IYO_V1M0_IID);
  EXPECT_EQ(data->interfaces[0].methodTable, data->v1m0MethodTable);
  EXPECT_EQ(data->interfaces[0].zero, 0u);
  EXPECT_EQ(data->interfaces[1].iid, &IYO_V1M1_IID);
  EXPECT_EQ(data->interfaces[1].methodTable, data->v1m1MethodTable);
  EXPECT_EQ(data->interfaces[1].zero, 0u);
}

TEST_F(ClassDataTest, ComponentMethodTableHoldsTheMethodsInOrderThenCompDtor) {
  ClassData* data = build();
  // Thirty entries are listed, with CompDtor last at index 29. A smaller kMethodCount would not
  // compile, and a larger one would leave null slots that the inclusive loop below compares as
  // well.
  const HostEntry expected[kMethodCount + 1] = {
      entry(&init),           entry(&defineVariables),       entry(&ContainerGet),
      entry(&Close),          entry(&NameGet),               entry(&LabelGet),
      entry(&LabelSet),       entry(&TypeGet),               entry(&TypeSet),
      entry(&DateCreatedGet), entry(&DateModifiedGet),       entry(&RecordLengthGet),
      entry(&CompressionRoutineGet), entry(&BookmarkLengthGet), entry(&IsIndexedGet),
      entry(&IsOffsetAddressableGet), entry(&GetRecordCounts), entry(&LockRecord),
      entry(&GetColumnDefs),  entry(&ProjectColumns),        entry(&ReadRecords),
      entry(&AddRecords),     entry(&UpdateRecords),         entry(&AlterColumnDef),
      entry(&DeleteRecords),  entry(&ChangeMode),            entry(&GetRecordCounts_2),
      entry(&ReadRecords_2),  entry(&AlterColumnDef_2),      entry(&CompDtor),
  };
  for (int i = 0; i <= kMethodCount; ++i) EXPECT_EQ(data->componentMethodTable[i], expected[i]) << i;
}

TEST_F(ClassDataTest, ClassTablesHoldTheClassFunctionsInOrder) {
  ClassData* data = build();
  const HostEntry functions[kClassFunctionCount] = {
      entry(&classAddRef),        entry(&classRelease),
      entry(&DataSetClassNew),    entry(&iyoV1m1ClassDelete),
      entry(&deleteThroughComponent), entry(&classNoOp)};
  for (int i = 0; i < kClassFunctionCount; ++i)
    EXPECT_EQ(data->classFunctionTable[i], functions[i]) << i;
  // The forwarders follow the order of the first four class functions; the last two have no
  // counterpart in this list.
  const HostEntry forwarders[kClassForwarderCount] = {
      entry(&forwardClassAddRef), entry(&forwardClassRelease), entry(&forwardClassNew),
      entry(&forwardClassDelete)};
  for (int i = 0; i < kClassForwarderCount; ++i)
    EXPECT_EQ(data->interfaceForwarders[i], forwarders[i]) << i;
  EXPECT_EQ(reinterpret_cast<ClassNoOpFunction>(data->classFunctionTable[kClassNoOp])(), 0);
}

TEST_F(ClassDataTest, TermClassDataGivesTheBlockBackToTheMonitorPool) {
  ClassData* data = build();
  // Switched on after build(), so just the entry and return lines of the termination are counted.
  host_.setTraceSwitch(true);
  EXPECT_EQ(DataSetTermClassData(data), 0);
  data_ = nullptr;
  EXPECT_EQ(host_.liveBlocks(), 0);
  EXPECT_TRUE(host_.poolMisuse().empty());
  ASSERT_EQ(host_.traceLines().size(), 2u);
  // rfind with position 0 is a starts-with test, which leaves the printed block contents open.
  EXPECT_EQ(host_.traceLines()[0].rfind("WOI ENTRY DataSetTermClassData() : classData={", 0), 0u);
  EXPECT_EQ(host_.traceLines()[1].rfind("WOI RETURN W_OK=DataSetTermClassData() : classData={", 0),
            0u);
}

// Through the class entry the module table names, as the host calls it.
TEST_F(ClassDataTest, NoStorageStoresNothingAndKeepsNothing) {
  host::BoundModule module(host_, harness::moduleSource());
  // Marker values, neither null nor zero, show that a failed attempt writes nothing at all; this
  // address is not dereferenced.
  ClassData* stored = reinterpret_cast<ClassData*>(0x1234);
  uint32_t zeroWord = 77;
  int32_t result = 0;
  host_.setTraceSwitch(true);
  int64_t failures = runAllocationSweep(host_, {
      .arrange = [&] { host_.clearTraceLines(); },
      .act =
          [&] {
            ClassDataRequest request{host_.monitor().get(), &stored, &zeroWord};
            result = module.classEntry()(0, &request);
          },
      .check =
          [&](const AllocationAttempt& attempt) {
            EXPECT_EQ(result, kResultNoStorage);
            EXPECT_EQ(stored, reinterpret_cast<ClassData*>(0x1234));
            EXPECT_EQ(zeroWord, 77u);
            EXPECT_EQ(host_.liveBlocks(), attempt.liveBlocksBefore);
            EXPECT_EQ(host_.traceLines().back(), "WOI RETURN -2147481597=DataSetU_MAIN()");
          },
  });
  // One failure means the build makes a single allocation. The attempt after it succeeded, so
  // stored now points to a real block.
  EXPECT_EQ(failures, 1);
  ASSERT_EQ(result, 0);
  // The block is held in a local that TearDown does not know, so it has to be ended here.
  stored->termClassData(stored);
}

}  // namespace
}  // namespace qor::test
