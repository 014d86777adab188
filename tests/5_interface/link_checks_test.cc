// The chain checks at the start of every client interface function, the
// link-count bounds of AddRef and Release, the second object-type check of
// the method functions and the text check of the four text getters
// (5_interface/link_checks.cc), seen through the loaded module's tables.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "1_host/class_object.h"
#include "tests/support/interface_fixture.h"

namespace qor::test {
namespace {

// The texts of the checks, both wordings, as the reports must give them.
struct CheckTexts {
  const char* v1m0Object;
  const char* v1m1Object;
  // This condition has no id comparison, which is why the case of the other version's id is
  // skipped for this face.
  const char* supportErrorInfoObject;
  const char* link;
  // The two link-type texts exist because each kind of interface accepts only its own type of
  // link.
  const char* customLinkType;
  const char* supportErrorInfoLinkType;
  const char* manager;
  const char* managerType;
  const char* reference;
  const char* classObject;
};

// The values follow the field order of CheckTexts. All fields are const char*, so swapping two of
// them would still compile and only show as wrong expectations. The raw strings let the quotes
// inside the conditions stand unescaped.
const CheckTexts kPSelfTexts = {
    R"x(QOR DRX fatal error: (pSelf) && IsEqualIID(&(pSelf)->iid,&IYO_V1M0_IID))x",
    R"x(QOR DRX fatal error: (pSelf) && IsEqualIID(&(pSelf)->iid,&IYO_V1M1_IID))x",
    R"x(QOR DRX fatal error: (pSelf))x",
    R"x(QOR DRX fatal error: ((pSelf)->pIfaceLink) && CBL(((pSelf)->pIfaceLink)->eye, "DIFL", 4)==0)x",
    R"x(QOR DRX fatal error: (pSelf)->pIfaceLink->type == voiDualIfaceTypeCustom)x",
    R"x(QOR DRX fatal error: (pSelf)->pIfaceLink->type == voiDualIfaceTypeSEI)x",
    R"x(QOR DRX fatal error: ((pSelf)->pIfaceLink->pCompMgr) && CBL(((pSelf)->pIfaceLink->pCompMgr)->eye, "DCMG", 4)==0)x",
    R"x(QOR DRX fatal error: voiDualObjTypeComp==(pSelf)->pIfaceLink->pCompMgr->objHdr.type)x",
    R"x(QOR DRX fatal error: (((iyoV1m1CompRef)(pSelf)->pIfaceLink->pCompMgr->u.compRef)) && CBL((((iyoV1m1CompRef)(pSelf)->pIfaceLink->pCompMgr->u.compRef))->iyoV1m1CompRefEye,"CREF", 4)==0)x",
    R"x(QOR DRX fatal error: ((((iyoV1m1CompRef)(pSelf)->pIfaceLink->pCompMgr->u.compRef)->pClassObject)) && CBL(((((iyoV1m1CompRef)(pSelf)->pIfaceLink->pCompMgr->u.compRef)->pClassObject))->iyoV1m1ClassEye,"CLAS", 4)==0 && woiIsEqualCLSID(&((((iyoV1m1CompRef)(pSelf)->pIfaceLink->pCompMgr->u.compRef)->pClassObject))->clsid,&IYO_V1M1_CLSID))x",
};

// The same conditions with self in place of pSelf, used for Invoke alone. The two null entries
// must not be looked up, since the expected text is turned into a std::string; the customOnly flag
// keeps Invoke away from the support-error-info face.
const CheckTexts kSelfTexts = {
    R"x(QOR DRX fatal error: (self) && IsEqualIID(&(self)->iid,&IYO_V1M0_IID))x",
    R"x(QOR DRX fatal error: (self) && IsEqualIID(&(self)->iid,&IYO_V1M1_IID))x",
    nullptr,  // the support-error-info interface has no Invoke
    R"x(QOR DRX fatal error: ((self)->pIfaceLink) && CBL(((self)->pIfaceLink)->eye, "DIFL", 4)==0)x",
    R"x(QOR DRX fatal error: (self)->pIfaceLink->type == voiDualIfaceTypeCustom)x",
    nullptr,
    R"x(QOR DRX fatal error: ((self)->pIfaceLink->pCompMgr) && CBL(((self)->pIfaceLink->pCompMgr)->eye, "DCMG", 4)==0)x",
    R"x(QOR DRX fatal error: voiDualObjTypeComp==(self)->pIfaceLink->pCompMgr->objHdr.type)x",
    R"x(QOR DRX fatal error: (((iyoV1m1CompRef)(self)->pIfaceLink->pCompMgr->u.compRef)) && CBL((((iyoV1m1CompRef)(self)->pIfaceLink->pCompMgr->u.compRef))->iyoV1m1CompRefEye,"CREF", 4)==0)x",
    R"x(QOR DRX fatal error: ((((iyoV1m1CompRef)(self)->pIfaceLink->pCompMgr->u.compRef)->pClassObject)) && CBL(((((iyoV1m1CompRef)(self)->pIfaceLink->pCompMgr->u.compRef)->pClassObject))->iyoV1m1ClassEye,"CLAS", 4)==0 && woiIsEqualCLSID(&((((iyoV1m1CompRef)(self)->pIfaceLink->pCompMgr->u.compRef)->pClassObject))->clsid,&IYO_V1M1_CLSID))x",
};

// Allows counts from 1 to 0x7FFFFFFF. The count is tested as it stands before the change.
const char kLinkCountText[] =
    "QOR DRX fatal error: pSelfLink && pSelfLink->refcnt!=0 && pSelfLink->refcnt < 0x80000000";
// Says the same as the chain's manager-type check but is worded differently, so a report shows
// which of the two checks failed.
const char kRuntimeTypeText[] = "QOR DRX fatal error: voiDualObjTypeComp == pCompMgr->objHdr.type";

// Slots of the custom tables that the cases call.
constexpr int kGetTypeInfoCountSlot = 3;
// The custom tables start with the three slots of IUnknown and the four of IDispatch, of which
// Invoke is the last, so the interface's own methods begin at slot 7.
constexpr int kInvokeSlot = 6;
constexpr int kNameGetSlot = 9;
constexpr int kLabelGetSlot = 10;
constexpr int kTypeGetSlot = 12;
constexpr int kCompressionRoutineGetSlot = 17;
constexpr int kBookmarkLengthGetSlot = 18;

using OutInt32Slot = HRESULT(STDMETHODCALLTYPE*)(InterfaceObject*, int32_t*);
using OutStringSlot = HRESULT(STDMETHODCALLTYPE*)(InterfaceObject*, BSTR*);

// A way a chain can be wrong, and the check it fails.
enum class Spoil {
  // The numbers are the position of the check in the chain. Each way of spoiling leaves the
  // earlier checks passing, so the one expected text is also the first failure.
  kNoObject,        // 1
  kOtherVersionIid, // 1 (custom interfaces only)
  kNoLink,          // 2
  kLinkEye,         // 2
  kLinkType,        // 3
  kNoManager,       // 4
  kManagerEye,      // 4
  kManagerType,     // 5
  kNoReference,     // 6
  kReferenceEye,    // 6
  kNoClassObject,   // 7
  kClassEye,        // 7
  kClassId,         // 7
};

struct SpoilCase {
  Spoil spoil;
  const char* name;
};
// The spoiled eyes differ from the right ones in the last letter only, so a comparison of fewer
// than four bytes would let them through.
const SpoilCase kSpoils[] = {
    {Spoil::kNoObject, "no interface object"},
    {Spoil::kOtherVersionIid, "the other version's id"},
    {Spoil::kNoLink, "no link"},
    {Spoil::kLinkEye, "link eye DIFX"},
    {Spoil::kLinkType, "link of the other type"},
    {Spoil::kNoManager, "no manager"},
    {Spoil::kManagerEye, "manager eye DCMX"},
    {Spoil::kManagerType, "manager type 1"},
    {Spoil::kNoReference, "no component reference"},
    {Spoil::kReferenceEye, "reference eye CREX"},
    {Spoil::kNoClassObject, "no class object"},
    {Spoil::kClassEye, "class eye CLAX"},
    {Spoil::kClassId, "class id of the V1M0 interface"},
};

// Several ways share one text because a check tests the pointer and what it points at in one
// condition: a missing link and a link with a wrong eye both report the link text.
const char* expectedText(const CheckTexts& texts, Face face, Spoil spoil) {
  switch (spoil) {
    case Spoil::kNoObject:
    case Spoil::kOtherVersionIid:
      return face == Face::kV1M0   ? texts.v1m0Object
             : face == Face::kV1M1 ? texts.v1m1Object
                                   : texts.supportErrorInfoObject;
    case Spoil::kNoLink:
    case Spoil::kLinkEye: return texts.link;
    case Spoil::kLinkType:
      return face == Face::kSupportErrorInfo ? texts.supportErrorInfoLinkType
                                             : texts.customLinkType;
    case Spoil::kNoManager:
    case Spoil::kManagerEye: return texts.manager;
    case Spoil::kManagerType: return texts.managerType;
    case Spoil::kNoReference:
    case Spoil::kReferenceEye: return texts.reference;
    case Spoil::kNoClassObject:
    case Spoil::kClassEye:
    case Spoil::kClassId: return texts.classObject;
  }
  // Reached only by a value outside the enum, as the switch handles all of its names.
  return nullptr;
}

// A function of a table, called on an object (which may be none); what it
// returned, as a number.
struct Caller {
  // More than a label: countsReferences and the sound-chain test compare it to choose the expected
  // result, so a renamed entry needs those places changed too.
  const char* name;
  bool selfWording;  // Invoke
  // Set where the support-error-info table does not have the function at that slot. The tests must
  // skip such a pair, or they would call something else through a wrong signature.
  bool customOnly;
  // Counts and HRESULTs are both widened to int64_t. The expected E_UNEXPECTED is widened in the
  // same way, so its sign bit does not disturb the comparison.
  std::function<int64_t(const InterfaceFixture*, Face, InterfaceObject*)> call;
};

class LinkChecksTest : public InterfaceFixture {
 protected:
  // Copies of the reference and class object a spoiled chain may point at.
  ComponentReference referenceCopy_{};
  // Spoiling works on these copies because the originals belong to the data set and serve the
  // other chains of the test as well. They are members so that they outlive spoil(), whose chain
  // keeps pointing at them.
  ClassObject classCopy_{};

  // Spoils `chain` (object may become none: returned).
  InterfaceObject* spoil(ClientChain& chain, Face face, Spoil how) {
    // Both copies are taken afresh on each call, which undoes what an earlier case changed in
    // them.
    referenceCopy_ = *dataset().reference();
    classCopy_ = *dataset().classObject();
    // Without this the copied reference would still lead to the data set's own class object, and a
    // change to classCopy_ would never be seen.
    referenceCopy_.pClassObject = &classCopy_;
    switch (how) {
      case Spoil::kNoObject: return nullptr;
      case Spoil::kOtherVersionIid:
        chain.object.iid = registryGuid(face == Face::kV1M0 ? kV1M1IidText : kV1M0IidText);
        break;
      case Spoil::kNoLink: chain.object.pIfaceLink = nullptr; break;
      case Spoil::kLinkEye: std::memcpy(chain.link.eye, "DIFX", 4); break;
      case Spoil::kLinkType:
        chain.link.type = face == Face::kSupportErrorInfo ? kLinkTypeCustom
                                                          : kLinkTypeSupportErrorInfo;
        break;
      case Spoil::kNoManager: chain.link.pCompMgr = nullptr; break;
      case Spoil::kManagerEye: std::memcpy(chain.manager.eye, "DCMX", 4); break;
      case Spoil::kManagerType: chain.manager.objHdr.type = 1; break;
      case Spoil::kNoReference: chain.manager.u.compRef = nullptr; break;
      case Spoil::kReferenceEye:
        std::memcpy(referenceCopy_.eye, "CREX", 4);
        // The chain is led to the copy only after the manager's own checks are satisfied by the
        // untouched manager, so the reference is the first thing found wrong.
        chain.manager.u.compRef = &referenceCopy_;
        break;
      case Spoil::kNoClassObject:
        referenceCopy_.pClassObject = nullptr;
        chain.manager.u.compRef = &referenceCopy_;
        break;
      case Spoil::kClassEye:
        std::memcpy(classCopy_.eye, "CLAX", 4);
        // The copied reference keeps its good eye, so check 6 passes and the class object behind
        // it is reached.
        chain.manager.u.compRef = &referenceCopy_;
        break;
      case Spoil::kClassId:
        // A well-formed id, but the wrong one. The eye stays right, so it is the last part of the
        // condition that fails.
        classCopy_.clsid = registryGuid(kV1M0IidText);
        chain.manager.u.compRef = &referenceCopy_;
        break;
    }
    return &chain.object;
  }

  std::vector<Caller> callers() const {
    Guid nullId{};
    // Captured by value in the lambdas below, as they are called after this function has returned.
    Guid someId = registryGuid(kV1M1IidText);
    return {
        {"QueryInterface", false, false,
         [someId](const InterfaceFixture* f, Face face, InterfaceObject* object) -> int64_t {
           void* out = nullptr;
           return f->slot<QueryInterfaceSlot>(face, 0)(object, &someId, &out);
         }},
        {"AddRef", false, false,
         [](const InterfaceFixture* f, Face face, InterfaceObject* object) -> int64_t {
           return f->slot<CountSlot>(face, 1)(object);
         }},
        {"Release", false, false,
         [](const InterfaceFixture* f, Face face, InterfaceObject* object) -> int64_t {
           return f->slot<CountSlot>(face, 2)(object);
         }},
        {"GetTypeInfoCount", false, true,
         [](const InterfaceFixture* f, Face face, InterfaceObject* object) -> int64_t {
           UINT count = 77;
           return f->slot<TypeInfoCountSlot>(face, kGetTypeInfoCountSlot)(object, &count);
         }},
        {"BookmarkLengthGet", false, true,
         [](const InterfaceFixture* f, Face face, InterfaceObject* object) -> int64_t {
           int32_t length = 77;
           return f->slot<OutInt32Slot>(face, kBookmarkLengthGetSlot)(object, &length);
         }},
        {"Invoke", true, true,
         [nullId](const InterfaceFixture* f, Face face, InterfaceObject* object) -> int64_t {
           // Invoke gets member 1 with no arguments and no places for a result, an exception or an
           // argument index. That is enough, because the chain is checked before any of them
           // matters.
           DISPPARAMS none{};
           return f->slot<InvokeSlot>(face, kInvokeSlot)(object, 1, &nullId, 0, 1, &none,
                                                         nullptr, nullptr, nullptr);
         }},
    };
  }
};

bool countsReferences(const Caller& caller) {
  return std::strcmp(caller.name, "AddRef") == 0 || std::strcmp(caller.name, "Release") == 0;
}

// What a function gives back after a failed check whose report returned.
int64_t resumedResult(const Caller& caller) {
  // AddRef and Release answer a count and have no room for an error code, so a refused call gives
  // 0.
  return countsReferences(caller) ? 0 : static_cast<int64_t>(E_UNEXPECTED);
}

TEST_F(LinkChecksTest, EveryFunctionReportsTheFirstFailedCheckInItsWordingAndGivesUp) {
  for (Face face : {Face::kV1M0, Face::kV1M1, Face::kSupportErrorInfo}) {
    for (const Caller& caller : callers()) {
      if (caller.customOnly && face == Face::kSupportErrorInfo) continue;
      // The six functions meet 13 spoils on each custom face, and three functions meet 12 on the
      // support-error-info face: 2 * 6 * 13 + 3 * 12 = 192 calls.
      for (const SpoilCase& spoilCase : kSpoils) {
        if (spoilCase.spoil == Spoil::kOtherVersionIid && face == Face::kSupportErrorInfo) {
          continue;
        }
        SCOPED_TRACE(std::string(faceName(face)) + " " + caller.name + ": " + spoilCase.name);
        std::unique_ptr<ClientChain> chain = this->chain(face);
        InterfaceObject* object = spoil(*chain, face, spoilCase.spoil);
        reports_.clear();
        runtime().clearLog();

        int64_t result = caller.call(this, face, object);

        const CheckTexts& texts = caller.selfWording ? kSelfTexts : kPSelfTexts;
        // Comparing the whole list also proves that the function stopped at the first failure and
        // did not go on to later checks.
        EXPECT_EQ(reportedTexts(), std::vector<std::string>{expectedText(texts, face, spoilCase.spoil)});
        EXPECT_EQ(result, resumedResult(caller));
        EXPECT_TRUE(runtime().log().empty()) << joinLines(runtime().log());
        EXPECT_EQ(chain->link.refcnt, 1u) << "the count is left alone";
      }
    }
  }
}

TEST_F(LinkChecksTest, ASoundChainPassesEveryFunctionWithoutAReport) {
  for (Face face : {Face::kV1M0, Face::kV1M1, Face::kSupportErrorInfo}) {
    for (const Caller& caller : callers()) {
      if (caller.customOnly && face == Face::kSupportErrorInfo) continue;
      SCOPED_TRACE(std::string(faceName(face)) + " " + caller.name);
      std::unique_ptr<ClientChain> chain = this->chain(face);
      // From 2 the Release goes to 1, so this test stays clear of the notice given at 0.
      if (std::strcmp(caller.name, "Release") == 0) chain->link.refcnt = 2;
      reports_.clear();
      int64_t result = caller.call(this, face, &chain->object);
      EXPECT_TRUE(reports_.empty()) << (reports_.empty() ? "" : reports_[0].text);
      const std::string name = caller.name;
      if (name == "AddRef") {
        EXPECT_EQ(result, 2);
      } else if (name == "Release") {
        EXPECT_EQ(result, 1);
      } else if (name == "QueryInterface" || name == "GetTypeInfoCount") {
        EXPECT_EQ(result, S_OK);
      } else {
        // Past the chain Invoke goes on to the type library, which no test
        // registered; the method goes on to the runtime.
        EXPECT_NE(result, E_UNEXPECTED);
      }
    }
  }
}

TEST_F(LinkChecksTest, TheClassCheckTakesTheClassIdOfDataSetAndNothingElse) {
  // A V1M0 interface on a class object that carries the V1M1 class id (the
  // only one) passes; the same with the V1M0 interface id as class id fails.
  std::unique_ptr<ClientChain> chain = this->chain(Face::kV1M0);
  // Secures the premise of the test before the call. The failing counterpart is the
  // Spoil::kClassId case of the first test.
  EXPECT_TRUE(sameGuid(dataset().classObject()->clsid, registryGuid(kClassIdText)));
  UINT count = 0;
  EXPECT_EQ(slot<TypeInfoCountSlot>(Face::kV1M0, kGetTypeInfoCountSlot)(&chain->object, &count),
            S_OK);
  EXPECT_TRUE(reports_.empty());
}

// Check 8: the link's count bounds of AddRef and Release.
struct CountCase {
  uint32_t count;
  bool passes;
};

TEST_F(LinkChecksTest, AddRefAndReleaseRefuseACountOutsideOneTo0x7FFFFFFF) {
  // Covers both sides of both bounds; 0xFFFFFFFF is also what taking one from 0 would leave.
  const CountCase cases[] = {
      {0, false}, {0x80000000u, false}, {0xFFFFFFFFu, false}, {1, true}, {0x7FFFFFFFu, true}};
  for (Face face : {Face::kV1M0, Face::kV1M1, Face::kSupportErrorInfo}) {
    for (int slotNumber : {1, 2}) {
      for (const CountCase& countCase : cases) {
        SCOPED_TRACE(std::string(faceName(face)) + (slotNumber == 1 ? " AddRef " : " Release ") +
                     std::to_string(countCase.count));
        std::unique_ptr<ClientChain> chain = this->chain(face);
        chain->link.refcnt = countCase.count;
        reports_.clear();
        runtime().clearLog();
        size_t releasedBefore = runtime().releasedLinks().size();
        ULONG result = slot<CountSlot>(face, slotNumber)(&chain->object);
        if (countCase.passes) {
          EXPECT_TRUE(reports_.empty());
          // The bound holds for the old count only: AddRef on 0x7FFFFFFF passes and gives
          // 0x80000000, and Release on 1 gives 0.
          uint32_t expected = slotNumber == 1 ? countCase.count + 1 : countCase.count - 1;
          EXPECT_EQ(result, expected);
          EXPECT_EQ(chain->link.refcnt, expected);
        } else {
          EXPECT_EQ(reportedTexts(), std::vector<std::string>{kLinkCountText});
          EXPECT_EQ(result, 0u);
          EXPECT_EQ(chain->link.refcnt, countCase.count) << "checked before the count changes";
          EXPECT_EQ(runtime().releasedLinks().size(), releasedBefore);
          EXPECT_TRUE(runtime().log().empty()) << joinLines(runtime().log());
        }
      }
    }
  }
}

TEST_F(LinkChecksTest, AddRefAt0x7FFFFFFFGives0x80000000AndTheNextCountChangeFails) {
  std::unique_ptr<ClientChain> chain = this->chain(Face::kV1M1);
  chain->link.refcnt = 0x7FFFFFFFu;
  EXPECT_EQ(slot<CountSlot>(Face::kV1M1, 1)(&chain->object), 0x80000000u);
  EXPECT_TRUE(reports_.empty());
  // From 0x80000000 neither direction is accepted any more, so Release cannot bring the link back
  // into range and the count stays where it is.
  EXPECT_EQ(slot<CountSlot>(Face::kV1M1, 1)(&chain->object), 0u);
  EXPECT_EQ(slot<CountSlot>(Face::kV1M1, 2)(&chain->object), 0u);
  EXPECT_EQ(reportedTexts(), (std::vector<std::string>{kLinkCountText, kLinkCountText}));
  EXPECT_EQ(chain->link.refcnt, 0x80000000u);
}

// Check 9. The chain's check 5 reads the manager's object type first, so the
// second check can only fail when the type changes between the two reads. The
// test makes that happen: the class object (read by check 7, between them)
// lies on a page without access, and the fault it raises changes the type and
// opens the page before the read is retried.
struct TypeFlipTrap {
  // Null means that no trap is set; the handler then treats a fault as not its own.
  void* page = nullptr;
  size_t size = 0;
  // Points at the manager's object type inside the chain under test, which must outlive the trap.
  int32_t* type = nullptr;
  bool sprung = false;
};
// Global because a signal handler is handed no pointer of the test's own.
TypeFlipTrap trap;

void springTrap(int, siginfo_t* info, void*) {
  auto* address = static_cast<char*>(info->si_addr);
  auto* page = static_cast<char*>(trap.page);
  if (trap.page == nullptr || address < page || address >= page + trap.size) {
    signal(SIGSEGV, SIG_DFL);  // not ours: the retried access ends the process
    return;
  }
  *trap.type = 1;
  trap.sprung = true;
  // The page must be open before the handler returns. The interrupted read is then repeated, and
  // on a closed page it would fault again without end.
  mprotect(trap.page, trap.size, PROT_READ | PROT_WRITE);
}

TEST_F(LinkChecksTest, AMethodReportsAManagerTypeThatChangedAfterTheChain) {
  // Protection applies to whole pages, so the class object gets a page that nothing else shares.
  size_t size = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  void* page = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(page, MAP_FAILED);
  auto* classObject = new (page) ClassObject(*dataset().classObject());
  ComponentReference reference = *dataset().reference();
  // Only the class object lies on the closed page. The reference stays readable, so the fault
  // comes in check 7, after check 5 has already read the good type.
  reference.pClassObject = classObject;
  std::unique_ptr<ClientChain> chain = this->chain(Face::kV1M0);
  chain->manager.u.compRef = &reference;

  struct sigaction action {};
  struct sigaction previous {};
  action.sa_sigaction = &springTrap;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  // Filled in before the handler is installed and the page is closed, so that the handler finds
  // the range and the type it needs.
  trap = TypeFlipTrap{page, size, &chain->manager.objHdr.type, false};
  ASSERT_EQ(sigaction(SIGSEGV, &action, &previous), 0);
  ASSERT_EQ(mprotect(page, size, PROT_NONE), 0);

  int32_t length = 77;
  HRESULT result = slot<OutInt32Slot>(Face::kV1M0, kBookmarkLengthGetSlot)(&chain->object, &length);

  // The old handler comes back before anything is asserted, so a failing assertion cannot leave
  // the trap's handler behind for later tests.
  sigaction(SIGSEGV, &previous, nullptr);
  // Saved first, because the next line resets the whole trap.
  bool sprung = trap.sprung;
  trap = TypeFlipTrap{};
  munmap(page, size);
  // If the trap never sprang, the type never changed, and the expectations below would say nothing
  // about the second check.
  ASSERT_TRUE(sprung) << "the class object was not read between the two type checks";
  EXPECT_EQ(reportedTexts(), std::vector<std::string>{kRuntimeTypeText});
  EXPECT_EQ(result, E_UNEXPECTED);
  EXPECT_EQ(length, 77);
  EXPECT_TRUE(runtime().log().empty()) << joinLines(runtime().log());
}

// Check 10: a text getter whose method succeeded without a text.
struct TextGetterCase {
  const char* name;
  int slot;
  const char* text;
};
const TextGetterCase kTextGetters[] = {
    {"NameGet", kNameGetSlot, "QOR DRX fatal error: Name__SBCS"},
    {"LabelGet", kLabelGetSlot, "QOR DRX fatal error: Label__SBCS"},
    {"TypeGet", kTypeGetSlot, "QOR DRX fatal error: Type__SBCS"},
    {"CompressionRoutineGet", kCompressionRoutineGetSlot,
     "QOR DRX fatal error: CompressionRoutine__SBCS"},
};

TEST_F(LinkChecksTest, ATextGetterThatSucceededWithoutATextIsReportedBeforeAnyConversion) {
  // Reports success but stores nothing, so the word meant for the text is still none when the
  // getter looks at it.
  runtime().setBlockRunner([](CallBlock* block) { block->result = 0; });
  for (Face face : {Face::kV1M0, Face::kV1M1}) {
    for (const TextGetterCase& getter : kTextGetters) {
      SCOPED_TRACE(std::string(faceName(face)) + " " + getter.name);
      std::unique_ptr<ClientChain> chain = this->chain(face);
      reports_.clear();
      runtime().clearLog();
      // A marker that is never followed, so an unchanged variable can be told from one set to
      // none.
      BSTR value = reinterpret_cast<BSTR>(0x5151);
      HRESULT result = slot<OutStringSlot>(face, getter.slot)(&chain->object, &value);
      EXPECT_EQ(reportedTexts(), std::vector<std::string>{getter.text});
      EXPECT_EQ(result, E_UNEXPECTED);
      EXPECT_EQ(value, reinterpret_cast<BSTR>(0x5151)) << "the client's variable is not touched";
      EXPECT_TRUE(runtime().logStartingWith("textToClient").empty());
      EXPECT_TRUE(runtime().logStartingWith("freeText").empty());
    }
  }
}

TEST_F(LinkChecksTest, ATextGetterThatFailedIsNotChecked) {
  // These methods store no text either, but with a status other than 0 that is no error of its
  // own; the getter answers what finishCall gives.
  runtime().setBlockRunner([](CallBlock* block) { block->result = -1; });
  std::unique_ptr<ClientChain> chain = this->chain(Face::kV1M1);
  for (const TextGetterCase& getter : kTextGetters) {
    SCOPED_TRACE(getter.name);
    BSTR value = nullptr;
    EXPECT_EQ(slot<OutStringSlot>(Face::kV1M1, getter.slot)(&chain->object, &value),
              kFakeFinishFailure);
    EXPECT_EQ(value, nullptr);
  }
  EXPECT_TRUE(reports_.empty());
}

// Without a hook the report ends the process with the break; the text is on
// standard error.
class LinkChecksDeathTest : public LinkChecksTest {};

TEST_F(LinkChecksDeathTest, AFailedCheckBreaksWithItsText) {
  std::unique_ptr<ClientChain> chain = this->chain(Face::kV1M0);
  // EXPECT_EXIT runs its statement in a child process. Taking the hook away and damaging the chain
  // there leaves this process as it was, so one chain serves all four cases. The expected output
  // is matched as a regular expression, and the texts contain parentheses, hence literalPattern.
  auto noHook = [] { qorPlatformSetFatalReportHook(nullptr, nullptr); };
  EXPECT_EXIT(
      {
        noHook();
        void* out = nullptr;
        Guid id{};
        slot<QueryInterfaceSlot>(Face::kV1M0, 0)(nullptr, &id, &out);
      },
      testing::KilledBySignal(SIGTRAP), literalPattern(kPSelfTexts.v1m0Object));
  EXPECT_EXIT(
      {
        noHook();
        std::memcpy(chain->link.eye, "XXXX", 4);
        Guid nullId{};
        DISPPARAMS none{};
        slot<InvokeSlot>(Face::kV1M0, kInvokeSlot)(&chain->object, 1, &nullId, 0, 1, &none,
                                                   nullptr, nullptr, nullptr);
      },
      testing::KilledBySignal(SIGTRAP), literalPattern(kSelfTexts.link));
  EXPECT_EXIT(
      {
        noHook();
        chain->link.type = kLinkTypeSupportErrorInfo;
        chain->link.refcnt = 0;
        slot<CountSlot>(Face::kSupportErrorInfo, 1)(&chain->object);
      },
      testing::KilledBySignal(SIGTRAP), literalPattern(kLinkCountText));
  EXPECT_EXIT(
      {
        noHook();
        runtime().setBlockRunner([](CallBlock* block) { block->result = 0; });
        BSTR value = nullptr;
        slot<OutStringSlot>(Face::kV1M0, kNameGetSlot)(&chain->object, &value);
      },
      testing::KilledBySignal(SIGTRAP), literalPattern("QOR DRX fatal error: Name__SBCS"));
}

}  // namespace
}  // namespace qor::test
