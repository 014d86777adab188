// The client method functions (5_interface/method_call.cc): the order of the
// runtime's services, the call block and work item they hand to the host,
// the conversions by argument kind, what is released when, and the answers
// on every failure path, through the loaded module's V1M0 and V1M1 tables.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <deque>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "1_host/class_object.h"
#include "3_dataset/bind_keys.h"
#include "3_dataset/read_records.h"
#include "4_binding/method_descriptions.h"
#include "5_interface/client_parameter.h"
#include "5_interface/method_call.h"
#include "tests/support/failure_sweeps.h"
#include "tests/support/interface_fixture.h"

namespace qor::test {
namespace {

using Lines = std::vector<std::string>;

// One client argument: a number, or a pointer (strings and references).
struct ClientValue {
  // Holds any argument that is not a pointer; pick() converts it to the parameter's own type.
  int32_t number = 0;
  // Not owned here. It points at a variable or string kept by the ClientCall, or is none.
  void* pointer = nullptr;
};


// The branch must be chosen at compile time: for a pointer type the number would not convert, and
// for a number type the pointer would not.
template <typename T>
T pick(const ClientValue& value) {
  if constexpr (std::is_pointer_v<T>) {
    return static_cast<T>(value.pointer);
  } else {
    return value.number;
  }
}

// Calls a method slot with the method's own client signature.
template <const MethodDescription& kMethod,
          typename = std::make_index_sequence<static_cast<size_t>(kMethod.parameterCount)>>
struct TypedCall;

// Rebuilds the exact signature of a slot from the method's description, one parameter type per
// index. The table holds plain HostEntry pointers, and calling one through any other signature
// would hand the arguments over wrongly. The description is a template argument, so this works for
// catalog constants only, not for a description made at run time.
template <const MethodDescription& kMethod, size_t... I>
struct TypedCall<kMethod, std::index_sequence<I...>> {
  using Slot = HRESULT(STDMETHODCALLTYPE*)(
      InterfaceObject*, typename ClientParameterOf<kMethod.parameters[I].type>::type...);
  // Reads values[0] up to the last parameter, so the array must hold at least parameterCount
  // entries.
  static HRESULT call(HostEntry entry, InterfaceObject* self, const ClientValue* values) {
    return reinterpret_cast<Slot>(entry)(
        self, pick<typename ClientParameterOf<kMethod.parameters[I].type>::type>(values[I])...);
  }
};

using MethodCaller = HRESULT (*)(HostEntry, InterfaceObject*, const ClientValue*);

// Indexed by method number; init and defineVariables have no client slot.
template <size_t... N>
std::array<MethodCaller, kMethodCount> makeCallers(std::index_sequence<N...>) {
  // N starts at 0 and is shifted by 2, so entry 2 belongs to kMethods[2], and so on. The first two
  // entries are null and must not be called. The lookup by method number relies on the catalog
  // being ordered by that number.
  return {nullptr, nullptr, &TypedCall<*catalog::kMethods[N + 2]>::call...};
}
const std::array<MethodCaller, kMethodCount> kCallers =
    makeCallers(std::make_index_sequence<kMethodCount - 2>{});

// What the client's output variables hold before a call.
SAFEARRAY* const kUntouchedArray = reinterpret_cast<SAFEARRAY*>(0x5A5A);
constexpr int32_t kUntouchedInt = -99;
const BSTR kUntouchedString = reinterpret_cast<BSTR>(0x5B5B);
// Neither VARIANT_TRUE (-1) nor VARIANT_FALSE (0), so a converted boolean can never look
// untouched.
constexpr VARIANT_BOOL kUntouchedBoolean = 0x1234;
constexpr DATE kUntouchedDate = -7.5;
// Like the other pointer markers, an address that must not be followed, freed or released, only
// compared.
IUnknown* const kUntouchedObject = reinterpret_cast<IUnknown*>(0x5C5C);

// A client's arguments for one method: numbers 0, strings none, in-array
// references to none arrays, output references to variables holding the
// untouched values above.
class ClientCall {
 public:
  explicit ClientCall(const MethodDescription& method) : method_(method) {
    values_.resize(static_cast<size_t>(method.parameterCount));
    for (int32_t i = 0; i < method.parameterCount; ++i) {
      ClientValue& value = values_[static_cast<size_t>(i)];
      switch (method.parameters[i].type) {
        // The reference itself exists and leads to a variable holding none. That differs from a
        // none reference, which a test has to set by hand.
        case ClientType::kInArray: value.pointer = &arrays_.emplace_back(nullptr); break;
        case ClientType::kOutArray: value.pointer = &arrays_.emplace_back(kUntouchedArray); break;
        case ClientType::kOutInt32: value.pointer = &ints_.emplace_back(kUntouchedInt); break;
        case ClientType::kOutString:
          value.pointer = &strings_.emplace_back(kUntouchedString);
          break;
        case ClientType::kOutBoolean:
          value.pointer = &booleans_.emplace_back(kUntouchedBoolean);
          break;
        case ClientType::kOutDate: value.pointer = &dates_.emplace_back(kUntouchedDate); break;
        case ClientType::kOutObject:
          value.pointer = &objects_.emplace_back(kUntouchedObject);
          break;
        // The remaining types are inputs and keep the number 0 or the none pointer of a new
        // ClientValue.
        default: break;
      }
    }
  }
  // Frees the client's strings, and the arrays stored for it as a client does.
  ~ClientCall() {
    for (BSTR text : made_) SysFreeString(text);
    for (int32_t i = 0; i < method_.parameterCount; ++i) {
      if (method_.parameters[i].type != ClientType::kOutArray) continue;
      if (values_[static_cast<size_t>(i)].pointer == nullptr) continue;  // a none reference
      // The none reference has to be ruled out first, since out() follows the pointer unchecked.
      // Only arrays are taken back here; a test that is given a string frees it itself.
      SAFEARRAY* stored = out<SAFEARRAY*>(i);
      if (stored != kUntouchedArray && stored != nullptr) SafeArrayDestroy(stored);
    }
  }

  ClientValue& operator[](int i) { return values_[static_cast<size_t>(i)]; }
  // Follows the reference to the variable behind it. T must be the type of that variable, and the
  // reference may not be none. It serves input arrays too, as they are also passed by reference.
  template <typename T>
  T& out(int i) {
    return *static_cast<T*>(values_[static_cast<size_t>(i)].pointer);
  }
  // A client string argument, freed with the call.
  void text(int i, const wchar_t* value) {
    // Copied character by character and not by a cast, because OLECHAR and wchar_t need not have
    // the same size. The length is passed on, so no terminator is needed.
    std::vector<OLECHAR> wide(value, value + std::wcslen(value));
    BSTR made = SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
    made_.push_back(made);
    values_[static_cast<size_t>(i)].pointer = made;
  }
  // The number of parameter `name`.
  int index(const char* name) const {
    for (int32_t i = 0; i < method_.parameterCount; ++i) {
      if (std::strcmp(method_.parameters[i].name, name) == 0) return i;
    }
    ADD_FAILURE() << method_.name << " has no parameter " << name;
    return 0;
  }
  // True when no output array or text was stored for the client.
  bool nothingStored() {
    // Int32 outputs are left out: the method writes those straight into the client's variable, so
    // the tests compare them separately. Every output reference must be present, as out() follows
    // it.
    for (int32_t i = 0; i < method_.parameterCount; ++i) {
      ClientType type = method_.parameters[i].type;
      if (type == ClientType::kOutArray && out<SAFEARRAY*>(i) != kUntouchedArray) return false;
      if (type == ClientType::kOutString && out<BSTR>(i) != kUntouchedString) return false;
      if (type == ClientType::kOutBoolean && out<VARIANT_BOOL>(i) != kUntouchedBoolean) {
        return false;
      }
      if (type == ClientType::kOutDate && out<DATE>(i) != kUntouchedDate) return false;
      if (type == ClientType::kOutObject && out<IUnknown*>(i) != kUntouchedObject) return false;
    }
    return true;
  }
  const ClientValue* data() const { return values_.data(); }
  const MethodDescription& method() const { return method_; }

 private:
  // Only a reference, so the description must live longer than this object.
  const MethodDescription& method_;
  std::vector<ClientValue> values_;
  // Deques, because the references handed out point at the elements. Adding at the end of a deque
  // leaves earlier elements in place, while a vector could move them.
  std::deque<SAFEARRAY*> arrays_;
  std::deque<int32_t> ints_;
  std::deque<BSTR> strings_;
  std::deque<VARIANT_BOOL> booleans_;
  std::deque<DATE> dates_;
  std::deque<IUnknown*> objects_;
  std::vector<BSTR> made_;
};

// One name per array parameter, in parameter order. Given to nameDescriptors, they replace names
// such as d0 in the log.
const Lines kReadRecordsDescriptors = {"positionBookmark", "characterValues", "numericValues",
                                       "missingNumericValues", "bookmarks"};

class MethodCallTest : public InterfaceFixture {
 protected:
  void SetUp() override {
    InterfaceFixture::SetUp();
    ASSERT_EQ(openPeople(), 0);
    v1m0_ = chain(Face::kV1M0);
    v1m1_ = chain(Face::kV1M1);
    // Taken last, so that blocks made while setting up are not counted as the test's own.
    platformBlocksBefore_ = qorPlatformLiveBlocks();
  }
  void TearDown() override {
    // The ClientCall objects are locals of the test body and are gone by now, arrays included, so
    // any difference is something neither the module nor the test released.
    EXPECT_EQ(qorPlatformLiveBlocks(), platformBlocksBefore_) << "client arrays left over";
    EXPECT_EQ(runtime().liveDescriptors(), 0);
    InterfaceFixture::TearDown();
  }

  HRESULT call(Face face, ClientCall& client) {
    const MethodDescription& method = client.method();
    ClientChain& on = face == Face::kV1M0 ? *v1m0_ : *v1m1_;
    // The typed caller is picked by method number, the function by the method's slot in the table
    // of the face. A method that only V1M1 has must not be called with V1M0.
    return kCallers[static_cast<size_t>(method.number)](functionTable(face)[clientSlot(method)],
                                                         &on.object, client.data());
  }

  // ReadRecords of every row, with bookmarks and missing codes, on the stored key.
  static void readAll(ClientCall& client) {
    // Argument 2 stays a reference to no array and argument 4 stays 0, so a call prepared here
    // also takes the path of the empty substitute.
    client[0].number = kReadBookmarks | kReadMissingCodes;
    client[1].number = kKeyStored;
    client[3].number = 10;
  }

  std::unique_ptr<ClientChain> v1m0_;
  std::unique_ptr<ClientChain> v1m1_;
  LONG platformBlocksBefore_ = 0;
};

// The order of the services -----------------------------------------------

TEST_F(MethodCallTest, ReadRecordsCallsTheServicesInTheirOrder) {
  runtime().nameDescriptors(kReadRecordsDescriptors);
  // A token other than 0 is what makes afterCall appear in the log, with the same number.
  runtime().setBeforeCallToken(7);
  ClientCall client(catalog::kReadRecords);
  readAll(client);
  runtime().clearLog();

  EXPECT_EQ(call(Face::kV1M0, client), S_OK);

  // All descriptors exist before the first conversion, and the input array is released as soon as
  // the call is over. The outputs are converted first and their internal arrays released after
  // that, so a conversion never reads a released array. The descriptors go next, and finishCall
  // comes last because it takes the status of everything before it.
  EXPECT_EQ(runtime().log(), (Lines{
                                 "initContext",
                                 "allocateBlock(12, 1) = positionBookmark",
                                 "allocateBlock(12, 1) = characterValues",
                                 "allocateBlock(12, 1) = numericValues",
                                 "allocateBlock(12, 1) = missingNumericValues",
                                 "allocateBlock(12, 1) = bookmarks",
                                 "emptyClientArray(positionBookmark 1x3)",
                                 "arrayFromClient(empty, positionBookmark 1x3)",
                                 "beforeCall",
                                 "enterCall",
                                 "submitWork",
                                 "awaitWork",
                                 "leaveCall",
                                 "releaseInternalArray(positionBookmark 1x3)",
                                 "arrayToClient(characterValues 2x8)",
                                 "arrayToClient(numericValues 2x7)",
                                 "arrayToClient(missingNumericValues 2x3)",
                                 "arrayToClient(bookmarks 1x3)",
                                 "releaseInternalArray(characterValues 2x8)",
                                 "releaseInternalArray(numericValues 2x7)",
                                 "releaseInternalArray(missingNumericValues 2x3)",
                                 "releaseInternalArray(bookmarks 1x3)",
                                 "releaseValue(10, positionBookmark)",
                                 "releaseValue(10, characterValues)",
                                 "releaseValue(10, numericValues)",
                                 "releaseValue(10, missingNumericValues)",
                                 "releaseValue(10, bookmarks)",
                                 "afterCall(7)",
                                 "finishCall(0)",
                             }));
  // The client's arrays in parameter order; the status written by the method.
  EXPECT_EQ(FakeDualRuntime::clientArrayMarkerNumber(client.out<SAFEARRAY*>(5)), 1);
  EXPECT_EQ(FakeDualRuntime::clientArrayMarkerNumber(client.out<SAFEARRAY*>(6)), 2);
  EXPECT_EQ(FakeDualRuntime::clientArrayMarkerNumber(client.out<SAFEARRAY*>(7)), 3);
  EXPECT_EQ(FakeDualRuntime::clientArrayMarkerNumber(client.out<SAFEARRAY*>(8)), 4);
  EXPECT_EQ(client.out<int32_t>(9), kReadEndedAtEnd);
  ASSERT_EQ(runtime().callBlocksAtFinish().size(), 1u);
  EXPECT_EQ(runtime().callBlocksAtFinish()[0], 5) << "one call block per array parameter";
  // ReadRecords has one input array, and it was none.
  EXPECT_EQ(runtime().substitutesMade(), 1);
}

TEST_F(MethodCallTest, AlterColumnDefConvertsItsTextsInParameterOrderAndFreesThemAfterwards) {
  // Stands in for the method and only reports success, which leaves the conversions as the thing
  // tested.
  runtime().setBlockRunner([](CallBlock* block) { block->result = 0; });
  ClientCall client(catalog::kAlterColumnDef);
  client.text(0, L"NAME");
  client.text(1, L"FIRST");
  client.text(2, L"First name");
  client.text(3, L"$CHAR");
  client[4].number = 12;
  client[5].number = 0;
  client.text(6, L"$F");
  client[7].number = 8;
  client[8].number = 0;
  runtime().clearLog();

  EXPECT_EQ(call(Face::kV1M1, client), S_OK);

  // Five of the nine arguments are texts (0, 1, 2, 3 and 6). The numbers between them leave no
  // trace, and without array parameters no descriptor is allocated.
  EXPECT_EQ(runtime().log(), (Lines{
                                 "initContext",
                                 "textFromClient(NAME)",
                                 "textFromClient(FIRST)",
                                 "textFromClient(First name)",
                                 "textFromClient($CHAR)",
                                 "textFromClient($F)",
                                 "beforeCall",
                                 "enterCall",
                                 "submitWork",
                                 "awaitWork",
                                 "leaveCall",
                                 "freeText(NAME)",
                                 "freeText(FIRST)",
                                 "freeText(First name)",
                                 "freeText($CHAR)",
                                 "freeText($F)",
                                 "finishCall(0)",
                             }));
}

TEST_F(MethodCallTest, AMethodWithoutParametersOnlyRunsTheCall) {
  runtime().setBlockRunner([](CallBlock* block) { block->result = 0; });
  ClientCall client(catalog::kChangeMode);
  // A number is passed on without any service, so the log shows only the steps of the call itself.
  client[0].number = 1;
  runtime().clearLog();
  EXPECT_EQ(call(Face::kV1M0, client), S_OK);
  EXPECT_EQ(runtime().log(), (Lines{"initContext", "beforeCall", "enterCall", "submitWork",
                                    "awaitWork", "leaveCall", "finishCall(0)"}));
  ASSERT_EQ(runtime().callBlocksAtFinish().size(), 1u);
  EXPECT_EQ(runtime().callBlocksAtFinish()[0], 0);
}

// The call block and the work item -------------------------------------------

struct VersionCase {
  Face face;
  const MethodDescription* method;
  // Tells the two interfaces apart when the member is the same: ReadRecords is member 34 in both,
  // with interface number 0 or 1.
  int32_t interfaceNumber;
  int32_t memberNumber;
  // By this rule entry 22 belongs to component method 20 and entry 29 to component method 27.
  int callBlockEntry;  // component method number + 2
};

TEST_F(MethodCallTest, TheCallBlockNamesTheEntryInterfaceMemberContextAndArguments) {
  const VersionCase cases[] = {
      {Face::kV1M0, &catalog::kReadRecords, 0, 34, 22},
      {Face::kV1M1, &catalog::kReadRecords, 1, 34, 22},
      {Face::kV1M1, &catalog::kReadRecords2, 1, 44, 29},
  };
  // Numbers are passed as kind 8, arrays in either direction as 13, and the int32 output at the
  // end as 21. Both methods have the same ten parameters, so one list does.
  const uint16_t kinds[] = {8, 8, 13, 8, 8, 13, 13, 13, 13, 21};
  for (const VersionCase& versionCase : cases) {
    SCOPED_TRACE(std::string(faceName(versionCase.face)) + " " + versionCase.method->name);
    ClientCall client(*versionCase.method);
    readAll(client);
    client[4].number = 1;
    size_t before = runtime().submissions().size();
    ASSERT_EQ(call(versionCase.face, client), S_OK);
    ASSERT_EQ(runtime().submissions().size(), before + 1);
    const FakeDualRuntime::Submission& submitted = runtime().submissions().back();
    // What the block held at submission, kept by the fake. The checks run after the call has
    // returned and must not depend on the block itself.
    const CallBlock& block = submitted.blockThen;
    EXPECT_EQ(reinterpret_cast<HostEntry>(block.entry),
              dataset().classObject()->callBlockEntries[versionCase.callBlockEntry]);
    EXPECT_EQ(block.zero, 0u);
    EXPECT_EQ(block.target, dataset().reference());
    EXPECT_EQ(block.interfaceNumber, versionCase.interfaceNumber);
    EXPECT_EQ(block.memberNumber, versionCase.memberNumber);
    EXPECT_EQ(block.context, runtime().finishes().back().ctx) << "the call's own context";
    ASSERT_EQ(block.argumentCount, 10);
    ASSERT_EQ(submitted.argumentsThen.size(), 10u);
    for (int i = 0; i < 10; ++i) {
      EXPECT_EQ(submitted.argumentsThen[static_cast<size_t>(i)].argumentKind, kinds[i]) << i;
    }
    const std::vector<CallArgument>& arguments = submitted.argumentsThen;
    EXPECT_EQ(arguments[0].value.int32, kReadBookmarks | kReadMissingCodes);
    EXPECT_EQ(arguments[1].value.int32, kKeyStored);
    EXPECT_NE(arguments[2].value.pointer, nullptr) << "the internal array of the empty substitute";
    EXPECT_EQ(arguments[3].value.int32, 10);
    EXPECT_EQ(arguments[4].value.int32, 1);
    for (int i = 5; i < 9; ++i) {
      ASSERT_NE(arguments[static_cast<size_t>(i)].value.pointer, nullptr);
      EXPECT_NE(arguments[static_cast<size_t>(i)].value.pointer, client[i].pointer)
          << "an output array goes to a word of the call, not to the client's variable";
    }
    // An int32 needs no conversion, so the method writes directly into the client's variable and
    // the call keeps no word of its own for it.
    EXPECT_EQ(arguments[9].value.pointer, client[9].pointer) << "the client's own int32";
    EXPECT_EQ(client.out<int32_t>(9), kReadEndedAtEnd);
  }
}

TEST_F(MethodCallTest, TheWorkItemCarriesKindBlockTagAndAClearedFrameWord) {
  ClientCall client(catalog::kReadRecords);
  readAll(client);
  ASSERT_EQ(call(Face::kV1M0, client), S_OK);
  ASSERT_EQ(runtime().submissions().size(), 1u);
  const FakeDualRuntime::Submission& submitted = runtime().submissions()[0];
  const HostWorkItem& item = submitted.itemThen;
  EXPECT_EQ(submitted.dispatcher, runtime().record()->dispatcher);
  // Joined with OR, the words give 0 only if all of them are 0.
  EXPECT_EQ(item.zeroWords0[0] | item.zeroWords0[1] | item.zeroWords0[2], 0u);
  EXPECT_EQ(item.kind, 3);
  EXPECT_EQ(item.zeroWords16[0] | item.zeroWords16[1], 0u);
  EXPECT_NE(item.callBlock, nullptr);
  EXPECT_EQ(item.failureWord, 0);
  EXPECT_EQ(item.zeroWord32, 0u);
  EXPECT_EQ(item.dispatcherTag, runtime().record()->dispatcherTag);
  EXPECT_NE(item.frameWord, nullptr);
  // The item carries a pointer, so the word behind it is compared as it was at submission.
  EXPECT_EQ(submitted.frameWordThen, 0);
  EXPECT_EQ(item.zeroWord44, 0u);
  ASSERT_EQ(runtime().awaitedCells().size(), 1u);
  // The wait uses the completion cell of the dispatcher, not something carried by the item.
  EXPECT_EQ(runtime().awaitedCells()[0], runtime().dispatcher()->completionCell);
  // Every hook got the item that was submitted.
  ASSERT_EQ(runtime().hookCalls().size(), 3u);
  for (const FakeDualRuntime::HookCall& hook : runtime().hookCalls()) {
    EXPECT_EQ(hook.item, submitted.item) << hook.hook;
  }
}

// Conversions by kind ------------------------------------------------------

TEST_F(MethodCallTest, ANoneInputArrayBecomesAnEmptyArrayThatIsDestroyedAfterTheCall) {
  ContextArray* seen = nullptr;
  // Lets a runner that never ran (-1) be told from one that saw an empty array (0).
  int32_t seenExtent = -1;
  runtime().setBlockRunner([&](CallBlock* block) {
    seen = static_cast<ContextArray*>(block->arguments[0].value.pointer);
    // Read while the method runs, because the internal array is released before the call returns.
    // Afterwards the pointer is only compared with none.
    seenExtent = seen != nullptr ? seen->firstExtent : -1;
    block->result = 0;
  });
  ClientCall client(catalog::kGetColumnDefs);
  runtime().clearLog();
  EXPECT_EQ(call(Face::kV1M1, client), S_OK);
  EXPECT_NE(seen, nullptr);
  EXPECT_EQ(seenExtent, 0) << "the method gets an empty flag array";
  EXPECT_EQ(runtime().logStartingWith("emptyClientArray"), Lines{"emptyClientArray(d0 1x2)"});
  EXPECT_EQ(runtime().logStartingWith("arrayFromClient"), Lines{"arrayFromClient(empty, d0 1x2)"});
  EXPECT_EQ(runtime().substitutesMade(), 1);
  EXPECT_EQ(qorPlatformLiveBlocks(), platformBlocksBefore_) << "the substitute was destroyed";
}

TEST_F(MethodCallTest, AClientsInputArrayIsConvertedAsItIs) {
  SAFEARRAYBOUND bound{8, 0};
  SAFEARRAY* bookmark = SafeArrayCreate(VT_UI1, 1, &bound);
  // Tells the fake which internal array to make when this client array is converted.
  runtime().provideArray(bookmark, "bookmark",
                         [](host::HostContext& ctx) { return ctx.bytes({1, 2, 3}); });
  ContextArray* seen = nullptr;
  runtime().setBlockRunner([&](CallBlock* block) {
    seen = static_cast<ContextArray*>(block->arguments[2].value.pointer);
    block->result = 0;
  });
  ClientCall client(catalog::kLockRecord);
  // Stores into the variable behind the input reference, so the method is given a real array.
  client.out<SAFEARRAY*>(2) = bookmark;
  runtime().clearLog();
  EXPECT_EQ(call(Face::kV1M0, client), S_OK);
  EXPECT_TRUE(runtime().logStartingWith("emptyClientArray").empty());
  EXPECT_EQ(runtime().logStartingWith("arrayFromClient"), Lines{"arrayFromClient(bookmark, d0 1x3)"});
  ASSERT_NE(seen, nullptr);
  EXPECT_EQ(client.out<SAFEARRAY*>(2), bookmark) << "the client's array is the client's";
  // ClientCall destroys output arrays only; an input array stays with the test that made it.
  SafeArrayDestroy(bookmark);
}

TEST_F(MethodCallTest, ANoneInputArrayReferenceAnswersStatus5WithoutAHostCall) {
  ClientCall client(catalog::kReadRecords);
  readAll(client);
  client[2].pointer = nullptr;
  runtime().nameDescriptors(kReadRecordsDescriptors);
  runtime().clearLog();
  EXPECT_EQ(call(Face::kV1M0, client), kFakeFinishFailure);
  // A reference to no array is replaced by an empty one, but a missing reference is refused with
  // status 5. It is noticed after the descriptors were allocated, so they all have to be released
  // again before the finish.
  EXPECT_EQ(runtime().log(), (Lines{
                                 "initContext",
                                 "allocateBlock(12, 1) = positionBookmark",
                                 "allocateBlock(12, 1) = characterValues",
                                 "allocateBlock(12, 1) = numericValues",
                                 "allocateBlock(12, 1) = missingNumericValues",
                                 "allocateBlock(12, 1) = bookmarks",
                                 "releaseValue(10, positionBookmark)",
                                 "releaseValue(10, characterValues)",
                                 "releaseValue(10, numericValues)",
                                 "releaseValue(10, missingNumericValues)",
                                 "releaseValue(10, bookmarks)",
                                 "finishCall(5)",
                             }));
  EXPECT_TRUE(client.nothingStored());
  EXPECT_EQ(client.out<int32_t>(9), kUntouchedInt);
}

TEST_F(MethodCallTest, AnItemTheHostGaveUpOnAnswersStatus1AndTouchesNoOutput) {
  runtime().setGiveUp(true);
  runtime().nameDescriptors(kReadRecordsDescriptors);
  ClientCall client(catalog::kReadRecords);
  readAll(client);
  runtime().clearLog();
  EXPECT_EQ(call(Face::kV1M0, client), kFakeFinishFailure);
  Lines log = runtime().log();
  // Skips the context, the five descriptors, the empty substitute and its conversion: 1 + 5 + 1 +
  // 1 = 8 lines.
  Lines tail(log.begin() + 8, log.end());
  // The method never stored an output, so the input is the one internal array to release, and no
  // conversion to the client follows.
  EXPECT_EQ(tail, (Lines{
                      "beforeCall",
                      "enterCall",
                      "submitWork",
                      "awaitWork",
                      "leaveCall",
                      "releaseInternalArray(positionBookmark 1x3)",
                      "releaseValue(10, positionBookmark)",
                      "releaseValue(10, characterValues)",
                      "releaseValue(10, numericValues)",
                      "releaseValue(10, missingNumericValues)",
                      "releaseValue(10, bookmarks)",
                      "finishCall(1)",
                  }));
  EXPECT_TRUE(client.nothingStored());
  EXPECT_EQ(client.out<int32_t>(9), kUntouchedInt);
}

TEST_F(MethodCallTest, ASubmissionTheHostRefusesEndsWithStatus1AfterTheWait) {
  // The host refuses by giving the item up; what slot 176 answers is not read.
  runtime().failCall("submitWork", 1, 0x4D);
  ClientCall client(catalog::kReadRecords);
  readAll(client);
  runtime().clearLog();
  EXPECT_EQ(call(Face::kV1M0, client), kFakeFinishFailure);
  EXPECT_EQ(runtime().logStartingWith("awaitWork"), Lines{"awaitWork"});
  EXPECT_EQ(runtime().logStartingWith("leaveCall"), Lines{"leaveCall"});
  // The 0x4D answered by the submission does not appear here; the status comes from the item.
  EXPECT_EQ(runtime().finishes().back().status, 1);
  EXPECT_TRUE(client.nothingStored());
}

// A host whose slot 176 returns nothing leaves its result register as it
// happens to be, and its worker may run the item only later: whatever slot
// 176 answers, the call waits in slot 167 and takes the item's result.
TEST_F(MethodCallTest, WhateverSlot176AnswersTheCallWaitsForTheItemAndTakesItsResult) {
  const int32_t answers[] = {0, 1, -1, 0x4D, static_cast<int32_t>(0x80000803), 0x7FFFFFFF};
  for (int32_t answer : answers) {
    SCOPED_TRACE(answer);
    // The item now runs only during the wait, and the submission gives back `answer`.
    runtime().setRunAtAwait(answer);
    bool ranBeforeAwaitReturned = false;
    runtime().setBlockRunner([&](CallBlock* block) {
      EXPECT_EQ(runtime().log().back(), "awaitWork") << "the item runs inside slot 167";
      ranBeforeAwaitReturned = true;
      *static_cast<int32_t*>(block->arguments[9].value.pointer) = 42;
      block->result = 0;
    });
    ClientCall client(catalog::kReadRecords);
    readAll(client);
    runtime().clearLog();
    EXPECT_EQ(call(Face::kV1M0, client), S_OK);
    EXPECT_TRUE(ranBeforeAwaitReturned);
    EXPECT_EQ(runtime().finishes().back().status, 0);
    EXPECT_EQ(client.out<int32_t>(9), 42);
    // The runner stored no arrays, yet each of the four array outputs is still passed to the
    // conversion, because the status is 0.
    EXPECT_EQ(runtime().logStartingWith("arrayToClient").size(), 4u);
  }
  // A method that fails in the later run is the call's status too.
  runtime().setBlockRunner([](CallBlock* block) { block->result = 0x0B; });
  ClientCall failing(catalog::kChangeMode);
  EXPECT_EQ(call(Face::kV1M0, failing), kFakeFinishFailure);
  EXPECT_EQ(runtime().finishes().back().status, 0x0B);
}

TEST_F(MethodCallTest, AFailedMethodMakesNoOutputAndItsArraysAreReleased) {
  // Static because the context keeps only its address, which is read after the runner has
  // returned.
  static const ErrorKind kKind{{}, static_cast<int32_t>(0x80004005)};
  runtime().setBlockRunner([](CallBlock* block) {
    CallContext* ctx = block->context;
    // The method returned a character array anyway, and an error with text.
    ContextArray* values = nullptr;
    ASSERT_EQ(context::allocateMatrix(ctx, ElementKind::kText, 0, 0, &values), 0);
    *static_cast<ContextArray**>(block->arguments[5].value.pointer) = values;
    char* text = nullptr;
    // The length is that of the text below: "no record" has 9 characters.
    ASSERT_EQ(context::allocateText(ctx, 9, &text), 0);
    std::memcpy(text, "no record", 9);
    ctx->errorKind = &kKind;
    ctx->errorText = text;
    block->result = -1;
  });
  runtime().nameDescriptors(kReadRecordsDescriptors);
  ClientCall client(catalog::kReadRecords);
  readAll(client);
  runtime().clearLog();
  EXPECT_EQ(call(Face::kV1M0, client), kFakeFinishFailure);
  EXPECT_TRUE(runtime().logStartingWith("arrayToClient").empty());
  // The input and the one array the method did store. The other three output words stayed none, so
  // there is nothing to release for them.
  EXPECT_EQ(runtime().logStartingWith("releaseInternalArray"),
            (Lines{"releaseInternalArray(positionBookmark 1x3)",
                   "releaseInternalArray(characterValues 2x8)"}));
  ASSERT_EQ(runtime().finishes().size(), 1u);
  const FakeDualRuntime::Finish& finish = runtime().finishes()[0];
  // The method's status and the error left in the context travel side by side; neither replaces
  // the other.
  EXPECT_EQ(finish.status, -1);
  EXPECT_TRUE(finish.hasErrorKind);
  EXPECT_EQ(finish.errorCode, static_cast<int32_t>(0x80004005));
  EXPECT_EQ(finish.errorText, "no record");
  EXPECT_TRUE(client.nothingStored());
}

// A failed call leaves the client nothing to free: the client arrays made
// before a failing output conversion are destroyed and their variables left
// none (TearDown checks that no client block is left); the internal arrays
// are all released.
TEST_F(MethodCallTest, AFailedOutputConversionDestroysTheOutputsMadeBeforeIt) {
  const int kFirstOutput = 5;
  const int kArrayOutputs = 4;
  // Each round lets one conversion more succeed before the failure. With failing at 3, outputs 1
  // and 2 are made and taken back, while 3 and 4 are never written.
  for (int failing = 1; failing <= kArrayOutputs; ++failing) {
    SCOPED_TRACE(testing::Message() << "output conversion " << failing << " fails");
    runtime().failCall("arrayToClient", failing, 0x66);
    runtime().nameDescriptors(kReadRecordsDescriptors);
    const LONG clientBlocks = qorPlatformLiveBlocks();
    {
      // The inner scope ends the client's life before the blocks are compared, so that its
      // destructor has run by then.
      ClientCall client(catalog::kReadRecords);
      readAll(client);
      runtime().clearLog();
      EXPECT_EQ(call(Face::kV1M0, client), kFakeFinishFailure);
      // The count equals the number of the failing conversion, so nothing is tried after it.
      EXPECT_EQ(runtime().logStartingWith("arrayToClient").size(), static_cast<size_t>(failing));
      EXPECT_EQ(runtime().logStartingWith("releaseInternalArray"),
                (Lines{"releaseInternalArray(positionBookmark 1x3)",
                       "releaseInternalArray(characterValues 2x8)",
                       "releaseInternalArray(numericValues 2x7)",
                       "releaseInternalArray(missingNumericValues 2x3)",
                       "releaseInternalArray(bookmarks 1x3)"}));
      for (int output = 1; output <= kArrayOutputs; ++output) {
        // Outputs count from 1 and start at argument 5, so output 4 is argument 8.
        SAFEARRAY* stored = client.out<SAFEARRAY*>(kFirstOutput + output - 1);
        if (output < failing) {
          // Withdrawn means set to none, not put back to the old value. A client that destroys
          // whatever it finds there would otherwise destroy the array a second time.
          EXPECT_EQ(stored, nullptr) << "output " << output << " withdrawn";
        } else {
          EXPECT_EQ(stored, kUntouchedArray) << "output " << output << " never made";
        }
      }
      EXPECT_EQ(runtime().finishes().back().status, 0x66);
    }
    EXPECT_EQ(qorPlatformLiveBlocks(), clientBlocks) << "a client array was left behind";
  }
}

// An object a test hands to wrapObject, counting the Releases it gets; it
// lives for the whole program, as its one static instance does.
struct CountedObject final : IUnknown {
  virtual ~CountedObject() = default;
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++count); }
  // Does not delete at 0, since the one instance is static and its count is read afterwards.
  ULONG STDMETHODCALLTYPE Release() override { return static_cast<ULONG>(--count); }
  LONG count = 1;
};

// No method of the catalog has a text or object output before another
// output; a method made for the test shows that a failure after them
// withdraws them too.
TEST_F(MethodCallTest, AFailedOutputConversionWithdrawsATextAndAnObjectMadeBeforeIt) {
  // Static because the description keeps a pointer to the list.
  static constexpr Parameter kParameters[] = {
      catalog::outValue(ClientType::kOutString), catalog::outValue(ClientType::kOutObject),
      catalog::outArray("bookmarks", ArrayElement::kByte, 1)};
  // Starts from a real description so that everything but the parameters stays valid.
  MethodDescription method = catalog::kNameGet;
  method.parameters = kParameters;
  method.parameterCount = 3;
  static CountedObject object;
  // The object is static, so its count is put back to the one reference that the call is to give
  // up.
  object.count = 1;
  runtime().setBlockRunner([](CallBlock* block) {
    char* text = nullptr;
    ASSERT_EQ(context::allocateText(block->context, 6, &text), 0);
    std::memcpy(text, "PEOPLE", 6);
    *static_cast<char**>(block->arguments[0].value.pointer) = text;
    *static_cast<void**>(block->arguments[1].value.pointer) = static_cast<IUnknown*>(&object);
    ContextArray* bookmarks = nullptr;
    ASSERT_EQ(context::allocateArray(block->context, ElementKind::kByte, 0, &bookmarks), 0);
    *static_cast<ContextArray**>(block->arguments[2].value.pointer) = bookmarks;
    block->result = 0;
  });
  // The array is the third output. When its conversion fails, the text and the object have already
  // reached the client's variables.
  runtime().failCall("arrayToClient", 1, 0x67);
  const LONG clientBlocks = qorPlatformLiveBlocks();
  BSTR label = kUntouchedString;
  IUnknown* container = kUntouchedObject;
  SAFEARRAY* bookmarks = kUntouchedArray;
  const ClientArgument arguments[] = {clientArgument(&label), clientArgument(&container),
                                      clientArgument(&bookmarks), ClientArgument{}};
  // Called directly, because a method made for the test has no slot in the tables and no typed
  // caller.
  EXPECT_EQ(callClientMethod(&v1m0_->object, ClientInterface::kV1M0, method, arguments),
            kFakeFinishFailure);
  EXPECT_EQ(runtime().finishes().back().status, 0x67);
  EXPECT_EQ(label, nullptr) << "the client's string withdrawn";
  EXPECT_EQ(container, nullptr) << "the client's object withdrawn";
  // 1 at the start and 0 now means exactly one Release more than AddRefs, so the withdrawn object
  // is not leaked.
  EXPECT_EQ(object.count, 0) << "the wrapped object released once";
  EXPECT_EQ(bookmarks, kUntouchedArray) << "never made";
  EXPECT_EQ(qorPlatformLiveBlocks(), clientBlocks) << "the client's string was left behind";
}

TEST_F(MethodCallTest, ABooleanByteReachesTheClientAsMinusOneOrZero) {
  // Every byte other than 0 has to become -1, the value of VARIANT_TRUE. The 2 shows that the byte
  // is neither copied nor negated, which would give 2 or -2.
  const std::pair<uint8_t, VARIANT_BOOL> cases[] = {{0, 0}, {1, -1}, {2, -1}, {0xFF, -1}};
  for (const MethodDescription* method : {&catalog::kIsIndexedGet, &catalog::kIsOffsetAddressableGet}) {
    for (auto [byte, expected] : cases) {
      SCOPED_TRACE(std::string(method->name) + " " + std::to_string(byte));
      // The byte is copied under its own name because a lambda cannot portably capture a
      // structured binding directly before C++20.
      runtime().setBlockRunner([byte = byte](CallBlock* block) {
        *static_cast<uint8_t*>(block->arguments[0].value.pointer) = byte;
        block->result = 0;
      });
      ClientCall client(*method);
      EXPECT_EQ(call(Face::kV1M0, client), S_OK);
      EXPECT_EQ(client.out<VARIANT_BOOL>(0), expected);
    }
  }
}

TEST_F(MethodCallTest, ADateIsPassedToDateToClient) {
  runtime().setBlockRunner([](CallBlock* block) {
    EXPECT_EQ(block->arguments[0].argumentKind, 34);
    *static_cast<double*>(block->arguments[0].value.pointer) = 1.25e9;
    block->result = 0;
  });
  for (const MethodDescription* method : {&catalog::kDateCreatedGet, &catalog::kDateModifiedGet}) {
    SCOPED_TRACE(method->name);
    ClientCall client(*method);
    runtime().clearLog();
    EXPECT_EQ(call(Face::kV1M1, client), S_OK);
    EXPECT_EQ(runtime().logStartingWith("dateToClient"), Lines{"dateToClient(1250000000)"});
    // The fake's answer equals the number it was given, which makes it easy to follow from the
    // method to the client.
    EXPECT_EQ(client.out<DATE>(0), 1.25e9);
  }
  // The runner set above is still in place, so the method succeeds and only the conversion fails.
  runtime().failCall("dateToClient", 1, 0x71);
  ClientCall failing(catalog::kDateCreatedGet);
  EXPECT_EQ(call(Face::kV1M1, failing), kFakeFinishFailure);
  EXPECT_EQ(runtime().finishes().back().status, 0x71);
}

TEST_F(MethodCallTest, AReturnedObjectPassesToWrapObjectWhateverItAnswers) {
  // Only the address is used. Nobody calls through it, and ClientCall does not release object
  // outputs, so a plain int will do.
  static int object = 0;
  runtime().setBlockRunner([](CallBlock* block) {
    EXPECT_EQ(block->arguments[0].argumentKind, 25);
    *static_cast<void**>(block->arguments[0].value.pointer) = &object;
    block->result = 0;
  });
  ClientCall client(catalog::kContainerGet);
  EXPECT_EQ(call(Face::kV1M0, client), S_OK);
  EXPECT_EQ(client.out<IUnknown*>(0), reinterpret_cast<IUnknown*>(&object));
  runtime().failCall("wrapObject", 1, 0x72);
  ClientCall failing(catalog::kContainerGet);
  EXPECT_EQ(call(Face::kV1M0, failing), kFakeFinishFailure);
  EXPECT_EQ(runtime().finishes().back().status, 0x72);
  // The second entry comes from the failing call: the pointer was handed over before the failure
  // was known.
  EXPECT_EQ(runtime().wrappedObjects(), (std::vector<void*>{&object, &object}));
}

TEST_F(MethodCallTest, AReturnedTextIsConvertedThenFreedWhateverTheConversionAnswers) {
  runtime().setBlockRunner([](CallBlock* block) {
    EXPECT_EQ(block->arguments[0].argumentKind, 30);
    char* text = nullptr;
    ASSERT_EQ(context::allocateText(block->context, 6, &text), 0);
    std::memcpy(text, "PEOPLE", 6);
    *static_cast<char**>(block->arguments[0].value.pointer) = text;
    block->result = 0;
  });
  ClientCall client(catalog::kNameGet);
  runtime().clearLog();
  EXPECT_EQ(call(Face::kV1M0, client), S_OK);
  EXPECT_EQ(runtime().logStartingWith("textToClient"), Lines{"textToClient(PEOPLE)"});
  EXPECT_EQ(runtime().logStartingWith("freeText"), Lines{"freeText(PEOPLE)"});
  // Stops the test if nothing was stored, because SysStringLen on the marker would read memory
  // that does not exist.
  ASSERT_NE(client.out<BSTR>(0), kUntouchedString);
  EXPECT_EQ(SysStringLen(client.out<BSTR>(0)), 6u);
  // Strings received from a call are not freed by ClientCall, and TearDown would count this one as
  // left over.
  SysFreeString(client.out<BSTR>(0));

  runtime().failCall("textToClient", 1, 0x73);
  ClientCall failing(catalog::kLabelGet);
  runtime().clearLog();
  EXPECT_EQ(call(Face::kV1M0, failing), kFakeFinishFailure);
  // The internal text belongs to the call, so it is freed even though the client got nothing.
  EXPECT_EQ(runtime().logStartingWith("freeText"), Lines{"freeText(PEOPLE)"});
  EXPECT_EQ(failing.out<BSTR>(0), kUntouchedString);
  EXPECT_EQ(runtime().finishes().back().status, 0x73);
}

TEST_F(MethodCallTest, OnlyTheLow16BitsOfAShortArgumentReachTheMethod) {
  int16_t widthSeen = 0;
  int16_t decimalSeen = 0;
  runtime().setBlockRunner([&](CallBlock* block) {
    EXPECT_EQ(block->arguments[4].argumentKind, 4);
    EXPECT_EQ(block->arguments[5].argumentKind, 4);
    widthSeen = block->arguments[4].value.int16;
    decimalSeen = block->arguments[5].value.int16;
    block->result = 0;
  });
  ClientCall client(catalog::kAlterColumnDef);
  // The low halves are 0x0007 and 0xFFFE, which read as int16 give 7 and -2. The high half of the
  // first must be dropped, not cause a refusal.
  client[4].number = static_cast<int32_t>(0x7FFF0007);
  client[5].number = static_cast<int32_t>(0xFFFFFFFE);
  EXPECT_EQ(call(Face::kV1M0, client), S_OK);
  EXPECT_EQ(widthSeen, 7);
  EXPECT_EQ(decimalSeen, -2);
}

// beforeCall and afterCall ---------------------------------------------------

TEST_F(MethodCallTest, AfterCallFollowsOnlyANonZeroTokenWithTheSameScratch) {
  runtime().setBlockRunner([](CallBlock* block) { block->result = 0; });
  struct HookCase {
    const char* name;
    // Whether the runtime offers beforeCall at all. Where it is absent, the token of 9 is never
    // handed out, so afterCall is left out as well.
    bool present;
    int32_t token;
    Lines hooks;
  };
  // The test is for a token other than 0, not for a positive one: -1 is followed by afterCall just
  // as 9 is.
  const HookCase cases[] = {
      {"absent", false, 9, {"enterCall", "leaveCall"}},
      {"token 0", true, 0, {"beforeCall", "enterCall", "leaveCall"}},
      {"token 9", true, 9, {"beforeCall", "enterCall", "leaveCall", "afterCall"}},
      {"token -1", true, -1, {"beforeCall", "enterCall", "leaveCall", "afterCall"}},
  };
  for (const HookCase& hookCase : cases) {
    SCOPED_TRACE(hookCase.name);
    runtime().setBeforeCallPresent(hookCase.present);
    runtime().setBeforeCallToken(hookCase.token);
    size_t before = runtime().hookCalls().size();
    ClientCall client(catalog::kChangeMode);
    EXPECT_EQ(call(Face::kV1M1, client), S_OK);
    // The list of hook calls grows over all cases, so only the entries added by this call are
    // taken.
    std::vector<FakeDualRuntime::HookCall> hooks(runtime().hookCalls().begin() +
                                                     static_cast<std::ptrdiff_t>(before),
                                                 runtime().hookCalls().end());
    Lines names;
    for (const auto& hook : hooks) names.push_back(hook.hook);
    EXPECT_EQ(names, hookCase.hooks);
    // Four entries occur only when afterCall ran; entry 3 is then afterCall and entry 0 the
    // beforeCall it belongs to.
    if (hooks.size() == 4) {
      EXPECT_EQ(hooks[3].scratch, hooks[0].scratch);
      EXPECT_EQ(hooks[3].item, hooks[0].item);
      EXPECT_EQ(hooks[3].token, hookCase.token);
    }
  }
}

// A none output reference ------------------------------------------------------

TEST_F(MethodCallTest, ANoneOutputReferenceIsRefusedBeforeAnythingIsDone) {
  int cases = 0;
  for (const MethodDescription* method : catalog::kMethods) {
    // These methods have no client slot, and their entry in kCallers is null.
    if (method->interfaces == Interfaces::kCreatorOnly) continue;
    for (int32_t i = 0; i < method->parameterCount; ++i) {
      // A missing input reference is another case: it is answered through finishCall with status
      // 5.
      if (isInput(method->parameters[i].type)) continue;
      for (Face face : {Face::kV1M0, Face::kV1M1}) {
        if (face == Face::kV1M0 && method->interfaces == Interfaces::kV1M1Only) continue;
        SCOPED_TRACE(std::string(faceName(face)) + " " + method->name + " " +
                     method->parameters[i].name);
        ClientCall client(*method);
        client[i].pointer = nullptr;
        runtime().clearLog();
        EXPECT_EQ(call(face, client), E_POINTER);
        // Not even initContext is logged, so the references are tested before the call makes its
        // context.
        EXPECT_TRUE(runtime().log().empty()) << joinLines(runtime().log());
        ++cases;
      }
    }
  }
  // Without this the test would pass unnoticed if the filters above left no parameter to try.
  EXPECT_GT(cases, 0);
  EXPECT_TRUE(reports_.empty());
}

// Failed input conversions ---------------------------------------------------

TEST_F(MethodCallTest, UpdateRecordsWhoseCharacterValuesFailReleasesTheFiveBeforeAndDoesNotRun) {
  // The sixth conversion is that of characterValues. Its status 0x67 is the 103 in the finishCall
  // line below.
  runtime().failCall("arrayFromClient", 6, 0x67);
  runtime().nameDescriptors({"bookmarks", "changedNumericValues", "numericValues",
                             "missingNumericValues", "changedCharacterValues", "characterValues",
                             "recordStatus"});
  ClientCall client(catalog::kUpdateRecords);
  runtime().clearLog();
  EXPECT_EQ(call(Face::kV1M0, client), kFakeFinishFailure);
  EXPECT_EQ(runtime().logStartingWith("arrayFromClient"),
            (Lines{"arrayFromClient(empty, bookmarks 1x3)",
                   "arrayFromClient(empty, changedNumericValues 2x3)",
                   "arrayFromClient(empty, numericValues 2x7)",
                   "arrayFromClient(empty, missingNumericValues 2x3)",
                   "arrayFromClient(empty, changedCharacterValues 2x3)",
                   "arrayFromClient(empty, characterValues 2x8)"}));
  // The failed conversion made no internal array, so five are released for six attempts.
  EXPECT_EQ(runtime().logStartingWith("releaseInternalArray"),
            (Lines{"releaseInternalArray(bookmarks 1x3)",
                   "releaseInternalArray(changedNumericValues 2x3)",
                   "releaseInternalArray(numericValues 2x7)",
                   "releaseInternalArray(missingNumericValues 2x3)",
                   "releaseInternalArray(changedCharacterValues 2x3)"}));
  EXPECT_TRUE(runtime().logStartingWith("submitWork").empty());
  EXPECT_TRUE(runtime().logStartingWith("beforeCall").empty());
  // All seven descriptors were made at the start, the one for the output recordStatus included,
  // and all must go.
  EXPECT_EQ(runtime().logStartingWith("releaseValue").size(), 7u);
  EXPECT_EQ(runtime().log().back(), "finishCall(103)");
  EXPECT_EQ(client.out<int32_t>(7), kUntouchedInt);
  EXPECT_EQ(client.out<SAFEARRAY*>(8), kUntouchedArray);
  // The substitute for the failing sixth array counts as well, and TearDown would notice if it
  // were not destroyed.
  EXPECT_EQ(runtime().substitutesMade(), 6);
}

TEST_F(MethodCallTest, AFailedTextConversionFreesTheTextsMadeBeforeIt) {
  runtime().failCall("textFromClient", 3, 0x68);
  ClientCall client(catalog::kAlterColumnDef);
  client.text(0, L"NAME");
  client.text(1, L"FIRST");
  client.text(2, L"Label");
  runtime().clearLog();
  EXPECT_EQ(call(Face::kV1M1, client), kFakeFinishFailure);
  // The conversions stop at the third text, which has nothing to free; the two before it are freed
  // in the order they were made. 104 is 0x68.
  EXPECT_EQ(runtime().log(), (Lines{"initContext", "textFromClient(NAME)",
                                    "textFromClient(FIRST)", "textFromClient(Label)",
                                    "freeText(NAME)", "freeText(FIRST)", "finishCall(104)"}));
}

// Out of storage -------------------------------------------------------------

TEST_F(MethodCallTest, AnAllocationFailureReachesFinishCallAndLeavesNothing) {
  for (const MethodDescription* method :
       {&catalog::kReadRecords, &catalog::kGetColumnDefs, &catalog::kUpdateRecords}) {
    SCOPED_TRACE(method->name);
    // A first call makes what the DataSet keeps between reads, so that the
    // sweep sees only what one call leaves.
    {
      ClientCall first(*method);
      if (method == &catalog::kReadRecords) readAll(first);
      call(Face::kV1M1, first);
    }
    std::unique_ptr<ClientCall> client;
    LONG platformBefore = 0;
    HRESULT result = S_OK;
    AllocationSweep sweep;
    sweep.arrange = [&] {
      // Replacing the client destroys the one of the previous attempt, so this has to come before
      // the platform blocks are counted.
      client = std::make_unique<ClientCall>(*method);
      if (method == &catalog::kReadRecords) readAll(*client);
      runtime().clearLog();
      platformBefore = qorPlatformLiveBlocks();
    };
    sweep.act = [&] { result = call(Face::kV1M1, *client); };
    sweep.check = [&](const AllocationAttempt& attempt) {
      SCOPED_TRACE("allocation " + std::to_string(attempt.failedAllocation));
      ASSERT_FALSE(runtime().finishes().empty());
      int32_t status = runtime().finishes().back().status;
      EXPECT_NE(status, 0);
      EXPECT_EQ(result, kFakeFinishFailure) << "finishCall's answer is the call's";
      // A failed descriptor has a fixed status and happens before the host is involved.
      // Allocations that fail later may give another status, so only its being non-zero is asked
      // of them.
      if (!runtime().logStartingWith("allocateBlock(12, 1) failed").empty()) {
        EXPECT_EQ(status, static_cast<int32_t>(0x80000803));
        EXPECT_TRUE(runtime().logStartingWith("submitWork").empty());
      }
      EXPECT_TRUE(client->nothingStored());
      EXPECT_EQ(runtime().openContexts(), 0);
      EXPECT_EQ(runtime().liveDescriptors(), 0);
      EXPECT_EQ(runtime().liveInputArrays(), 0);
      // Compared with the count from before the attempt, since the data set keeps some blocks
      // between calls.
      EXPECT_EQ(host_.liveBlocks(), attempt.liveBlocksBefore) << host_.describeLiveBlocks();
      EXPECT_EQ(qorPlatformLiveBlocks(), platformBefore);
    };
    EXPECT_GT(runAllocationSweep(host_, sweep), 0);
  }
}

}  // namespace
}  // namespace qor::test
