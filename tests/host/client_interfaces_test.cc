/*
 * Drives the runtime's interface store with a fake class object, so that its rules on counts and
 * identity can be checked without a module's own code. An offer for a component reference makes a
 * manager, which takes one count on the reference, and a first object; queries through that
 * manager add further objects or raise the count of one that exists. Releasing counts an object's
 * link down, and at 0 the link goes back to the runtime, which frees the object and, with its last
 * object, the manager. The fake entries log their runs in a global list the tests read back. What
 * a test takes from the fixture's runtime has to be released before its teardown, which expects no
 * live object, manager or open context.
 */
#include "host/runtime/client_interfaces.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "1_host/call_block.h"
#include "1_host/class_object.h"
#include "harness/dataset_harness.h"
#include "harness/type_library_double.h"
#include "platform/automation.h"
#include "host/contexts/component_references.h"
#include "host/runtime/dual_runtime.h"
#include "tests/support/failure_sweeps.h"
#include "tests/support/guid_bytes.h"
#include "tests/support/host_fixture.h"
#include "tests/support/run_together.h"

namespace qor::host {
namespace {

// The copy reads sizeof guid bytes whatever the vector holds, so the helper must have returned at
// least that many.
Guid guidOf(const std::string& registryText) {
  std::vector<uint8_t> bytes = test::registryGuidBytes(registryText);
  Guid guid;
  std::memcpy(&guid, bytes.data(), sizeof guid);
  return guid;
}

// The platform's GUID and the host's Guid are separate types, so the value crosses by its bytes;
// this relies on both having the same size and layout.
Guid guidOf(const GUID& guid) {
  Guid copy;
  std::memcpy(&copy, &guid, sizeof copy);
  return copy;
}

// The ids the class's interface table lists, in registry notation.
const Guid kV1M0 = guidOf("{CBFB3DC1-4BAA-11D1-9AC7-00C04FB94656}");
const Guid kV1M1 = guidOf("{8E6F3C30-5768-11D4-87B7-00C04F422C57}");
// This is the standard id of ISupportErrorInfo. A query for it gets an object of its own link
// type, unlike the two custom interfaces.
const Guid kSupportErrorInfo = guidOf("{DF0B3D60-548F-101B-8E65-08002B2BD119}");

// Function tables stand-ins: only their addresses matter here.
HostEntry gV1M0Table[31];
HostEntry gV1M1Table[34];
HostEntry gSupportErrorInfoTable[4];
// The pair of nulls ends the table. V1M1 stands second on purpose of the checks below: an offer
// has to return the V1M1 object, so a store that simply took the first row would be noticed.
const InterfaceTableEntry kFakeInterfaceTable[] = {
    {&kV1M0, gV1M0Table},
    {&kV1M1, gV1M1Table},
    {&kSupportErrorInfo, gSupportErrorInfoTable},
    {nullptr, nullptr},
};

// The class's call-block count entries, as the fake class object offers them.
struct CountCall {
  // Either kCallBlockAddRefEntry or kCallBlockReleaseEntry, written by the fake that ran.
  int entry;
  void* target;
  // Compared with the test's own call() to tell a count taken during an offer from one given back
  // under linkReleased's context.
  CallContext* context;
  bool runTokenHeld;  // by the thread that ran the entry
  uint32_t threadId;  // what the module read as that thread's identity
};
// Global because the entries are plain functions with no place for a test pointer. SetUp empties
// it, and tests that make several attempts empty it again between them.
std::vector<CountCall> gCountCalls;
// Any value but 0 makes fakeAddRef refuse with that value as its result.
int32_t gAddRefResult = 0;

// Samples the run token and the thread identity while the entry is still running and on its own
// thread, since both may be put back as soon as the entry returns.
CountCall countCall(int entry, const CallBlock* block) {
  Host& host = Host::current();
  return {entry, block->target, block->context, host.runToken().heldByCaller(),
          currentThreadId(host.hostBlock())};
}

// Logs the call even when it refuses, but a refusal leaves both the reference's count and the
// caller's count variable as they were.
void fakeAddRef(CallBlock* block) {
  gCountCalls.push_back(countCall(kCallBlockAddRefEntry, block));
  if (gAddRefResult != 0) {
    block->result = gAddRefResult;
    return;
  }
  // The new count is stored in the reference and also handed back through the pointer in argument
  // 0, so a count of 1 becomes 2 in both places.
  auto* reference = static_cast<ComponentReference*>(block->target);
  *static_cast<int32_t*>(block->arguments[0].value.pointer) = ++reference->referenceCount;
  block->result = 0;
}

// Counts down and nothing more: at 0 the reference is not destroyed, because here it is a member
// of the fixture and not a block of a pool.
void fakeRelease(CallBlock* block) {
  gCountCalls.push_back(countCall(kCallBlockReleaseEntry, block));
  auto* reference = static_cast<ComponentReference*>(block->target);
  *static_cast<int32_t*>(block->arguments[0].value.pointer) = --reference->referenceCount;
  block->result = 0;
}

// Entries are picked by their position, so AddRef has to stay ahead of Release; swapped, taking a
// count would lower it.
const HostEntry kFakeCallBlockEntries[] = {reinterpret_cast<HostEntry>(&fakeAddRef),
                                           reinterpret_cast<HostEntry>(&fakeRelease)};

// Offers a hand-built reference to a runtime of its own. The reference starts with one count that
// stands for the test, so a manager brings it to 2 and the manager's end brings it back to 1,
// never to 0.
class ClientInterfacesTest : public test::HostFixture {
 protected:
  // Has to stay repeatable: one test calls it again between its cases to undo the damage the
  // previous case did.
  void SetUp() override {
    test::HostFixture::SetUp();
    gCountCalls.clear();
    gAddRefResult = 0;
    // The eye is four characters with no terminator, which is why it is copied with memcpy and
    // read elsewhere with an explicit length of 4.
    std::memcpy(classObject_.eye, "CLAS", 4);
    classObject_.callBlockEntries = kFakeCallBlockEntries;
    classObject_.interfaceTable = kFakeInterfaceTable;
    std::memcpy(reference_.eye, "CREF", 4);
    reference_.referenceCount = 1;
    reference_.pClassObject = &classObject_;
  }
  // The checks come before the base teardown, while the host and the runtime are still whole. Open
  // contexts must be 0 as well, because linkReleased has to end the context that was begun for it.
  void TearDown() override {
    EXPECT_EQ(interfaces().liveObjects(), 0);
    EXPECT_EQ(interfaces().liveManagers(), 0);
    EXPECT_EQ(runtime_.openContexts(), 0);
    test::HostFixture::TearDown();
  }

  ClientInterfaces& interfaces() { return runtime_.interfaces(); }
  DualRuntime* record() { return runtime_.record(); }

  // A refused offer fails the test without stopping it and returns null, so a test that goes on to
  // use the result should assert on it first.
  InterfaceObject* offer() {
    void* out = nullptr;
    EXPECT_EQ(runtime_.offerInterface(call(), &reference_, &out), 0);
    return static_cast<InterfaceObject*>(out);
  }
  // What the module's QueryInterface does with the runtime.
  InterfaceObject* query(InterfaceObject* from, const Guid& iid, int32_t* foundOut = nullptr) {
    void* out = this;  // anything: a not-found answer must clear it
    // Neither answer the runtime gives, 0 or 1, so a status of 0 with no answer written would show
    // up as "found" with the pointer check below still applied.
    int32_t found = -1;
    // The manager and its runtime are reached from the object itself, as a client's call would
    // reach them. This also lets the helper serve objects of a runtime other than the fixture's.
    ComponentManager* manager = from->pIfaceLink->pCompMgr;
    EXPECT_EQ(manager->pRuntime->queryInterface(manager->pRuntime, manager, &iid, &out, &found), 0);
    if (foundOut != nullptr) *foundOut = found;
    // The two answers must agree: a found id comes with an object, and a not-found one with a
    // cleared pointer.
    EXPECT_EQ(found != 0, out != nullptr);
    return static_cast<InterfaceObject*>(out);
  }
  // What the module's Release does.
  static uint32_t release(InterfaceObject* object) {
    // After a return of 0 the object and its link have been handed to the runtime and must not be
    // touched again.
    InterfaceLink* link = object->pIfaceLink;
    // Interlocked because other threads may be raising or lowering the same count; exactly one
    // caller sees 0 and reports the link.
    auto left = static_cast<uint32_t>(InterlockedDecrement(reinterpret_cast<LONG*>(&link->refcnt)));
    if (left == 0) {
      // Only the release that reaches 0 needs a context. It is begun here and ended by
      // linkReleased, also when that refuses the link.
      CallContext frame{};
      DualRuntime* runtime = link->pCompMgr->pRuntime;
      initContext(runtime, &frame);
      runtime->linkReleased(&frame, link);
    }
    return left;
  }
  // What the module's first GetTypeInfo on the object does: one reference
  // of the type information stays in the object.
  static void cacheTypeInfo(InterfaceObject* object, harness::TypeInfoDouble& typeInfo) {
    // The double starts with no references, so this one makes 1 and a single Release by the host
    // brings it back to 0.
    typeInfo.AddRef();
    object->cachedTypeInfo = static_cast<ITypeInfo*>(&typeInfo);
  }
  // Reads and clears in one step, so that the next case of a loop counts only its own lines.
  std::vector<std::string> takeServiceMisuse() {
    std::vector<std::string> lines = host_.serviceMisuse();
    host_.clearServiceMisuse();
    return lines;
  }

  ClassObject classObject_{};
  ComponentReference reference_{};
  // Declared last and therefore destroyed first, while the reference and the class object its
  // managers may point to still exist.
  DualRuntimeHost runtime_{host_, 1};
};

// The first interface ---------------------------------------------------------------

TEST_F(ClientInterfacesTest, OfferBuildsTheManagerAndTheV1M1Object) {
  InterfaceObject* object = offer();
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(object->functionTable, gV1M1Table);
  EXPECT_EQ(test::guidBytes(object->iid), test::guidBytes(kV1M1));
  EXPECT_EQ(object->cachedTypeInfo, nullptr);
  InterfaceLink* link = object->pIfaceLink;
  ASSERT_NE(link, nullptr);
  EXPECT_EQ(std::string(link->eye, 4), "DIFL");
  // This one count belongs to the client that received the object; the manager's hold on it is not
  // counted.
  EXPECT_EQ(link->refcnt, 1u);
  EXPECT_EQ(link->type, voiDualIfaceTypeCustom);
  ComponentManager* manager = link->pCompMgr;
  ASSERT_NE(manager, nullptr);
  EXPECT_EQ(std::string(manager->eye, 4), "DCMG");
  EXPECT_EQ(manager->objHdr.type, voiDualObjTypeComp);
  EXPECT_EQ(manager->u.compRef, &reference_);
  EXPECT_EQ(manager->pRuntime, record());
  EXPECT_EQ(interfaces().managerOf(&reference_), manager);

  // Asserted rather than expected, since the lines below index into the list.
  ASSERT_EQ(gCountCalls.size(), 1u) << "the manager takes one count on the reference";
  EXPECT_EQ(gCountCalls[0].entry, kCallBlockAddRefEntry);
  EXPECT_EQ(gCountCalls[0].target, &reference_);
  EXPECT_EQ(gCountCalls[0].context, call());
  EXPECT_EQ(reference_.referenceCount, 2);

  // The whole chain runs here: the link goes from 1 to 0, the object is freed, the manager has no
  // object left, and the fake Release takes the reference from 2 to 1.
  EXPECT_EQ(release(object), 0u);
  EXPECT_EQ(reference_.referenceCount, 1) << "the count goes back with the last interface";
  ASSERT_EQ(gCountCalls.size(), 2u);
  EXPECT_EQ(gCountCalls[1].entry, kCallBlockReleaseEntry);
  EXPECT_EQ(host_.liveBlocks(), 0);
}

// An offer for a reference that already has a manager is answered with the existing object. The
// link then stands at 2, one per offer, while the reference stays at 2: the test's count and the
// manager's. Both pointers are the same object, so it takes two releases to free it.
TEST_F(ClientInterfacesTest, SecondOfferUsesTheSameManager) {
  InterfaceObject* first = offer();
  InterfaceObject* second = offer();
  EXPECT_EQ(first, second);
  EXPECT_EQ(first->pIfaceLink->refcnt, 2u);
  EXPECT_EQ(interfaces().liveManagers(), 1);
  EXPECT_EQ(reference_.referenceCount, 2) << "one count per manager, not per interface";
  release(first);
  release(second);
}

// The offer checks the reference before it does anything with it: each spoilt case ends in a
// misuse status with one recorded line, a null result and no count taken.
TEST_F(ClientInterfacesTest, OfferRefusesWhatIsNotALiveDataSet) {
  struct Case {
    const char* what;
    void (*spoil)(ComponentReference&);
  };
  // The third case writes through pClassObject, which the second case set to null, so it depends
  // on the reset at the top of the loop.
  const Case cases[] = {
      {"eye", [](ComponentReference& r) { std::memcpy(r.eye, "CREX", 4); }},
      {"class object", [](ComponentReference& r) { r.pClassObject = nullptr; }},
      {"interface table", [](ComponentReference& r) { r.pClassObject->interfaceTable = nullptr; }},
  };
  for (const Case& c : cases) {
    // Puts back what the previous case spoilt, for example the eye from "CREX" to "CREF", so that
    // only one thing is wrong at a time.
    SetUp();
    c.spoil(reference_);
    void* out = nullptr;
    EXPECT_EQ(runtime_.offerInterface(call(), &reference_, &out), kInterfaceMisuse) << c.what;
    EXPECT_EQ(out, nullptr) << c.what;
    EXPECT_EQ(takeServiceMisuse().size(), 1u) << c.what;
    EXPECT_TRUE(gCountCalls.empty()) << c.what;
  }
  EXPECT_EQ(host_.liveBlocks(), 0);
}

// When the class refuses the count, its own status is what the offer returns, the storage is given
// back, and no manager stays on record for the reference.
TEST_F(ClientInterfacesTest, RefusedCountOnTheReferenceLeavesNothing) {
  // The cast is needed because the top bit is set, which makes the value negative as an int32_t.
  gAddRefResult = static_cast<int32_t>(0x8001F9AB);
  void* out = nullptr;
  EXPECT_EQ(runtime_.offerInterface(call(), &reference_, &out), gAddRefResult);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(host_.liveBlocks(), 0);
  EXPECT_EQ(interfaces().managerOf(&reference_), nullptr);
}

// Lets allocations of an offer fail and checks each failed attempt. A manager or count that an
// earlier step had already made must have been undone by the time the offer returns.
TEST_F(ClientInterfacesTest, OfferWithoutStorageLeavesNothing) {
  test::AllocationSweep sweep;
  void* out = nullptr;
  int32_t status = 0;
  // An earlier attempt's pointer or logged calls must not be taken for this one's.
  sweep.arrange = [&] {
    out = nullptr;
    gCountCalls.clear();
  };
  sweep.act = [&] { status = runtime_.offerInterface(call(), &reference_, &out); };
  sweep.check = [&](const test::AllocationAttempt& attempt) {
    EXPECT_EQ(status, kResultNoStorage);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(host_.liveBlocks(), attempt.liveBlocksBefore);
    // Back at the test's own count, whether the manager's count was never taken or was given back.
    EXPECT_EQ(reference_.referenceCount, 1);
    EXPECT_EQ(interfaces().liveManagers(), 0);
  };
  // An attempt that got through has made a live object; releasing it brings the host back to where
  // the next attempt starts from.
  sweep.dispose = [&] {
    if (out != nullptr) release(static_cast<InterfaceObject*>(out));
  };
  // More than 0 is required because the checks above prove nothing if no attempt ever failed.
  EXPECT_GT(test::runAllocationSweep(host_, sweep), 0);
}

// Identity ---------------------------------------------------------------------------

struct QueryCase {
  const char* name;
  Guid iid;
  const HostEntry* table;  // null: not found
  int32_t linkType;
  // The id stored in the object, which can differ from the id asked for: a query for IUnknown
  // yields an object that carries the V1M1 id.
  Guid objectIid;
  bool sameAsFirst;  // the V1M1 object the client got first
};

// Found by GoogleTest through its name; without it a failing case would be printed as raw bytes.
void PrintTo(const QueryCase& c, std::ostream* os) { *os << c.name; }

class QueryInterfaceTableTest : public ClientInterfacesTest,
                                public ::testing::WithParamInterface<QueryCase> {};

// For an id answered by the first object the link goes 1 by the offer, 2 by the query and 3 by the
// second query, then back down to 0. For V1M0 the new object has its own link, which goes 1, 2, 1,
// 0 while the first stays at 1.
TEST_P(QueryInterfaceTableTest, IdGetsItsObject) {
  const QueryCase& c = GetParam();
  InterfaceObject* first = offer();
  int32_t found = -1;
  InterfaceObject* object = query(first, c.iid, &found);
  if (c.table == nullptr) {
    EXPECT_EQ(found, 0);
    EXPECT_EQ(object, nullptr);
    // A not-found answer must not leave a half-made object behind; only the offered one is live.
    EXPECT_EQ(interfaces().liveObjects(), 1);
  } else {
    EXPECT_EQ(found, 1);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->functionTable, c.table);
    EXPECT_EQ(object->pIfaceLink->type, c.linkType);
    EXPECT_EQ(test::guidBytes(object->iid), test::guidBytes(c.objectIid));
    EXPECT_EQ(object->pIfaceLink->pCompMgr, first->pIfaceLink->pCompMgr);
    EXPECT_EQ(object == first, c.sameAsFirst);
    EXPECT_EQ(object->pIfaceLink->refcnt, c.sameAsFirst ? 2u : 1u);
    // Asking again adds a count to the same object.
    InterfaceObject* again = query(first, c.iid);
    EXPECT_EQ(again, object);
    EXPECT_EQ(object->pIfaceLink->refcnt, c.sameAsFirst ? 3u : 2u);
    release(again);
    release(object);
  }
  // Reaches 0 only if the queries above added exactly as many counts as were released.
  EXPECT_EQ(release(first), 0u);
  EXPECT_EQ(reference_.referenceCount, 1);
}

// IUnknown and IDispatch share the V1M1 object, which keeps COM's rule that asking one component
// for IUnknown gives the same pointer each time. The last id differs from V1M1's in a single
// digit, 3C32 against 3C30, so a comparison of only part of the id would fail. Rows with a null
// table leave link type and object id unread.
INSTANTIATE_TEST_SUITE_P(
    Ids, QueryInterfaceTableTest,
    ::testing::Values(
        QueryCase{"V1M0", kV1M0, gV1M0Table, voiDualIfaceTypeCustom, kV1M0, false},
        QueryCase{"V1M1", kV1M1, gV1M1Table, voiDualIfaceTypeCustom, kV1M1, true},
        QueryCase{"IUnknown", guidOf(IID_IUnknown), gV1M1Table, voiDualIfaceTypeCustom, kV1M1,
                  true},
        QueryCase{"IDispatch", guidOf(IID_IDispatch), gV1M1Table, voiDualIfaceTypeCustom, kV1M1,
                  true},
        QueryCase{"SupportErrorInfo", kSupportErrorInfo, gSupportErrorInfoTable,
                  voiDualIfaceTypeSEI, kSupportErrorInfo, false},
        QueryCase{"ErrorInfo", guidOf(IID_IErrorInfo), nullptr, 0, {}, false},
        QueryCase{"ClassId", guidOf("{8E6F3C32-5768-11D4-87B7-00C04F422C57}"), nullptr, 0, {},
                  false}),
    [](const ::testing::TestParamInfo<QueryCase>& param) { return std::string(param.param.name); });

// Two kinds of gap get the same answer: V1M0 is listed but has no function table, and the
// support-error-info id is not listed at all. V1M1 keeps its table because the offer needs it.
TEST_F(ClientInterfacesTest, IdWithoutFunctionTableIsNotFound) {
  const InterfaceTableEntry partial[] = {{&kV1M0, nullptr}, {&kV1M1, gV1M1Table}, {nullptr, nullptr}};
  classObject_.interfaceTable = partial;
  InterfaceObject* first = offer();
  int32_t found = -1;
  EXPECT_EQ(query(first, kV1M0, &found), nullptr);
  EXPECT_EQ(found, 0);
  EXPECT_EQ(query(first, kSupportErrorInfo, &found), nullptr);
  release(first);
}

// A client may pass none for the id or for its variable; the module passes
// both on untouched. That is the client's mistake, answered, not a misuse.
TEST_F(ClientInterfacesTest, NoneIdOrVariableOfTheClientIsAnsweredWithEPointer) {
  InterfaceObject* first = offer();
  ComponentManager* manager = first->pIfaceLink->pCompMgr;
  // A recognizable value that must survive. This differs from a not-found answer, which clears the
  // client's variable.
  void* variable = this;
  struct Case {
    const char* what;
    const Guid* iid;
    void** out;
  };
  for (const Case& c : {Case{"none id", nullptr, &variable}, Case{"none variable", &kV1M0, nullptr},
                        Case{"both none", nullptr, nullptr}}) {
    int32_t found = -1;
    EXPECT_EQ(record()->queryInterface(record(), manager, c.iid, c.out, &found),
              static_cast<int32_t>(E_POINTER))
        << c.what;
    // The call failed before there was an answer, so the found flag stays unwritten as well.
    EXPECT_EQ(found, -1) << c.what;
    EXPECT_EQ(variable, this) << c.what;
    EXPECT_TRUE(takeServiceMisuse().empty()) << c.what;
    EXPECT_EQ(interfaces().liveObjects(), 1) << c.what;
    EXPECT_EQ(first->pIfaceLink->refcnt, 1u) << c.what;
  }
  release(first);
}

// The manager and the first object exist before the sweep, so only the storage for the V1M0 object
// is at stake. A failure is reported as missing storage and must not look like a not-found answer:
// the found flag keeps its -1.
TEST_F(ClientInterfacesTest, NewObjectWithoutStorageIsNoStorageAndNothingMade) {
  InterfaceObject* first = offer();
  test::AllocationSweep sweep;
  void* out = nullptr;
  int32_t found = -1;
  int32_t status = 0;
  ComponentManager* manager = first->pIfaceLink->pCompMgr;
  sweep.arrange = [&] {
    out = nullptr;
    found = -1;
  };
  sweep.act = [&] { status = record()->queryInterface(record(), manager, &kV1M0, &out, &found); };
  sweep.check = [&](const test::AllocationAttempt& attempt) {
    EXPECT_EQ(status, kResultNoStorage);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(found, -1);
    EXPECT_EQ(host_.liveBlocks(), attempt.liveBlocksBefore);
    // The first object is untouched by the failed attempts and stays usable.
    EXPECT_EQ(interfaces().liveObjects(), 1);
  };
  sweep.dispose = [&] {
    if (out != nullptr) release(static_cast<InterfaceObject*>(out));
  };
  EXPECT_GT(test::runAllocationSweep(host_, sweep), 0);
  release(first);
}

// Lifetime -----------------------------------------------------------------------------

TEST_F(ClientInterfacesTest, LinkReleasedFreesTheObjectAndTheLastOneTheManager) {
  InterfaceObject* first = offer();
  InterfaceObject* v1m0 = query(first, kV1M0);
  InterfaceObject* sei = query(first, kSupportErrorInfo);
  ASSERT_EQ(interfaces().liveObjects(), 3);
  // Taken with all three objects alive. The drop by exactly one below shows that an object and its
  // link go back as a single block.
  int64_t blocks = host_.liveBlocks();

  EXPECT_EQ(release(v1m0), 0u);
  EXPECT_EQ(interfaces().liveObjects(), 2);
  EXPECT_EQ(host_.liveBlocks(), blocks - 1);
  EXPECT_EQ(runtime_.releasedLinks().size(), 1u);

  // A new request after the release makes a new object.
  InterfaceObject* v1m0Again = query(first, kV1M0);
  EXPECT_EQ(v1m0Again->pIfaceLink->refcnt, 1u);
  EXPECT_EQ(release(v1m0Again), 0u);

  // The first object has no special standing: the manager lives until the last of its objects is
  // gone, whichever that is.
  EXPECT_EQ(release(first), 0u);
  EXPECT_EQ(interfaces().liveManagers(), 1) << "the support-error-info interface still lives";
  EXPECT_EQ(reference_.referenceCount, 2);
  EXPECT_EQ(release(sei), 0u);
  EXPECT_EQ(interfaces().liveManagers(), 0);
  EXPECT_EQ(reference_.referenceCount, 1);
  // One AddRef and one Release for the whole life of the manager, however many objects came and
  // went.
  ASSERT_EQ(gCountCalls.size(), 2u);
  EXPECT_EQ(gCountCalls[1].entry, kCallBlockReleaseEntry);
  EXPECT_NE(gCountCalls[1].context, call()) << "given back with linkReleased's context";
  EXPECT_EQ(host_.liveBlocks(), 0);
  // One link for each object freed: v1m0, v1m0Again, first and sei.
  EXPECT_EQ(runtime_.releasedLinks().size(), 4u);
}

// Covers the gap between a client's count reaching 0 and the runtime hearing of it. A query in
// that gap has to make a new object, since raising the old count from 0 would hand out something
// about to be freed.
TEST_F(ClientInterfacesTest, ObjectWhoseCountReachedZeroIsNotHandedOutAgain) {
  InterfaceObject* first = offer();
  InterfaceObject* v1m0 = query(first, kV1M0);
  // The client's Release has counted down, and linkReleased is yet to come.
  InterlockedDecrement(reinterpret_cast<LONG*>(&v1m0->pIfaceLink->refcnt));
  InterfaceObject* fresh = query(first, kV1M0);
  EXPECT_NE(fresh, v1m0);
  EXPECT_EQ(v1m0->pIfaceLink->refcnt, 0u) << "a count of 0 is never raised again";
  EXPECT_EQ(fresh->pIfaceLink->refcnt, 1u);
  // The link is reported by hand because the release helper would count down once more, from 0.
  CallContext frame{};
  initContext(record(), &frame);
  EXPECT_EQ(record()->linkReleased(&frame, v1m0->pIfaceLink), 0);
  // The late report must remove only the old object and not whatever now answers for the id. This
  // query also raises the new object to 2, hence its two releases.
  EXPECT_EQ(query(first, kV1M0), fresh) << "the new object stays the id's object";
  release(fresh);
  release(fresh);
  release(first);
}

// A link is freed only if the runtime knows it and its count is 0. Anything else is recorded as
// misuse and leaves the live object alone.
TEST_F(ClientInterfacesTest, LinkReleasedOfAStrangeOrCountedLinkChangesNothing) {
  InterfaceObject* first = offer();
  // Names a real manager and has a count of 0, but that manager never made it.
  InterfaceLink stranger{};
  stranger.pCompMgr = first->pIfaceLink->pCompMgr;
  struct Case {
    const char* what;
    InterfaceLink* link;
  };
  // Its manager pointer is null, so the runtime cannot find a manager or a list to search.
  InterfaceLink orphan{};
  for (const Case& c : {Case{"unknown link", &stranger}, Case{"counted link", first->pIfaceLink},
                        Case{"link without manager", &orphan}}) {
    CallContext frame{};
    initContext(record(), &frame);
    EXPECT_EQ(record()->linkReleased(&frame, c.link), kInterfaceMisuse) << c.what;
    EXPECT_EQ(takeServiceMisuse().size(), 1u) << c.what;
    EXPECT_EQ(runtime_.openContexts(), 0) << c.what << ": the Release path's context still ends";
  }
  EXPECT_EQ(interfaces().liveObjects(), 1);
  release(first);
}

// The module's GetTypeInfo keeps the reference it loaded in the object for
// the object's life and never gives it back: the host does as it frees it.
TEST_F(ClientInterfacesTest, FreeingAnObjectGivesBackItsCachedTypeInformationOnce) {
  // The doubles are declared before the objects that refer to them and count their releases, which
  // shows both a missing release and one too many.
  harness::TypeInfoDouble v1m1Info(kV1M1);
  harness::TypeInfoDouble v1m0Info(kV1M0);
  InterfaceObject* first = offer();
  // The same object as first, now at 2, so releasing it later leaves the count at 1 and the cached
  // information in place.
  InterfaceObject* second = offer();
  InterfaceObject* v1m0 = query(first, kV1M0);
  InterfaceObject* sei = query(first, kSupportErrorInfo);  // loads none
  cacheTypeInfo(first, v1m1Info);
  cacheTypeInfo(v1m0, v1m0Info);

  EXPECT_EQ(release(second), 1u);
  EXPECT_EQ(v1m1Info.counts.releases, 0) << "not while a client still holds the object";
  EXPECT_EQ(release(v1m0), 0u);
  EXPECT_EQ(v1m0Info.counts.releases, 1) << "an object freed while its manager lives on";
  EXPECT_EQ(v1m0Info.counts.references, 0);
  // Nothing was cached in this one, so freeing it must cope with a null pointer.
  EXPECT_EQ(release(sei), 0u);
  EXPECT_EQ(release(first), 0u);
  EXPECT_EQ(v1m1Info.counts.releases, 1) << "the manager's last object";
  EXPECT_EQ(v1m1Info.counts.references, 0);
  // Checked again after the manager is gone: its end must not release the information of an object
  // freed earlier.
  EXPECT_EQ(v1m0Info.counts.releases, 1);
  EXPECT_EQ(reference_.referenceCount, 1);
}

// Ends a runtime while clients still hold three objects. The store has to free them and give back
// the cached type information, but it does not run the class's Release entry for the manager's
// count.
TEST_F(ClientInterfacesTest, ObjectsLeftWhenTheStoreEndsGiveBackTheirCachedTypeInformation) {
  harness::TypeInfoDouble v1m1Info(kV1M1);
  harness::TypeInfoDouble v1m0Info(kV1M0);
  {
    // A second runtime on the same host, in a scope of its own, so that its destructor runs while
    // the doubles and the reference are still alive.
    DualRuntimeHost runtime(host_, 1);
    void* out = nullptr;
    ASSERT_EQ(runtime.offerInterface(call(), &reference_, &out), 0);
    auto* first = static_cast<InterfaceObject*>(out);
    InterfaceObject* v1m0 = query(first, kV1M0);
    // Left without cached information, so the cleanup meets an object that has none.
    query(first, kSupportErrorInfo);
    cacheTypeInfo(first, v1m1Info);
    cacheTypeInfo(v1m0, v1m0Info);
    ASSERT_EQ(runtime.interfaces().liveObjects(), 3);
  }
  EXPECT_EQ(v1m1Info.counts.releases, 1);
  EXPECT_EQ(v1m1Info.counts.references, 0);
  EXPECT_EQ(v1m0Info.counts.releases, 1);
  EXPECT_EQ(v1m0Info.counts.references, 0);
  EXPECT_EQ(host_.liveBlocks(), 0);
  reference_.referenceCount = 1;  // the count the manager took is not given back at the end
}

// Run token ---------------------------------------------------------------------------

// The count entries are module code: they run holding the run token, under
// the caller's identity when it holds the token, else under one of the
// client thread's own; either way the caller finds the token and its
// identity as they were.
TEST_F(ClientInterfacesTest, CountEntriesRunHoldingTheRunToken) {
  constexpr uint32_t kCallerId = 0x77;
  for (bool callerHolds : {false, true}) {
    SCOPED_TRACE(callerHolds ? "caller holds the token" : "caller without the token");
    gCountCalls.clear();
    // Written before the offer so that the last check of the loop can tell whether the identity
    // was put back after the entries ran.
    host_.setThreadId(kCallerId);
    // Empty in the first round. In the second it keeps the token until the end of the loop body,
    // so the offer, the release and the checks all run under it.
    std::optional<RunToken::Hold> hold;
    if (callerHolds) hold.emplace(host_.runToken(), kCallerId);
    InterfaceObject* object = offer();
    EXPECT_EQ(release(object), 0u);
    ASSERT_EQ(gCountCalls.size(), 2u);
    for (const CountCall& called : gCountCalls) {
      SCOPED_TRACE(called.entry == kCallBlockAddRefEntry ? "AddRef" : "Release");
      EXPECT_TRUE(called.runTokenHeld);
      if (callerHolds) {
        EXPECT_EQ(called.threadId, kCallerId);
      } else {
        // A caller without the token must not lend its 0x77 to module code; the entry runs under
        // an identity from the client range.
        EXPECT_GE(called.threadId, kFirstClientThreadId);
      }
    }
    // The offer and the release are separate entries into the module, yet the same thread must be
    // known by the same identity in both.
    EXPECT_EQ(gCountCalls[0].threadId, gCountCalls[1].threadId) << "one thread, one identity";
    EXPECT_EQ(host_.runToken().heldByCaller(), callerHolds);
    EXPECT_EQ(currentThreadId(host_.hostBlock()), kCallerId);
  }
}

// Many client threads ask for and release interfaces of one DataSet at once.
TEST_F(ClientInterfacesTest, CountsStayRightUnderConcurrentRequests) {
  // The test keeps one count on each object throughout, so the threads' decrements never reach 0
  // and no link has to be reported.
  InterfaceObject* first = offer();
  InterfaceObject* v1m0 = query(first, kV1M0);
  constexpr int kThreads = 4;
  constexpr int kRounds = 500;
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // Even threads ask for V1M0 and odd ones for V1M1, so each object is contended by two
      // threads while all four share one manager.
      const Guid& iid = t % 2 == 0 ? kV1M0 : kV1M1;
      InterfaceObject* expected = t % 2 == 0 ? v1m0 : first;
      ComponentManager* manager = first->pIfaceLink->pCompMgr;
      for (int round = 0; round < kRounds; ++round) {
        void* out = nullptr;
        int32_t found = 0;
        if (record()->queryInterface(record(), manager, &iid, &out, &found) != 0 ||
            out != expected || found != 1) {
          ++wrong;
        }
        // Undoes the count the query just added. Leaving out the check for 0 is right only because
        // of the count the test holds.
        InterlockedDecrement(reinterpret_cast<LONG*>(&expected->pIfaceLink->refcnt));
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
  // Each object saw 1000 queries and 1000 decrements, two threads of 500 rounds, so any lost
  // update leaves something other than 1.
  EXPECT_EQ(first->pIfaceLink->refcnt, 1u);
  EXPECT_EQ(v1m0->pIfaceLink->refcnt, 1u);
  release(v1m0);
  release(first);
}

// A live DataSet ---------------------------------------------------------------------

TEST_F(ClientInterfacesTest, LiveDataSetStaysReferencedUntilItsLastInterfaceGoes) {
  HostOwner& owner = host_.makeOwner("components");
  // Held in an optional so that the harness can be ended at a chosen point, after the class object
  // has its own table back.
  std::optional<harness::DataSetHarness> dataset(std::in_place, owner);
  ComponentReference* reference = dataset->reference();
  ClassObject* classObject = reference->pClassObject;
  // Remembered because the class object belongs to the harness, which must get it back with the
  // table it had.
  const InterfaceTableEntry* moduleTable = classObject->interfaceTable;
  ASSERT_NE(moduleTable, nullptr);
  // The module's own function tables are not ours to call here.
  classObject->interfaceTable = kFakeInterfaceTable;
  int32_t countBefore = reference->referenceCount;

  void* out = nullptr;
  ASSERT_EQ(runtime_.offerInterface(call(), reference, &out), 0);
  auto* object = static_cast<InterfaceObject*>(out);
  EXPECT_EQ(reference->referenceCount, countBefore + 1) << "through the class's call-block AddRef";
  InterfaceObject* sei = query(object, kSupportErrorInfo);

  // The DataSet closes and the harness gives its count back: the reference
  // lives on for the client.
  ASSERT_EQ(dataset->close(ctx_), 0);
  EXPECT_TRUE(host_.references().madeHere(reference));
  // The support-error-info object still holds the manager, so the manager's count on the reference
  // stays.
  release(object);
  EXPECT_TRUE(host_.references().madeHere(reference));
  release(sei);
  EXPECT_FALSE(host_.references().madeHere(reference)) << "the last Release destroyed it";
  // Goes through the pointer saved at the start; the reference that led to the class object no
  // longer exists.
  classObject->interfaceTable = moduleTable;
  dataset.reset();
}

// A client's last Release runs on the client's thread while the container,
// holding the run token, closes the DataSet and gives back its own count:
// both counts go through the module's plain count on the reference, which
// only the run token keeps whole. The reference is destroyed exactly once,
// by whichever count went last.
TEST_F(ClientInterfacesTest, LastReleaseOnAClientThreadRacesTheContainersClose) {
  // The outcome depends on how the threads interleave, so the race is repeated with a fresh
  // DataSet each time.
  constexpr int kRounds = 40;
  constexpr uint32_t kContainerThreadId = 0x300;
  HostOwner& owner = host_.makeOwner("components");
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(::testing::Message() << "round " << round);
    std::optional<harness::DataSetHarness> dataset(std::in_place, owner);
    ComponentReference* reference = dataset->reference();
    ClassObject* classObject = reference->pClassObject;
    const InterfaceTableEntry* moduleTable = classObject->interfaceTable;
    classObject->interfaceTable = kFakeInterfaceTable;
    void* out = nullptr;
    ASSERT_EQ(runtime_.offerInterface(call(), reference, &out), 0);
    auto* object = static_cast<InterfaceObject*>(out);

    // Both threads wait here for each other, so that the close and the last release begin
    // together.
    test::StartLine start(2);
    // Both results start with values the checks reject, so a thread that never wrote its answer
    // cannot pass.
    int32_t closed = -1;
    uint32_t left = 1;
    std::thread container([&] {
      // Taken before the start line, so the client finds the token held and its give-back of the
      // count has to wait for it.
      RunToken::Hold hold(host_.runToken(), kContainerThreadId);
      start.arriveAndWait();
      closed = dataset->close(ctx_);
    });
    std::thread client([&] {
      start.arriveAndWait();
      left = release(object);
    });
    container.join();
    client.join();

    // Read only after both joins, which make the threads' writes visible here.
    EXPECT_EQ(closed, 0);
    EXPECT_EQ(left, 0u);
    EXPECT_FALSE(host_.references().madeHere(reference)) << "no count was lost";
    EXPECT_TRUE(takeServiceMisuse().empty());
    classObject->interfaceTable = moduleTable;
    dataset.reset();
  }
}

}  // namespace
}  // namespace qor::host
