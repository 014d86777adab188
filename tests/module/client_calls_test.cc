// A client program's view of a DataSet: every call goes through the V1M0 or
// V1M1 function table of an interface pointer the host handed out,
// crosses the host's dispatcher, and comes back as client strings, arrays,
// booleans, dates and HRESULTs with error information.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "1_host/class_ids.h"
#include "1_host/host_vectors.h"
#include "3_dataset/bind_keys.h"
#include "3_dataset/dataset_state.h"
#include "3_dataset/read_records.h"
#include "4_binding/method_descriptions.h"
#include "harness/client_calls.h"
#include "harness/client_values.h"
#include "harness/registered_type_library.h"
#include "harness/type_library_double.h"
#include "platform/automation.h"
#include "host/runtime/dual_runtime.h"
#include "host/runtime/finish_call.h"
#include "host/engine/table_engine.h"
#include "tests/support/dataset_fixture.h"
#include "tests/support/platform_probes.h"
#include "tests/support/run_together.h"

namespace qor::test {
namespace {

using harness::byteMatrix;
using harness::byteVector;
using harness::callClient;
using harness::ClientArray;
using harness::ClientText;
using harness::doubleMatrix;
using harness::narrow;
using harness::takeErrorDescription;
using harness::textMatrix;

const GUID& asGuid(const Guid& guid) { return reinterpret_cast<const GUID&>(guid); }

class ClientCallsTest : public DataSetFixture {
 protected:
  void SetUp() override {
    DataSetFixture::SetUp();
    // Registered before the count of client blocks is taken: the registration
    // is the process's, as an installer's is, and outlives each test.
    ASSERT_TRUE(harness::registerClientTypeLibrary());
    blocksBefore_ = platformLiveBlocks();
    harness::OpenSpec spec;
    spec.openMode = kModeUpdate;
    spec.trimCharacterValues = true;
    ASSERT_EQ(openPeople(spec), 0);
    runtime_ = std::make_unique<host::DualRuntimeHost>(host_, 2);
    ASSERT_EQ(runtime_->offerInterface(call(), dataset().reference(), &v1m1_), 0);
    ASSERT_NE(v1m1_, nullptr);
  }

  void TearDown() override {
    if (v1m0_ != nullptr) {
      EXPECT_EQ(harness::clientRelease(v1m0_), 0u);
    }
    if (v1m1_ != nullptr) {
      EXPECT_EQ(harness::clientRelease(v1m1_), 0u);
    }
    if (runtime_) {
      EXPECT_EQ(runtime_->interfaces().liveObjects(), 0);
      EXPECT_EQ(runtime_->interfaces().liveManagers(), 0);
      EXPECT_EQ(runtime_->openContexts(), 0);
    }
    runtime_.reset();
    SetErrorInfo(0, nullptr);
    DataSetFixture::TearDown();
    EXPECT_EQ(platformLiveBlocks(), blocksBefore_) << "client strings or arrays left over";
  }

  void* v1m0() {
    if (v1m0_ == nullptr) {
      EXPECT_EQ(harness::clientQueryInterface(v1m1_, asGuid(IYO_V1M0_IID), &v1m0_), S_OK);
    }
    return v1m0_;
  }

  std::unique_ptr<host::DualRuntimeHost> runtime_;
  LONG blocksBefore_ = 0;
  void* v1m1_ = nullptr;
  void* v1m0_ = nullptr;
};

TEST_F(ClientCallsTest, TextGettersAndSettersRoundTripAsClientStrings) {
  BSTR name = nullptr;
  ASSERT_EQ(callClient<catalog::kNameGet>(v1m1_, &name), S_OK);
  EXPECT_EQ(narrow(name), "PEOPLE");
  SysFreeString(name);

  ClientText label("Pupils \xE9t\xE9");  // Latin-1 survives both ways
  ASSERT_EQ(callClient<catalog::kLabelSet>(v1m0(), label.get()), S_OK);
  BSTR back = nullptr;
  ASSERT_EQ(callClient<catalog::kLabelGet>(v1m1_, &back), S_OK);
  EXPECT_EQ(narrow(back), "Pupils \xE9t\xE9");
  SysFreeString(back);
}

TEST_F(ClientCallsTest, NumbersBooleansAndDatesReachTheClientsVariables) {
  int32_t length = 0, bookmarkLength = 0;
  ASSERT_EQ(callClient<catalog::kRecordLengthGet>(v1m1_, &length), S_OK);
  EXPECT_EQ(length, dataset().state()->recordLength);
  ASSERT_EQ(callClient<catalog::kBookmarkLengthGet>(v1m1_, &bookmarkLength), S_OK);
  EXPECT_EQ(bookmarkLength, dataset().state()->bookmarkLength);

  VARIANT_BOOL indexed = 7, addressable = 7;
  ASSERT_EQ(callClient<catalog::kIsIndexedGet>(v1m1_, &indexed), S_OK);
  ASSERT_EQ(callClient<catalog::kIsOffsetAddressableGet>(v1m1_, &addressable), S_OK);
  for (VARIANT_BOOL flag : {indexed, addressable}) {
    EXPECT_TRUE(flag == VARIANT_TRUE || flag == VARIANT_FALSE) << flag;
  }

  DATE created = 0;
  ASSERT_EQ(callClient<catalog::kDateCreatedGet>(v1m1_, &created), S_OK);
  EXPECT_DOUBLE_EQ(created, dataset().state()->dateCreated / 86400.0 + 21916.0);

  int32_t logical = 0, physical = 0;
  ASSERT_EQ(callClient<catalog::kGetRecordCounts2>(v1m1_, &logical, &physical), S_OK);
  EXPECT_EQ(logical, 3);
  EXPECT_EQ(physical, 3);
}

TEST_F(ClientCallsTest, ContainerGetGivesTheClientAWrappedObject) {
  IUnknown* container = nullptr;
  ASSERT_EQ(callClient<catalog::kContainerGet>(v1m1_, &container), S_OK);
  ASSERT_NE(container, nullptr);
  EXPECT_EQ(runtime_->wrappedObjects().size(), 1u);
  container->Release();
}

// ReadRecords on V1M0 and ReadRecords_2 on V1M1 take the same client
// arguments and give the same client arrays.
TEST_F(ClientCallsTest, BothReadVersionsGiveTheSameClientArrays) {
  struct Read {
    ClientArray texts, numbers, codes, bookmarks;
    int32_t status = -1;
  };
  auto readThrough = [&](bool second, Read& out) {
    SAFEARRAY* noPosition = nullptr;
    const int32_t flags = kReadFromFirst | kReadBookmarks | kReadMissingCodes;
    return second ? callClient<catalog::kReadRecords2>(v1m1_, flags, int32_t{kKeyStored},
                                                       &noPosition, int32_t{10}, int32_t{0},
                                                       out.texts.out(), out.numbers.out(),
                                                       out.codes.out(), out.bookmarks.out(),
                                                       &out.status)
                  : callClient<catalog::kReadRecords>(v1m0(), flags, int32_t{kKeyStored},
                                                      &noPosition, int32_t{10}, int32_t{0},
                                                      out.texts.out(), out.numbers.out(),
                                                      out.codes.out(), out.bookmarks.out(),
                                                      &out.status);
  };
  Read first, second;
  ASSERT_EQ(readThrough(false, first), S_OK);
  ASSERT_EQ(readThrough(true, second), S_OK);
  for (Read* read : {&first, &second}) {
    ASSERT_EQ(read->texts.dimensions(), 2u);
    EXPECT_EQ(read->texts.extent(1), 3);  // rows
    EXPECT_EQ(read->texts.extent(2), 2);  // NAME, CITY
    EXPECT_EQ(read->numbers.extent(2), 2);  // AGE, HEIGHT
    EXPECT_EQ(read->bookmarks.extent(1), 3 * dataset().state()->bookmarkLength);
    EXPECT_EQ(read->texts.text(1, 0), "Bob");
    EXPECT_EQ(read->texts.text(2, 1), "Tromso");
    EXPECT_DOUBLE_EQ(read->numbers.at<double>(0, 0), 31.0);
    EXPECT_DOUBLE_EQ(read->numbers.at<double>(1, 1), 1.82);
    EXPECT_EQ(read->codes.at<uint8_t>(2, 1), 127);
  }
  EXPECT_EQ(first.status, second.status);
}

TEST_F(ClientCallsTest, GetColumnDefsFillsEveryClientArray) {
  SAFEARRAY* everyColumn = nullptr;
  int32_t count = 0;
  ClientArray names, types, lengths, labels, formats, formatWidths, formatDecimals, formatLengths,
      informats, informatWidths, informatDecimals, sortedBy;
  ASSERT_EQ(callClient<catalog::kGetColumnDefs>(
                v1m1_, &everyColumn, &count, names.out(), types.out(), lengths.out(),
                labels.out(), formats.out(), formatWidths.out(), formatDecimals.out(),
                formatLengths.out(), informats.out(), informatWidths.out(),
                informatDecimals.out(), sortedBy.out()),
            S_OK);
  EXPECT_EQ(count, 4);
  ASSERT_EQ(names.extent(1), 4);
  EXPECT_EQ(names.text(0), "NAME");
  EXPECT_EQ(names.text(2), "HEIGHT");
  EXPECT_EQ(formatWidths.at<int16_t>(2), 6);
  EXPECT_EQ(types.extent(1), 4);
  EXPECT_EQ(sortedBy.extent(1), 4);
}

TEST_F(ClientCallsTest, RecordsAddedUpdatedAndDeletedThroughClientArrays) {
  // Two pupils from stored values (key 2): numbers AGE, HEIGHT; texts NAME, CITY.
  ClientArray numbers(doubleMatrix(2, 2, {12, 1.52, 13, 1.49}));
  ClientArray codes(byteMatrix(2, 2, {127, 127, 127, 32}));
  ClientArray texts(textMatrix(2, 2, {"Quentin", "Narvik", "Rosa", "Bodo"}));
  ClientArray added;
  int32_t status = -1;
  SAFEARRAY* numbersIn = numbers.get();
  SAFEARRAY* codesIn = codes.get();
  SAFEARRAY* textsIn = texts.get();
  ASSERT_EQ(callClient<catalog::kAddRecords>(v1m1_, int32_t{kKeyStored}, &numbersIn, &codesIn,
                                             &textsIn, added.out(), &status),
            S_OK);
  const int32_t length = dataset().state()->bookmarkLength;
  ASSERT_EQ(added.extent(1), 2 * length);

  // Delete the first of the two through its bookmark.
  std::vector<uint8_t> first(length);
  for (LONG i = 0; i < length; ++i) first[i] = added.at<uint8_t>(i);
  ClientArray named(byteVector(first));
  ClientArray recordStatus;
  SAFEARRAY* namedIn = named.get();
  ASSERT_EQ(callClient<catalog::kDeleteRecords>(v1m0(), &namedIn, &status, recordStatus.out()),
            S_OK);

  int32_t logical = 0, physical = 0;
  ASSERT_EQ(callClient<catalog::kGetRecordCounts>(v1m1_, &logical, &physical), S_OK);
  EXPECT_EQ(logical, 4);
  EXPECT_EQ(physical, 5);
}

TEST_F(ClientCallsTest, ANoneInputArrayReferenceIsRefusedBeforeAnyHostCall) {
  ClientArray texts, numbers, codes, bookmarks;
  int32_t status = 0;
  // A none reference to the position bookmark: status 5, which the host
  // answers as an invalid argument; nothing reaches the client.
  EXPECT_EQ(callClient<catalog::kReadRecords2>(v1m1_, int32_t{kReadFromFirst},
                                               int32_t{kKeyStored}, static_cast<SAFEARRAY**>(nullptr),
                                               int32_t{1}, int32_t{0}, texts.out(), numbers.out(),
                                               codes.out(), bookmarks.out(), &status),
            E_INVALIDARG);
  EXPECT_EQ(texts.get(), nullptr);
  EXPECT_EQ(runtime_->dispatcher.itemsSubmitted(), 0u);
}

TEST_F(ClientCallsTest, AMethodsErrorTextReachesTheClientAsErrorInformation) {
  // A bookmark of no record: the delete fails with its error text.
  std::vector<uint8_t> bogus(dataset().state()->bookmarkLength, 0x7F);
  ClientArray named(byteVector(bogus));
  SAFEARRAY* namedIn = named.get();
  ClientArray recordStatus;
  int32_t status = 0;
  HRESULT hr = callClient<catalog::kDeleteRecords>(v1m1_, &namedIn, &status, recordStatus.out());
  EXPECT_TRUE(FAILED(hr)) << std::hex << hr;
  EXPECT_EQ(recordStatus.get(), nullptr);
  const std::vector<host::DualRuntimeHost::FinishedCall> finished = runtime_->finishedCalls();
  ASSERT_FALSE(finished.empty());
  EXPECT_EQ(finished.back().status, -1);
  EXPECT_EQ(takeErrorDescription(), "ERROR: Invalid bookmark specified.");
}

TEST_F(ClientCallsTest, AnAbsentOutputArrayOfASuccessfulMethodStaysNone) {
  // AddRecords of no records succeeds without bookmarks.
  SAFEARRAY* none = nullptr;
  ClientArray added;
  int32_t status = -1;
  EXPECT_EQ(callClient<catalog::kAddRecords>(v1m1_, int32_t{kKeyStored}, &none, &none, &none,
                                             added.out(), &status),
            S_OK);
  EXPECT_EQ(added.get(), nullptr);
}

TEST_F(ClientCallsTest, AWorkItemTheHostGivesUpOnTouchesNoOutput) {
  runtime_->dispatcher.failItems(1);
  BSTR name = nullptr;
  EXPECT_EQ(callClient<catalog::kNameGet>(v1m1_, &name), host::kCallCanceled);
  EXPECT_EQ(name, nullptr);
}

// A host refuses an item at submission by giving it up; the module reads no
// answer of slot 176, so the refusal reaches the client the same way.
TEST_F(ClientCallsTest, AWorkItemTheHostRefusesAtSubmissionIsGivenUp) {
  host_.slotFailures().failNth(kKernelVector, kKernelSubmitWork, 1, 0x5176);
  BSTR name = nullptr;
  EXPECT_EQ(callClient<catalog::kNameGet>(v1m1_, &name), host::kCallCanceled);
  EXPECT_EQ(name, nullptr);
  EXPECT_EQ(runtime_->dispatcher.itemsSubmitted(), 0u);
  EXPECT_EQ(runtime_->openContexts(), 0);
  // The next call is served as usual.
  ASSERT_EQ(callClient<catalog::kNameGet>(v1m1_, &name), S_OK);
  EXPECT_EQ(narrow(name), "PEOPLE");
  SysFreeString(name);
}

TEST_F(ClientCallsTest, QueryInterfaceAnswersEveryInterfaceOfTheComponent) {
  void* supportErrorInfo = nullptr;
  ASSERT_EQ(harness::clientQueryInterface(v1m1_, asGuid(kSupportErrorInfoIid), &supportErrorInfo),
            S_OK);
  using SupportsSlot = HRESULT(STDMETHODCALLTYPE*)(void*, const GUID*);
  auto supports = harness::slotFunction<SupportsSlot>(supportErrorInfo, 3);
  EXPECT_EQ(supports(supportErrorInfo, &asGuid(IYO_V1M1_IID)), S_OK);
  EXPECT_EQ(harness::clientRelease(supportErrorInfo), 0u);

  void* other = reinterpret_cast<void*>(1);
  GUID unknownId = asGuid(IYO_V1M1_CLSID);
  EXPECT_EQ(harness::clientQueryInterface(v1m1_, unknownId, &other), E_NOINTERFACE);
  EXPECT_EQ(other, nullptr);
}

// None where a client passes an id or a variable: an answer, never a crash,
// and nothing handed out.
TEST_F(ClientCallsTest, NoneIdsAndVariablesOfAClientAreAnswered) {
  using QuerySlot = HRESULT(STDMETHODCALLTYPE*)(void*, const GUID*, void**);
  auto query = harness::slotFunction<QuerySlot>(v1m1_, 0);
  void* out = nullptr;
  EXPECT_EQ(query(v1m1_, nullptr, &out), E_POINTER);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(query(v1m1_, &asGuid(IYO_V1M0_IID), nullptr), E_POINTER);
  EXPECT_EQ(runtime_->interfaces().liveObjects(), 1) << "no V1M0 object was made";
  SetErrorInfo(0, nullptr);

  using NamesSlot = HRESULT(STDMETHODCALLTYPE*)(void*, const GUID*, LPOLESTR*, UINT, LCID, DISPID*);
  const OLECHAR* names[] = {OLESTR("Name")};
  DISPID member = 555;
  EXPECT_EQ(harness::slotFunction<NamesSlot>(v1m1_, 5)(
                v1m1_, nullptr, const_cast<LPOLESTR*>(names), 1, 0x409, &member),
            DISP_E_UNKNOWNINTERFACE);
  EXPECT_EQ(member, 555);
}

TEST_F(ClientCallsTest, ALateBoundCallByNameEndsInTheSameSlot) {
  DISPID member = 0;
  ASSERT_EQ(harness::clientGetIDOfName(v1m1_, OLESTR("Name"), 0x409, &member), S_OK);
  EXPECT_EQ(member, catalog::kNameGet.interfaceMember);
  DISPPARAMS none{};
  VARIANT result;
  VariantInit(&result);
  ASSERT_EQ(harness::clientInvoke(v1m1_, member, 0x409, DISPATCH_PROPERTYGET, &none, &result),
            S_OK);
  ASSERT_EQ(result.vt, VT_BSTR);
  EXPECT_EQ(narrow(result.bstrVal), "PEOPLE");
  VariantClear(&result);
  EXPECT_NE(static_cast<InterfaceObject*>(v1m1_)->cachedTypeInfo, nullptr)
      << "the interface object keeps the type information it loaded; the host gives it back "
         "with the object";
}

// Several client threads call one DataSet at once; the dispatcher runs
// their calls one at a time and every caller gets its own answer.
TEST_F(ClientCallsTest, ConcurrentClientsEachGetTheirOwnAnswers) {
  constexpr int kThreads = 4;
  constexpr int kCalls = 25;
  std::atomic<int> failures{0};
  std::vector<std::thread> clients;
  for (int t = 0; t < kThreads; ++t) {
    clients.emplace_back([&, t] {
      for (int i = 0; i < kCalls; ++i) {
        host::RunToken::Hold hold(host_.runToken(), 0x200 + t);
        if (t % 2 == 0) {
          BSTR name = nullptr;
          if (callClient<catalog::kNameGet>(v1m1_, &name) != S_OK ||
              narrow(name) != "PEOPLE") {
            ++failures;
          }
          SysFreeString(name);
        } else {
          int32_t logical = 0, physical = 0;
          if (callClient<catalog::kGetRecordCounts2>(v1m1_, &logical, &physical) != S_OK ||
              logical != 3) {
            ++failures;
          }
        }
      }
    });
  }
  for (std::thread& client : clients) client.join();
  EXPECT_EQ(failures.load(), 0);
}


InterfaceLink* linkOf(void* client) { return static_cast<InterfaceObject*>(client)->pIfaceLink; }

// AddRef, Release and QueryInterface are called without the run token: a
// client may call them on any thread at any time, and they change the link
// counts with interlocked calls only.
TEST_F(ClientCallsTest, ConcurrentAddRefsAndReleasesLeaveTheCountExact) {
  constexpr int kThreads = 8;
  constexpr int kRounds = 2000;
  std::atomic<int> wrong{0};
  runTogether(kThreads, [&](int) {
    for (int i = 0; i < kRounds; ++i) {
      if (harness::clientAddRef(v1m1_) < 2) ++wrong;
      if (harness::clientRelease(v1m1_) < 1) ++wrong;
    }
  });
  EXPECT_EQ(wrong.load(), 0) << "a count below the fixture's own reference was answered";
  EXPECT_EQ(linkOf(v1m1_)->refcnt, 1u);
  EXPECT_TRUE(runtime_->releasedLinks().empty());
  EXPECT_EQ(runtime_->interfaces().liveObjects(), 1);
}

TEST_F(ClientCallsTest, ConcurrentLastReleasesDestroyTheObjectExactlyOnce) {
  constexpr int kThreads = 8;
  constexpr int kReleasesPerThread = 50;
  for (int round = 0; round < 10; ++round) {
    SCOPED_TRACE(testing::Message() << "round " << round);
    void* other = nullptr;
    ASSERT_EQ(harness::clientQueryInterface(v1m1_, asGuid(IYO_V1M0_IID), &other), S_OK);
    for (int i = 1; i < kThreads * kReleasesPerThread; ++i) harness::clientAddRef(other);
    ASSERT_EQ(linkOf(other)->refcnt, static_cast<uint32_t>(kThreads * kReleasesPerThread));
    const size_t releasedBefore = runtime_->releasedLinks().size();
    std::atomic<int> zeros{0};
    runTogether(kThreads, [&](int) {
      for (int i = 0; i < kReleasesPerThread; ++i)
        if (harness::clientRelease(other) == 0) ++zeros;
    });
    EXPECT_EQ(zeros.load(), 1);
    ASSERT_EQ(runtime_->releasedLinks().size(), releasedBefore + 1);
    EXPECT_EQ(runtime_->interfaces().liveObjects(), 1) << "only the fixture's V1M1 object is left";
    EXPECT_EQ(runtime_->openContexts(), 0);
  }
}

// Threads ask for the V1M0 interface and release it while others release
// theirs: a request that meets a count just gone to 0 gets a new object, the
// old one is told released once, and no count is lost on either.
TEST_F(ClientCallsTest, ConcurrentQueryInterfaceRacesTheReleaseOfOtherReferences) {
  constexpr int kThreads = 6;
  constexpr int kRounds = 300;
  const GUID unknownId = IID_IUnknown;
  std::atomic<int> wrong{0};
  std::atomic<int> zeros{0};
  runTogether(kThreads, [&](int t) {
    // Odd threads ask for IUnknown, which is the fixture's V1M1 object.
    const GUID& wanted = t % 2 == 0 ? asGuid(IYO_V1M0_IID) : unknownId;
    for (int i = 0; i < kRounds; ++i) {
      void* got = nullptr;
      if (harness::clientQueryInterface(v1m1_, wanted, &got) != S_OK || got == nullptr) {
        ++wrong;
        continue;
      }
      const Guid& expected = t % 2 == 0 ? IYO_V1M0_IID : IYO_V1M1_IID;
      if (!sameGuid(static_cast<InterfaceObject*>(got)->iid, expected)) ++wrong;
      if (t % 2 == 1 && got != v1m1_) ++wrong;
      ULONG left = harness::clientRelease(got);
      if (left == 0) ++zeros;
      if (t % 2 == 1 && left == 0) ++wrong;
    }
  });
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_GE(zeros.load(), 1);
  EXPECT_EQ(runtime_->releasedLinks().size(), static_cast<size_t>(zeros.load()))
      << "each object whose count reached 0 was told released once";
  EXPECT_EQ(linkOf(v1m1_)->refcnt, 1u);
  EXPECT_EQ(runtime_->interfaces().liveObjects(), 1);
  EXPECT_EQ(runtime_->openContexts(), 0);
}

// QueryInterface and Release on client threads without the token, making and
// freeing interface objects, while other clients' calls run on the workers:
// the host's storage is shared by both.
TEST_F(ClientCallsTest, ConcurrentQueryInterfaceWhileOtherClientsCallMethods) {
  constexpr int kRounds = 200;
  std::atomic<int> wrong{0};
  runTogether(4, [&](int t) {
    for (int i = 0; i < kRounds; ++i) {
      if (t % 2 == 0) {
        void* got = nullptr;
        if (harness::clientQueryInterface(v1m1_, asGuid(IYO_V1M0_IID), &got) != S_OK) ++wrong;
        if (got != nullptr) harness::clientRelease(got);
      } else {
        host::RunToken::Hold hold(host_.runToken(), static_cast<uint32_t>(0x200 + t));
        BSTR name = nullptr;
        if (callClient<catalog::kNameGet>(v1m1_, &name) != S_OK || narrow(name) != "PEOPLE")
          ++wrong;
        SysFreeString(name);
      }
    }
  });
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(runtime_->interfaces().liveObjects(), 1);
}

#if !defined(_WIN32)
// The first late-bound calls on a fresh interface object, from many threads
// at once (GetTypeInfo and GetIDsOfNames): one reference stays cached, every
// caller got the same type information, and no reference is lost. Linux only:
// the references are counted by the catalog-made library, which only the
// Linux platform's registry can serve.
TEST_F(ClientCallsTest, ConcurrentFirstLateBoundCallsCacheOneTypeInformation) {
  {
    constexpr int kThreads = 8;
    harness::TypeLibraryDouble library;
    harness::TypeLibraryRegistration registration(library, 0);
    ASSERT_EQ(registration.result(), S_OK);
    const LONG libraryReferences = library.counts.references;
    harness::TypeInfoDouble& described = library.v1m0();
    void* fresh = v1m0();
    ASSERT_EQ(static_cast<InterfaceObject*>(fresh)->cachedTypeInfo, nullptr);
    using GetTypeInfoSlot = HRESULT(STDMETHODCALLTYPE*)(void*, UINT, LCID, ITypeInfo**);
    auto getTypeInfo = harness::slotFunction<GetTypeInfoSlot>(fresh, 4);
    std::vector<ITypeInfo*> got(kThreads, nullptr);
    std::vector<HRESULT> results(kThreads, E_FAIL);
    std::vector<DISPID> members(kThreads, -1);
    runTogether(kThreads, [&](int t) {
      if (t % 2 == 0) {
        results[t] = getTypeInfo(fresh, 0, 0x409, &got[t]);
      } else {
        results[t] = harness::clientGetIDOfName(fresh, u"Name", 0x409, &members[t]);
      }
    });
    for (int t = 0; t < kThreads; ++t) {
      EXPECT_EQ(results[t], S_OK) << "thread " << t;
      if (t % 2 == 0) EXPECT_EQ(got[t], &described) << "thread " << t;
      else EXPECT_EQ(members[t], catalog::kNameGet.interfaceMember) << "thread " << t;
    }
    auto* object = static_cast<InterfaceObject*>(fresh);
    EXPECT_EQ(object->cachedTypeInfo, &described);
    EXPECT_EQ(described.counts.references, 1 + kThreads / 2)
        << "one reference per GetTypeInfo caller and one in the cache";
    for (ITypeInfo* typeInfo : got)
      if (typeInfo != nullptr) typeInfo->Release();
    EXPECT_EQ(described.counts.references, 1) << "the cache's reference";
    EXPECT_EQ(described.counts.addRefs - described.counts.releases, described.counts.references);
    EXPECT_EQ(library.counts.references, libraryReferences)
        << "every loaded library was given back";
    EXPECT_EQ(harness::clientRelease(fresh), 0u);
    v1m0_ = nullptr;
    EXPECT_EQ(described.counts.references, 0)
        << "the host gave the cached reference back with the object";
  }
  // The library registered here stood in for the process's own one under
  // the same keys and took it away when it went; it is put back.
  ASSERT_TRUE(harness::registerClientTypeLibrary());
}
#endif

// Client threads calling through the dispatcher, as a real client does:
// none of them holds the host's run token, so the conversions, contexts and
// pools they reach are used by many threads at once. The host meanwhile lets
// other threads run inside every table engine call. Each thread adds records
// and reads each back by its bookmark, and calls a method of every other
// kind: scalars, a text in and out, a boolean, a date, many output arrays,
// and a late-bound call; over one DataSet or several (two over the same
// table, one over another).
class ConcurrentClientsTest : public ClientCallsTest {
 protected:
  struct Client {
    void* iface;
    std::string member;
    bool onlyOpener;  // the one DataSet of its table, which may set the table's label
  };

  void TearDown() override {
    host_.yieldAtCallsOf(std::nullopt);
    for (void* extra : extraInterfaces_) EXPECT_EQ(harness::clientRelease(extra), 0u);
    extraInterfaces_.clear();
    for (auto& extra : extraDataSets_) EXPECT_EQ(extra->close(ctx_), 0);
    extraDataSets_.clear();
    ClientCallsTest::TearDown();
  }

  // Another DataSet of `member`, open for update, with its own V1M1 interface.
  void* another(const std::string& member) {
    if (host_.engine().findTable("WORK", member) == nullptr) {
      host::TableSpec spec = peopleSpec();
      spec.member = member;
      addPeople(host_.engine(), host_.engine().createTable(spec));
    }
    auto& extra =
        *extraDataSets_.emplace_back(std::make_unique<harness::DataSetHarness>(host_.callOwner()));
    harness::OpenSpec spec;
    spec.member = member;
    spec.openMode = kModeUpdate;
    spec.trimCharacterValues = true;
    EXPECT_EQ(extra.open(ctx_, spec), 0);
    void* iface = nullptr;
    EXPECT_EQ(runtime_->offerInterface(call(), extra.reference(), &iface), 0);
    extraInterfaces_.push_back(iface);
    return iface;
  }

  // Adds one record and reads it back by its bookmark; problems as text.
  static std::string addAndReadBack(void* iface, const std::string& name, double age,
                                    const std::string& city) {
    std::vector<uint8_t> bookmark;
    {
      ClientArray numbers(doubleMatrix(1, 2, {age, 1.5}));
      ClientArray texts(textMatrix(1, 2, {name, city}));
      ClientArray added;
      int32_t status = -1;
      SAFEARRAY* numbersIn = numbers.get();
      SAFEARRAY* codesIn = nullptr;
      SAFEARRAY* textsIn = texts.get();
      if (callClient<catalog::kAddRecords>(iface, int32_t{kKeyStored}, &numbersIn, &codesIn,
                                           &textsIn, added.out(), &status) != S_OK ||
          status != 0 || added.get() == nullptr) {
        return name + ": add failed; ";
      }
      for (int32_t b = 0; b < added.extent(1); ++b) bookmark.push_back(added.at<uint8_t>(b));
    }
    ClientArray position(byteVector(bookmark));
    SAFEARRAY* positionIn = position.get();
    ClientArray texts, numbers, codes, bookmarks;
    int32_t status = -1;
    if (callClient<catalog::kReadRecords2>(iface, int32_t{0}, int32_t{kKeyStored}, &positionIn,
                                           int32_t{1}, int32_t{0}, texts.out(), numbers.out(),
                                           codes.out(), bookmarks.out(), &status) != S_OK ||
        texts.get() == nullptr || numbers.get() == nullptr) {
      return name + ": read failed; ";
    }
    if (texts.text(0, 0) != name || numbers.at<double>(0, 0) != age) {
      return name + ": read " + texts.text(0, 0) + "; ";
    }
    return "";
  }

  // One call of every other kind; problems as text.
  static std::string everyOtherKind(const Client& client, DISPID nameMember) {
    void* iface = client.iface;
    std::string seen;
    int32_t length = 0;
    VARIANT_BOOL indexed = 7;
    DATE created = 0;
    if (callClient<catalog::kRecordLengthGet>(iface, &length) != S_OK || length <= 0)
      seen += "record length; ";
    if (callClient<catalog::kIsIndexedGet>(iface, &indexed) != S_OK ||
        (indexed != VARIANT_TRUE && indexed != VARIANT_FALSE))
      seen += "indexed; ";
    if (callClient<catalog::kDateCreatedGet>(iface, &created) != S_OK) seen += "date; ";
    if (client.onlyOpener) {
      ClientText label("Shared");
      if (callClient<catalog::kLabelSet>(iface, label.get()) != S_OK) seen += "label set; ";
    }
    BSTR label = nullptr;
    if (callClient<catalog::kLabelGet>(iface, &label) != S_OK ||
        (client.onlyOpener && narrow(label) != "Shared"))
      seen += "label; ";
    SysFreeString(label);
    ClientArray mask;
    SAFEARRAY* maskIn = mask.get();
    int32_t columns = 0;
    ClientArray names, types, lengths, labels, formats, formatWidths, formatDecimals,
        formatLengths, informats, informatWidths, informatDecimals, sortedBy;
    if (callClient<catalog::kGetColumnDefs>(
            iface, &maskIn, &columns, names.out(), types.out(), lengths.out(), labels.out(),
            formats.out(), formatWidths.out(), formatDecimals.out(), formatLengths.out(),
            informats.out(), informatWidths.out(), informatDecimals.out(), sortedBy.out()) != S_OK ||
        columns != 4 || names.get() == nullptr || names.text(0) != "NAME")
      seen += "column definitions; ";
    DISPPARAMS none{};
    VARIANT result;
    VariantInit(&result);
    if (harness::clientInvoke(iface, nameMember, 0x409, DISPATCH_PROPERTYGET, &none, &result) !=
            S_OK ||
        result.vt != VT_BSTR || narrow(result.bstrVal) != client.member)
      seen += "late-bound name; ";
    VariantClear(&result);
    return seen;
  }

  // The clients share `threads` threads round-robin, each thread calling its
  // client `rounds` times. Every problem seen, as text.
  std::string run(const std::vector<Client>& clients, int threads, int rounds) {
    DISPID nameMember = 0;
    EXPECT_EQ(harness::clientGetIDOfName(v1m1_, OLESTR("Name"), 0x409, &nameMember), S_OK);
    std::vector<std::string> problems(static_cast<size_t>(threads));
    host_.yieldAtCallsOf(kEngineVector);
    runTogether(threads, [&](int t) {
      const Client& client = clients[static_cast<size_t>(t) % clients.size()];
      std::string& seen = problems[static_cast<size_t>(t)];
      for (int i = 0; i < rounds; ++i) {
        std::string name = "t" + std::to_string(t) + "r" + std::to_string(i);
        seen += addAndReadBack(client.iface, name, 1000.0 * t + i, "c" + std::to_string(t));
        seen += everyOtherKind(client, nameMember);
      }
    });
    host_.yieldAtCallsOf(std::nullopt);
    std::string all;
    for (const std::string& one : problems) all += one;
    return all;
  }

  // After the threads: every call's context ended, every item run, the
  // runtime's pool as it was, no pool or service misused. (The DataSets'
  // own pool holds what their methods keep, the new label among it; the
  // teardown finds every host pool empty after the close.)
  void expectEverythingGivenBack(int64_t runtimeBlocks) {
    EXPECT_EQ(runtime_->openContexts(), 0);
    EXPECT_EQ(runtime_->dispatcher.itemsRun(), runtime_->dispatcher.itemsSubmitted());
    EXPECT_EQ(runtime_->interfaces().pool().liveBlocks(), runtimeBlocks);
    EXPECT_TRUE(host_.poolMisuse().empty());
    EXPECT_TRUE(host_.serviceMisuse().empty());
  }

  int32_t logicalCount(void* iface) {
    int32_t logical = -1, physical = -1;
    EXPECT_EQ(callClient<catalog::kGetRecordCounts2>(iface, &logical, &physical), S_OK);
    return logical;
  }

  std::vector<std::unique_ptr<harness::DataSetHarness>> extraDataSets_;
  std::vector<void*> extraInterfaces_;
};

TEST_F(ConcurrentClientsTest, EightThreadsWithoutTheTokenCallEveryKindOfMethodOnOneDataSet) {
  constexpr int kThreads = 8, kRounds = 6;
  const int64_t runtimeBlocks = runtime_->interfaces().pool().liveBlocks();
  EXPECT_EQ(run({{v1m1_, "PEOPLE", true}}, kThreads, kRounds), "");
  EXPECT_EQ(logicalCount(v1m1_), 3 + kThreads * kRounds);
  expectEverythingGivenBack(runtimeBlocks);
}

TEST_F(ConcurrentClientsTest, EightThreadsWithoutTheTokenOnThreeDataSetsOverTwoTables) {
  constexpr int kThreads = 8, kRounds = 4;
  void* samePeople = another("PEOPLE");
  void* places = another("PLACES");
  const int64_t runtimeBlocks = runtime_->interfaces().pool().liveBlocks();
  EXPECT_EQ(run({{v1m1_, "PEOPLE", false}, {samePeople, "PEOPLE", false},
                 {places, "PLACES", true}},
                kThreads, kRounds),
            "");
  // Threads 0, 3 and 6 on the first, 1, 4 and 7 on the second, 2 and 5 on PLACES.
  EXPECT_EQ(logicalCount(v1m1_), 3 + 6 * kRounds);
  EXPECT_EQ(logicalCount(samePeople), 3 + 6 * kRounds);
  EXPECT_EQ(logicalCount(places), 3 + 2 * kRounds);
  expectEverythingGivenBack(runtimeBlocks);
}

}  // namespace
}  // namespace qor::test
