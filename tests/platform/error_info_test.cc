// Error objects and the per-thread error slot (platform/error_info.cc).
#include <thread>

#include "tests/platform/platform_test_support.h"

namespace qor::test {
namespace {

// Exercises an error object through its two interfaces, ICreateErrorInfo for writing and
// IErrorInfo for reading, and the per-thread slot that SetErrorInfo fills and GetErrorInfo
// empties. The fixture makes one object and holds one reference through each interface, so the
// count is two when a test starts. Tests write through creator_, read through info_ and put info_
// in the slot. Teardown empties the slot and drops both references before the base fixture
// compares block counts, so a test that releases one of them itself must also null the member.
const GUID kSomeInterface = {0x8E6F3C30, 0x5768, 0x11D4, {0x87, 0xB7, 0x00, 0xC0, 0x4F, 0x42, 0x2C, 0x57}};

// The count an object reports after one more AddRef and Release.
ULONG countOf(IUnknown* object) {
  // The count can be read only as a return value, hence the pair. The caller must hold a reference
  // of its own; otherwise the Release would take the count to zero and free the object.
  object->AddRef();
  return object->Release();
}

class ErrorInfoTest : public PlatformTest {
 protected:
  void SetUp() override {
    // Runs first so that the block count is taken before the object exists; teardown then expects
    // exactly that count again.
    PlatformTest::SetUp();
    ASSERT_EQ(CreateErrorInfo(&creator_), S_OK);
    ASSERT_NE(creator_, nullptr);
    ASSERT_EQ(creator_->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info_)), S_OK);
  }
  void TearDown() override {
    // GetErrorInfo hands over the slot's reference, so releasing it here drops whatever the test
    // left in this thread's slot. An object still held there would show up as a leftover block in
    // the base teardown.
    IErrorInfo* left = nullptr;
    GetErrorInfo(0, &left);
    if (left != nullptr) left->Release();
    if (info_ != nullptr) info_->Release();
    if (creator_ != nullptr) creator_->Release();
    // Comes last because it compares the live blocks with those counted at the start of SetUp.
    PlatformTest::TearDown();
  }

  ICreateErrorInfo* creator_ = nullptr;
  IErrorInfo* info_ = nullptr;
};

TEST_F(ErrorInfoTest, OffersBothFacesAndOneIdentity) {
  IUnknown* fromCreator = nullptr;
  IUnknown* fromInfo = nullptr;
  ASSERT_EQ(creator_->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&fromCreator)), S_OK);
  ASSERT_EQ(info_->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&fromInfo)), S_OK);
  // COM identity: asking for IUnknown through either interface must give the same pointer, since
  // callers compare these pointers to tell whether two interfaces belong to one object.
  EXPECT_EQ(fromCreator, fromInfo);
  ICreateErrorInfo* creatorAgain = nullptr;
  ASSERT_EQ(info_->QueryInterface(IID_ICreateErrorInfo, reinterpret_cast<void**>(&creatorAgain)), S_OK);
  EXPECT_EQ(creatorAgain, creator_);
  // Starts as a non-null dummy, so the nullptr check below shows that the failed query cleared the
  // output.
  void* other = reinterpret_cast<void*>(1);
  EXPECT_EQ(creator_->QueryInterface(IID_IDispatch, &other), E_NOINTERFACE);
  EXPECT_EQ(other, nullptr);
  EXPECT_EQ(creator_->QueryInterface(IID_ISupportErrorInfo, &other), E_NOINTERFACE);
  EXPECT_EQ(creator_->QueryInterface(IID_IUnknown, nullptr), E_POINTER);
  // The three successful queries added one reference each. The cast gives the list a single
  // element type, as creatorAgain is an ICreateErrorInfo pointer.
  for (IUnknown* object : {fromCreator, fromInfo, static_cast<IUnknown*>(creatorAgain)}) object->Release();
}

TEST_F(ErrorInfoTest, CountsReferencesOverBothFacesAndFreesAtZero) {
  EXPECT_EQ(countOf(creator_), 2u) << "one from CreateErrorInfo, one from QueryInterface";
  // One AddRef goes through each interface, but both Releases that undo them go through info_. The
  // sequence 3, 4, 3, 2 works out only if both interfaces share one counter.
  EXPECT_EQ(info_->AddRef(), 3u);
  EXPECT_EQ(creator_->AddRef(), 4u);
  EXPECT_EQ(info_->Release(), 3u);
  EXPECT_EQ(info_->Release(), 2u);
  // Read while the object is still alive, so the last Release has to lower it by exactly one.
  LONG blocks = qorPlatformLiveBlocks();
  EXPECT_EQ(info_->Release(), 1u);
  // Nulled because teardown releases any member that is not null, and this reference is already
  // gone.
  info_ = nullptr;
  EXPECT_EQ(creator_->Release(), 0u);
  creator_ = nullptr;
  EXPECT_EQ(qorPlatformLiveBlocks(), blocks - 1) << "the object is gone";
}

TEST_F(ErrorInfoTest, GivesBackCopiesOfWhatWasSet) {
  ASSERT_EQ(creator_->SetGUID(kSomeInterface), S_OK);
  // The setters take a non-const LPOLESTR, so a literal needs the cast.
  ASSERT_EQ(creator_->SetSource(const_cast<LPOLESTR>(u"QOR.DataSet")), S_OK);
  ASSERT_EQ(creator_->SetDescription(const_cast<LPOLESTR>(u"ERROR: something")), S_OK);
  ASSERT_EQ(creator_->SetHelpFile(const_cast<LPOLESTR>(u"help.chm")), S_OK);
  ASSERT_EQ(creator_->SetHelpContext(77), S_OK);
  GUID guid{};
  EXPECT_EQ(info_->GetGUID(&guid), S_OK);
  EXPECT_TRUE(IsEqualGUID(guid, kSomeInterface));
  // Pairs a getter with its expected text through a pointer to member function, so the three
  // string getters go through the same checks.
  struct Field {
    HRESULT (STDMETHODCALLTYPE IErrorInfo::*get)(BSTR*);
    const char16_t* expected;
  };
  for (Field field : {Field{&IErrorInfo::GetSource, u"QOR.DataSet"},
                      Field{&IErrorInfo::GetDescription, u"ERROR: something"},
                      Field{&IErrorInfo::GetHelpFile, u"help.chm"}}) {
    BSTR first = nullptr;
    BSTR second = nullptr;
    ASSERT_EQ((info_->*field.get)(&first), S_OK);
    // A second call must give a different pointer with the same text; a shared string would be
    // freed twice below.
    ASSERT_EQ((info_->*field.get)(&second), S_OK);
    EXPECT_EQ(textOf(first), field.expected);
    EXPECT_NE(first, second) << "each caller owns its copy";
    SysFreeString(first);
    SysFreeString(second);
  }
  DWORD context = 0;
  EXPECT_EQ(info_->GetHelpContext(&context), S_OK);
  EXPECT_EQ(context, 77u);
}

TEST_F(ErrorInfoTest, StartsEmptyAndForgetsFieldsSetToNone) {
  // A dummy that is not null: the getter has to store nullptr for a field that was not set, and
  // still answer S_OK.
  BSTR source = reinterpret_cast<BSTR>(1);
  EXPECT_EQ(info_->GetSource(&source), S_OK);
  EXPECT_EQ(source, nullptr);
  // Starts as a real id, so GUID_NULL afterwards must have been written by the getter.
  GUID guid = kSomeInterface;
  EXPECT_EQ(info_->GetGUID(&guid), S_OK);
  EXPECT_TRUE(IsEqualGUID(guid, GUID_NULL));
  ASSERT_EQ(creator_->SetDescription(const_cast<LPOLESTR>(u"set")), S_OK);
  // Setting nullptr after a text removes the earlier text instead of keeping it, and the getter
  // again gives nullptr.
  ASSERT_EQ(creator_->SetDescription(nullptr), S_OK);
  BSTR description = reinterpret_cast<BSTR>(1);
  EXPECT_EQ(info_->GetDescription(&description), S_OK);
  EXPECT_EQ(description, nullptr);
  EXPECT_EQ(info_->GetSource(nullptr), E_INVALIDARG);
  EXPECT_EQ(info_->GetGUID(nullptr), E_INVALIDARG);
  EXPECT_EQ(info_->GetHelpContext(nullptr), E_INVALIDARG);
  EXPECT_EQ(CreateErrorInfo(nullptr), E_INVALIDARG);
}

TEST_F(ErrorInfoTest, TheThreadSlotKeepsOneReferenceAndHandsItOver) {
  // Two here, from the fixture. It becomes 3 with the object in the slot, stays 3 when
  // GetErrorInfo passes that reference to taken, and returns to 2 after taken is released.
  ULONG before = countOf(info_);
  ASSERT_EQ(SetErrorInfo(0, info_), S_OK);
  EXPECT_EQ(countOf(info_), before + 1);
  IErrorInfo* taken = nullptr;
  ASSERT_EQ(GetErrorInfo(0, &taken), S_OK);
  EXPECT_EQ(taken, info_);
  EXPECT_EQ(countOf(info_), before + 1) << "the slot's reference went to the caller";
  // Preset to a valid pointer to show that an empty slot answers S_FALSE and also clears the
  // output.
  IErrorInfo* again = info_;
  EXPECT_EQ(GetErrorInfo(0, &again), S_FALSE) << "the slot was cleared";
  EXPECT_EQ(again, nullptr);
  taken->Release();
  EXPECT_EQ(countOf(info_), before);
}

TEST_F(ErrorInfoTest, SettingReleasesThePreviousObject) {
  ICreateErrorInfo* otherCreator = nullptr;
  ASSERT_EQ(CreateErrorInfo(&otherCreator), S_OK);
  IErrorInfo* other = nullptr;
  ASSERT_EQ(otherCreator->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&other)), S_OK);
  // Leaves other as the single reference, so the count of 1 checked later proves that the slot has
  // let go of it.
  otherCreator->Release();
  ULONG before = countOf(info_);
  ASSERT_EQ(SetErrorInfo(0, info_), S_OK);
  // The slot releases the reference it held and takes a new one, so setting the same object twice
  // still adds one, not two.
  ASSERT_EQ(SetErrorInfo(0, info_), S_OK) << "the same object again";
  EXPECT_EQ(countOf(info_), before + 1);
  ASSERT_EQ(SetErrorInfo(0, other), S_OK);
  EXPECT_EQ(countOf(info_), before);
  // Setting nullptr empties the slot and releases other, which leaves the test's own reference.
  ASSERT_EQ(SetErrorInfo(0, nullptr), S_OK);
  EXPECT_EQ(countOf(other), 1u);
  IErrorInfo* taken = info_;
  EXPECT_EQ(GetErrorInfo(0, &taken), S_FALSE);
  EXPECT_EQ(taken, nullptr);
  other->Release();
  // The first argument is reserved and must be 0.
  EXPECT_EQ(SetErrorInfo(1, info_), E_INVALIDARG);
  EXPECT_EQ(GetErrorInfo(0, nullptr), E_INVALIDARG);
}

TEST_F(ErrorInfoTest, ThreadsSeeOnlyTheirOwnObject) {
  ASSERT_EQ(SetErrorInfo(0, info_), S_OK);
  // Preset to info_, so nullptr after the thread has run shows that the other thread found its
  // slot empty although this thread's was filled.
  IErrorInfo* seenByOther = info_;
  IErrorInfo* setByOther = nullptr;
  std::thread other([&] {
    GetErrorInfo(0, &seenByOther);
    ICreateErrorInfo* creator = nullptr;
    CreateErrorInfo(&creator);
    creator->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&setByOther));
    creator->Release();
    SetErrorInfo(0, setByOther);
    // Drops the thread's own reference, leaving the slot as the last holder when the thread ends.
    setByOther->Release();
    // The thread ends with an object in its slot.
  });
  other.join();
  EXPECT_EQ(seenByOther, nullptr);
  IErrorInfo* mine = nullptr;
  ASSERT_EQ(GetErrorInfo(0, &mine), S_OK);
  EXPECT_EQ(mine, info_);
  mine->Release();
  // The other thread's object went with the thread (the fixture counts blocks).
}

TEST_F(ErrorInfoTest, AllocationFailuresAnswerOutOfMemoryAndKeepTheField) {
  ASSERT_EQ(creator_->SetSource(const_cast<LPOLESTR>(u"old")), S_OK);
  HRESULT hr = S_OK;
  // SetSource allocates once: attempt 1 fails that allocation, attempt 2 runs through, and the
  // sweep returns 1. No dispose is needed, as the new text belongs to the object and goes with it.
  EXPECT_EQ(runPlatformSweep({
                .act = [&] { hr = creator_->SetSource(const_cast<LPOLESTR>(u"new")); },
                .check =
                    [&](const PlatformAttempt& attempt) {
                      EXPECT_EQ(hr, E_OUTOFMEMORY);
                      BSTR source = nullptr;
                      info_->GetSource(&source);
                      // The new copy has to be made before the old one is freed; otherwise a
                      // failure would lose the old text.
                      EXPECT_EQ(textOf(source), u"old");
                      SysFreeString(source);
                      EXPECT_EQ(qorPlatformLiveBlocks(), attempt.liveBlocksBefore);
                    },
            }),
            1);
  BSTR copy = nullptr;
  EXPECT_EQ(runPlatformSweep({
                .act = [&] { hr = info_->GetSource(&copy); },
                .check =
                    [&](const PlatformAttempt&) {
                      EXPECT_EQ(hr, E_OUTOFMEMORY);
                      EXPECT_EQ(copy, nullptr);
                    },
                .dispose = [&] { SysFreeString(copy); },
            }),
            1);
  ICreateErrorInfo* created = nullptr;
  EXPECT_EQ(runPlatformSweep({
                .act = [&] { hr = CreateErrorInfo(&created); },
                .check =
                    [&](const PlatformAttempt&) {
                      EXPECT_EQ(hr, E_OUTOFMEMORY);
                      EXPECT_EQ(created, nullptr);
                    },
                .dispose =
                    [&] {
                      // Dispose also runs after a failing attempt, when created is null.
                      if (created != nullptr) created->Release();
                    },
            }),
            1);
}

}  // namespace
}  // namespace qor::test
