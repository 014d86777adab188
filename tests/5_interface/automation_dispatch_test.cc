// The automation slots 3 to 6 of the V1M0 and V1M1 interfaces
// (5_interface/automation_dispatch.cc), called through the loaded module's
// function tables, with a double of the registered type library. Calls that
// reach a method slot run on a copy of the module's table whose method slots
// record what they receive, so no runtime is involved.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "4_binding/method_descriptions.h"
#include "tests/support/interface_fixture.h"
#include "harness/type_library_double.h"

namespace qor::test {
using namespace qor::harness;
namespace {

// Results as the automation slots must give them.
constexpr HRESULT kOk = 0;
// The failure codes have the top bit set and do not fit a positive HRESULT, which is a signed
// 32-bit number, hence the casts.
constexpr HRESULT kPointer = static_cast<HRESULT>(0x80004003);
constexpr HRESULT kElementNotFound = static_cast<HRESULT>(0x8002802B);
constexpr HRESULT kUnknownLcid = static_cast<HRESULT>(0x8002000C);
constexpr HRESULT kUnknownInterface = static_cast<HRESULT>(0x80020001);
constexpr HRESULT kUnknownName = static_cast<HRESULT>(0x80020006);
constexpr HRESULT kLibraryNotRegistered = static_cast<HRESULT>(0x8002801D);

// Slots count from 0. The three IUnknown methods take 0 to 2 and the four IDispatch methods 3 to
// 6, so an interface's own methods begin at 7.
constexpr int kGetTypeInfoCountSlot = 3;
constexpr int kGetTypeInfoSlot = 4;
constexpr int kGetIDsOfNamesSlot = 5;
constexpr int kInvokeSlot = 6;

using GetTypeInfoSlot = HRESULT(STDMETHODCALLTYPE*)(InterfaceObject*, UINT, LCID, ITypeInfo**);
using GetIDsOfNamesSlot = HRESULT(STDMETHODCALLTYPE*)(InterfaceObject*, const Guid*, LPOLESTR*,
                                                      UINT, LCID, DISPID*);

// The low 10 bits name the primary language and the bits above them the regional form: 0x0409 and
// 0x0809 both reduce to 0x09, and 0x0407 reduces to 0x07.
constexpr LCID kNeutral = 0;
constexpr LCID kEnglish = 0x09;
constexpr LCID kEnglishUs = 0x0409;
constexpr LCID kEnglishUk = 0x0809;
constexpr LCID kGerman = 0x0407;

// IID_NULL, the one interface id that GetIDsOfNames and Invoke accept in these tests.
const Guid kNullIid{};
// Any id other than IID_NULL: IDispatch's.
const Guid kDispatchIid = registryGuid("{00020400-0000-0000-C000-000000000046}");

// A marker that is compared but not dereferenced. It tells an output that was left alone from one
// that was cleared to null.
ITypeInfo* const kUntouched = reinterpret_cast<ITypeInfo*>(0x5A5A5A50);

// --- Recorder slots: one per catalog method, with the method's client signature ---

// One argument as a method slot received it.
struct SlotValue {
  // The type decides which of the other fields is filled; the rest keep 0, an empty text or null.
  ClientType type;
  int32_t number;       // int32 and int16 slots
  std::u16string text;  // string slots
  const void* pointer;  // string, array and output slots
};

struct RecordedSlotCall {
  int slot;
  InterfaceObject* instance;
  std::vector<SlotValue> values;
  bool errorInfoFound;  // GetErrorInfo found an error object inside the slot
};

// The slots are plain functions in a table and have no object to keep state in, so calls and
// answer are statics. They outlive a test, which is why SetUp resets them.
struct SlotRecorder {
  static std::vector<RecordedSlotCall>& calls() {
    static std::vector<RecordedSlotCall> recorded;
    return recorded;
  }
  // What every recorder slot answers.
  static HRESULT& answer() {
    // A test may change this through the reference; the slots read it anew at each call.
    static HRESULT result = S_OK;
    return result;
  }
};

// What the recorder slots write into the outputs they are given.
constexpr int32_t kOutputNumberBase = 7000;  // plus the parameter's index
// The outputs have fixed values so that a test can recognise them: an int32 output at parameter
// index 9 receives 7000 + 9 = 7009.
const char16_t kOutputText[] = u"WORK.PEOPLE";
constexpr double kOutputDate = 40000.25;

// kType comes from the method's description and T from its client signature. The choices are made
// at compile time because a branch such as writing through value would not compile for a plain
// number.
template <ClientType kType, typename T>
SlotValue recordValue(T value, int index) {
  SlotValue recorded{kType, 0, {}, nullptr};
  if constexpr (kType == ClientType::kInt32 || kType == ClientType::kInt16) {
    recorded.number = value;
  } else if constexpr (kType == ClientType::kString) {
    recorded.pointer = value;
    // Copied, since the caller may free its string once the call is over, while the record is read
    // later. The length comes from the string itself and not from an end mark.
    if (value != nullptr) recorded.text.assign(value, SysStringLen(value));
  } else {
    recorded.pointer = value;
    // A missing output is recorded as null and nothing is written through it.
    if (value == nullptr) return recorded;
    if constexpr (kType == ClientType::kOutInt32) *value = kOutputNumberBase + index;
    // A new string that the caller owns and has to free.
    if constexpr (kType == ClientType::kOutString) *value = SysAllocString(kOutputText);
    if constexpr (kType == ClientType::kOutBoolean) *value = VARIANT_TRUE;
    if constexpr (kType == ClientType::kOutDate) *value = kOutputDate;
    if constexpr (kType == ClientType::kOutObject) *value = nullptr;
  }
  return recorded;
}

// The default argument turns the method's parameter count into the indexes 0, 1, 2 and so on. The
// specialization below unpacks them, so RecorderSlot<N> is enough to name the recorder of method
// N.
template <size_t kNumber, typename = std::make_index_sequence<static_cast<size_t>(
                              catalog::kMethods[kNumber]->parameterCount)>>
struct RecorderSlot;

template <size_t kNumber, size_t... I>
struct RecorderSlot<kNumber, std::index_sequence<I...>> {
  static constexpr const MethodDescription& kMethod = *catalog::kMethods[kNumber];

  // The parameter list is expanded from the description, one client type for each index. It has to
  // agree with the method's real signature, because the slot is called through a table that holds
  // untyped entries.
  static HRESULT STDMETHODCALLTYPE
  call(InterfaceObject* self,
       typename ClientParameterOf<kMethod.parameters[I].type>::type... args) {
    IErrorInfo* errorInfo = nullptr;
    // GetErrorInfo takes the error object off the thread and hands over its reference, so it is
    // released here and a later slot call does not find it again.
    GetErrorInfo(0, &errorInfo);
    const bool found = errorInfo != nullptr;
    if (errorInfo != nullptr) errorInfo->Release();
    // The braces matter: elements of a braced list are evaluated from left to right, so the values
    // are recorded in parameter order.
    std::vector<SlotValue> values{
        recordValue<kMethod.parameters[I].type>(args, static_cast<int>(I))...};
    // Recorded under the client slot number, which is what the tests compare; the position in the
    // catalog can differ from it.
    SlotRecorder::calls().push_back({clientSlot(kMethod), self, std::move(values), found});
    return SlotRecorder::answer();
  }
};

// A creator-only method is on neither interface, one marked for both is on each, and any other is
// on V1M1 alone.
bool offeredOn(const MethodDescription& method, Face face) {
  if (method.interfaces == Interfaces::kCreatorOnly) return false;
  return face == Face::kV1M1 || method.interfaces == Interfaces::kV1M0AndV1M1;
}

template <size_t... N>
void placeRecorders(std::vector<HostEntry>& table, Face face, std::index_sequence<N...>) {
  (
      [&] {
        // Decided at compile time, so that no recorder is instantiated for a creator-only method,
        // which has no slot on either interface.
        if constexpr (catalog::kMethods[N]->interfaces != Interfaces::kCreatorOnly) {
          const MethodDescription& method = *catalog::kMethods[N];
          // The face is known only at run time. Without this test, a V1M1-only method would be
          // written past the end of the shorter V1M0 table.
          if (offeredOn(method, face)) {
            table[static_cast<size_t>(clientSlot(method))] =
                reinterpret_cast<HostEntry>(&RecorderSlot<N>::call);
          }
        }
      }(),
      ...);
}

// The number of slots of a face's table: seven, then one per method offered.
size_t slotCount(Face face) {
  // Seven stands for the IUnknown and IDispatch slots, 0 to 6. Each method then adds the bool from
  // offeredOn, as 1 or 0.
  size_t count = 7;
  for (const MethodDescription* method : catalog::kMethods) count += offeredOn(*method, face);
  return count;
}

// A variant argument of a late-bound call.
VARIANT variantOf(VARTYPE type) {
  // Sets the type but no value; the caller fills in the matching member.
  VARIANT v;
  VariantInit(&v);
  V_VT(&v) = type;
  return v;
}
VARIANT int32Variant(LONG value) {
  VARIANT v = variantOf(VT_I4);
  V_I4(&v) = value;
  return v;
}
VARIANT int16Variant(SHORT value) {
  VARIANT v = variantOf(VT_I2);
  V_I2(&v) = value;
  return v;
}
// Holds the address of the client's variable and no copy, so the variable must live until the call
// is over. The type is that of the variable, to which VT_BYREF is added here.
VARIANT referenceVariant(VARTYPE type, void* variable) {
  VARIANT v = variantOf(static_cast<VARTYPE>(VT_BYREF | type));
  v.byref = variable;
  return v;
}

// A client string that frees itself.
struct ClientString {
  explicit ClientString(const char16_t* text) : value(SysAllocString(text)) {}
  ~ClientString() { SysFreeString(value); }
  // Copying is ruled out because two copies would free the same string.
  ClientString(const ClientString&) = delete;
  ClientString& operator=(const ClientString&) = delete;
  BSTR value;
};

std::u16string textOf(const VARIANT& v) {
  // Anything but a string gives a marker text, so a comparison fails with a readable message
  // instead of reading the wrong member of the variant. A null string gives the marker too.
  return V_VT(&v) == VT_BSTR && V_BSTR(&v) != nullptr
             ? std::u16string(V_BSTR(&v), SysStringLen(V_BSTR(&v)))
             : std::u16string(u"<not a string>");
}

// For messages only: each character is cut to one byte, which suits the ASCII names used here.
std::string narrow(const char16_t* text) {
  std::string ascii;
  for (; *text != 0; ++text) ascii += static_cast<char>(*text);
  return ascii;
}

// A GetTypeInfo slot that records how it was asked and answers a chosen failure.
struct TypeInfoRequest {
  InterfaceObject* self;
  UINT index;
  LCID lcid;
  // Tells whether the slot was given a place for its answer. The address itself is of no use after
  // the call.
  bool typeInfoGiven;
};

// Put in slot 4 in place of the module's GetTypeInfo. It leaves the output alone, so its answer
// should be a failure, which E_FAIL is until a test sets another.
struct TypeInfoSpy {
  static std::vector<TypeInfoRequest>& calls() {
    static std::vector<TypeInfoRequest> recorded;
    return recorded;
  }
  static HRESULT& answer() {
    static HRESULT result = E_FAIL;
    return result;
  }
  static HRESULT STDMETHODCALLTYPE call(InterfaceObject* self, UINT index, LCID lcid,
                                        ITypeInfo** typeInfo) {
    calls().push_back({self, index, lcid, typeInfo != nullptr});
    return answer();
  }
};

// --- Fixture ---

// The library doubles are registered under the neutral locale, English, and
// two full English locales. The last catches a lookup with the client's
// whole lcid, which the registry would otherwise serve from English.
class AutomationDispatchTest : public InterfaceFixture {
 protected:
  void SetUp() override {
    InterfaceFixture::SetUp();
    // The recorder's statics and the thread's error object outlast a test, so what an earlier one
    // left there is cleared first.
    SlotRecorder::calls().clear();
    SlotRecorder::answer() = S_OK;
    SetErrorInfo(0, nullptr);
    registerLibraries();
  }

  // The order counts. The caches are released while their objects still exist, then the objects
  // go, then the registrations. Only after that can the check for left-over references expect
  // none.
  void TearDown() override {
    // The cached type information belongs to the interface object; the host
    // gives it back when it frees the object.
    for (const std::unique_ptr<ClientChain>& chain : chains_) {
      // An object whose GetTypeInfo never succeeded has nothing in its cache.
      if (chain->object.cachedTypeInfo != nullptr) {
        static_cast<ITypeInfo*>(chain->object.cachedTypeInfo)->Release();
      }
    }
    chains_.clear();
    unregisterLibraries();
    SetErrorInfo(0, nullptr);
    for (TypeLibraryDouble* library : {&neutral_, &english_, &fullLocale_}) {
      EXPECT_TRUE(library->allReleased())
          << "library " << library->counts.references << ", V1M0 type info "
          << library->v1m0().counts.references << ", V1M1 type info "
          << library->v1m1().counts.references << " references left";
    }
    EXPECT_TRUE(reportedTexts().empty()) << "a sound chain failed a check";
    InterfaceFixture::TearDown();
  }

  // May be called again within a test after unregisterLibraries. Older registrations are dropped
  // first, so that no library is registered twice under one locale.
  void registerLibraries() {
    registrations_.clear();
    registrations_.push_back(std::make_unique<TypeLibraryRegistration>(neutral_, kNeutral));
    registrations_.push_back(std::make_unique<TypeLibraryRegistration>(english_, kEnglish));
    registrations_.push_back(std::make_unique<TypeLibraryRegistration>(fullLocale_, kEnglishUs));
    registrations_.push_back(std::make_unique<TypeLibraryRegistration>(fullLocale_, kEnglishUk));
    for (const auto& registration : registrations_) ASSERT_EQ(registration->result(), S_OK);
    // Adds to the count and does not reset it, because the libraries' own addRefs counts also keep
    // growing. After a second registration the neutral library stands at 2 here, and loads() still
    // leaves out both. The third library gets 2 each time for its two locales.
    registrationReferences_[0] += 1;
    registrationReferences_[1] += 1;
    registrationReferences_[2] += 2;
  }
  void unregisterLibraries() { registrations_.clear(); }

  // A fresh interface object of the face on the module's own table.
  InterfaceObject& object(Face face) {
    // The fixture keeps each chain until TearDown. Holding them by pointer keeps the returned
    // references valid when the vector grows.
    chains_.push_back(chain(face));
    return chains_.back()->object;
  }

  // A fresh interface object of the face on a copy of the module's table
  // whose method slots are recorders.
  InterfaceObject& recordingObject(Face face) {
    // The interface object will point into this table, so the fixture keeps it. When the outer
    // vector grows, the inner vectors are moved and their storage stays where it is, so earlier
    // objects keep a valid table.
    std::vector<HostEntry>& table = recordingTables_.emplace_back(slotCount(face), nullptr);
    const HostEntry* module = functionTable(face);
    // The whole table is copied first, so slots 0 to 6 remain the module's own code, which is what
    // the tests examine; only the method slots are then replaced.
    for (size_t i = 0; i < table.size(); ++i) table[i] = module[i];
    placeRecorders(table, face, std::make_index_sequence<kMethodCount>());
    InterfaceObject& made = object(face);
    made.functionTable = table.data();
    return made;
  }

  // This helper and those below call through the object's function table by slot number, as a
  // client does, and not a function of the module by name.
  HRESULT getTypeInfoCount(InterfaceObject& o, UINT* count) {
    return slot<TypeInfoCountSlot>(o, kGetTypeInfoCountSlot)(&o, count);
  }
  HRESULT getTypeInfo(InterfaceObject& o, UINT index, LCID lcid, ITypeInfo** typeInfo) {
    return slot<GetTypeInfoSlot>(o, kGetTypeInfoSlot)(&o, index, lcid, typeInfo);
  }
  HRESULT getIDsOfNames(InterfaceObject& o, const Guid& iid, std::vector<const char16_t*> names,
                        LCID lcid, DISPID* ids) {
    return getIDsOfNames(o, &iid, std::move(names), lcid, ids);
  }
  // iid may be none, as a client may pass it.
  HRESULT getIDsOfNames(InterfaceObject& o, const Guid* iid, std::vector<const char16_t*> names,
                        LCID lcid, DISPID* ids) {
    // The slot's signature wants writable strings although the names are constants, hence the
    // casts. The number of names comes from the list, so ids must have room for as many entries.
    return slot<GetIDsOfNamesSlot>(o, kGetIDsOfNamesSlot)(
        &o, iid, const_cast<LPOLESTR*>(reinterpret_cast<const OLECHAR* const*>(names.data())),
        static_cast<UINT>(names.size()), lcid, ids);
  }
  // Takes the interface id by reference for the usual case; the overload below takes a pointer so
  // that a test can pass none.
  HRESULT invoke(InterfaceObject& o, DISPID member, const Guid& iid, LCID lcid, WORD flags,
                 DISPPARAMS* parameters, VARIANT* result, EXCEPINFO* exception = nullptr,
                 UINT* argumentError = nullptr) {
    return invoke(o, member, &iid, lcid, flags, parameters, result, exception, argumentError);
  }
  HRESULT invoke(InterfaceObject& o, DISPID member, const Guid* iid, LCID lcid, WORD flags,
                 DISPPARAMS* parameters, VARIANT* result, EXCEPINFO* exception = nullptr,
                 UINT* argumentError = nullptr) {
    return slot<InvokeSlot>(o, kInvokeSlot)(&o, member, iid, lcid, flags, parameters, result,
                                            exception, argumentError);
  }

  // The type information double of the face in a library.
  static TypeInfoDouble& typeInfoOf(TypeLibraryDouble& library, Face face) {
    return face == Face::kV1M0 ? library.v1m0() : library.v1m1();
  }
  // How often LoadRegTypeLib handed out the library: the references it was
  // given beyond the registrations'.
  LONG loads(const TypeLibraryDouble& library) const {
    const TypeLibraryDouble* libraries[] = {&neutral_, &english_, &fullLocale_};
    // The positions agree with registrationReferences_. Example: a library registered twice and
    // loaded once has 3 added references, and 3 - 2 = 1 is returned. A library that is not one of
    // the three gives -1.
    for (int i = 0; i < 3; ++i) {
      if (libraries[i] == &library) return library.counts.addRefs - registrationReferences_[i];
    }
    return -1;
  }
  // Nothing was asked of any library.
  void expectNothingLoaded() {
    // Looks at counts since the start of the test, so it fits only where no earlier call was meant
    // to load a library.
    for (TypeLibraryDouble* library : {&neutral_, &english_, &fullLocale_}) {
      EXPECT_EQ(loads(*library), 0) << "a library was loaded";
      EXPECT_TRUE(library->lookups().empty());
    }
  }

  // The libraries are declared before the registrations, so they are destroyed after them and no
  // registration outlives its library.
  TypeLibraryDouble neutral_;
  TypeLibraryDouble english_;
  TypeLibraryDouble fullLocale_;
  std::vector<std::unique_ptr<TypeLibraryRegistration>> registrations_;
  LONG registrationReferences_[3] = {};
  std::vector<std::unique_ptr<ClientChain>> chains_;
  std::vector<std::vector<HostEntry>> recordingTables_;
};

// The two versions most tests run through, each with its own function table and type information.
constexpr Face kCustomFaces[] = {Face::kV1M0, Face::kV1M1};

// --- GetTypeInfoCount ---

TEST_F(AutomationDispatchTest, GetTypeInfoCountAnswersOne) {
  for (Face face : kCustomFaces) {
    SCOPED_TRACE(faceName(face));
    InterfaceObject& o = object(face);
    // Neither 0 nor 1, so the value read afterwards can only have come from the slot.
    UINT count = 77;
    EXPECT_EQ(getTypeInfoCount(o, &count), kOk);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(getTypeInfoCount(o, nullptr), kPointer);
  }
  // The count is a fixed answer and needs no type library.
  expectNothingLoaded();
}

// --- GetTypeInfo: arguments and locales ---

TEST_F(AutomationDispatchTest, IndexOtherThanZeroIsNotFoundBeforeTheOutputIsLookedAt) {
  // The index is checked first: index 1 gives "not found" even without an output, and only with
  // index 0 does the missing output matter. A wrong index leaves the output as it was, unlike a
  // refused locale, which clears it.
  for (Face face : kCustomFaces) {
    SCOPED_TRACE(faceName(face));
    InterfaceObject& o = object(face);
    ITypeInfo* typeInfo = kUntouched;
    EXPECT_EQ(getTypeInfo(o, 1, kNeutral, &typeInfo), kElementNotFound);
    EXPECT_EQ(typeInfo, kUntouched);
    EXPECT_EQ(getTypeInfo(o, 1, kNeutral, nullptr), kElementNotFound);
    EXPECT_EQ(getTypeInfo(o, 0, kNeutral, nullptr), kPointer);
    EXPECT_EQ(o.cachedTypeInfo, nullptr);
  }
  expectNothingLoaded();
}

struct LocaleCase {
  LCID lcid;
  HRESULT result;
  // Has no meaning for a locale that is refused, where the table holds 0.
  LCID libraryLocale;  // the registration expected to serve the lookup
};

// Only the primary language (the low 10 bits) counts, and the library is
// looked up with it alone.
const LocaleCase kLocales[] = {
    {kNeutral, kOk, kNeutral}, {0x0400, kOk, kNeutral},     {0x0800, kOk, kNeutral},
    {kEnglish, kOk, kEnglish}, {kEnglishUs, kOk, kEnglish}, {kEnglishUk, kOk, kEnglish},
    {0x0C09, kOk, kEnglish},   {kGerman, kUnknownLcid, 0},  {0x040C, kUnknownLcid, 0},
    {0x0411, kUnknownLcid, 0}, {0x0007, kUnknownLcid, 0},
};

// Each locale is tried on a new object, as a filled cache would answer without a lookup and hide
// which library was chosen. 0x0C09 has no registration of its own: its low 10 bits are 0x09, so
// the English library must serve it, just as 0x0400 reduces to 0 and goes to the neutral one.
TEST_F(AutomationDispatchTest, OnlyTheNeutralAndEnglishPrimaryLanguagesAreServed) {
  for (const LocaleCase& c : kLocales) {
    for (Face face : kCustomFaces) {
      SCOPED_TRACE(testing::Message() << faceName(face) << " lcid 0x" << std::hex << c.lcid);
      TypeLibraryDouble& expected = c.libraryLocale == kEnglish ? english_ : neutral_;
      // The libraries serve the whole loop and their counts add up, so each round compares with
      // the counts it started from.
      const size_t lookupsBefore = expected.lookups().size();
      const LONG loadsBefore = loads(neutral_) + loads(english_) + loads(fullLocale_);
      InterfaceObject& o = object(face);
      ITypeInfo* typeInfo = kUntouched;
      EXPECT_EQ(getTypeInfo(o, 0, c.lcid, &typeInfo), c.result);
      if (c.result == kOk) {
        EXPECT_EQ(typeInfo, &typeInfoOf(expected, face));
        EXPECT_EQ(o.cachedTypeInfo, typeInfo);
        EXPECT_EQ(expected.lookups().size(), lookupsBefore + 1);
        // Gives back the caller's reference. The one in the cache stays until TearDown.
        if (typeInfo != nullptr && typeInfo != kUntouched) typeInfo->Release();
      } else {
        EXPECT_EQ(typeInfo, nullptr) << "the output is cleared before the locale is checked";
        EXPECT_EQ(o.cachedTypeInfo, nullptr);
        EXPECT_EQ(loads(neutral_) + loads(english_) + loads(fullLocale_), loadsBefore)
            << "a library was loaded for a locale that is refused";
      }
    }
  }
  // This library is registered under exactly 0x0409 and 0x0809, so any use of it would mean that
  // the regional bits were not removed.
  EXPECT_EQ(loads(fullLocale_), 0) << "the library was asked with the client's whole lcid";
  EXPECT_TRUE(fullLocale_.lookups().empty());
}

// The locale is checked before the cache is looked at, so a filled cache does not make German
// acceptable.
TEST_F(AutomationDispatchTest, UnsupportedLocaleFailsEvenWithTheTypeInformationCached) {
  InterfaceObject& o = object(Face::kV1M0);
  ITypeInfo* typeInfo = nullptr;
  ASSERT_EQ(getTypeInfo(o, 0, kEnglishUs, &typeInfo), kOk);
  typeInfo->Release();
  // Set to the marker again, so the null below shows that the refused call cleared the output.
  typeInfo = kUntouched;
  EXPECT_EQ(getTypeInfo(o, 0, kGerman, &typeInfo), kUnknownLcid);
  EXPECT_EQ(typeInfo, nullptr);
  EXPECT_EQ(english_.v1m0().counts.references, 1) << "only the cache holds it";
}

// --- GetTypeInfo: loading and the cache ---

TEST_F(AutomationDispatchTest, EachVersionCachesTheTypeInformationOfItsOwnInterface) {
  // Each interface must look itself up: the id in the last lookup and the type information
  // returned have to belong to the same version.
  const struct {
    Face face;
    const char* iidText;
  } cases[] = {{Face::kV1M0, kV1M0IidText}, {Face::kV1M1, kV1M1IidText}};
  for (const auto& c : cases) {
    SCOPED_TRACE(faceName(c.face));
    const size_t lookupsBefore = neutral_.lookups().size();
    InterfaceObject& o = object(c.face);
    ITypeInfo* typeInfo = nullptr;
    ASSERT_EQ(getTypeInfo(o, 0, kNeutral, &typeInfo), kOk);
    std::vector<Guid> lookups = neutral_.lookups();
    ASSERT_EQ(lookups.size(), lookupsBefore + 1);
    EXPECT_TRUE(sameGuid(lookups.back(), registryGuid(c.iidText)));
    EXPECT_EQ(typeInfo, &typeInfoOf(neutral_, c.face));
    EXPECT_EQ(o.cachedTypeInfo, typeInfo);
    typeInfo->Release();
  }
}

TEST_F(AutomationDispatchTest, FirstCallKeepsOneReferenceAndReleasesTheLibrary) {
  InterfaceObject& o = object(Face::kV1M1);
  ITypeInfo* typeInfo = nullptr;
  ASSERT_EQ(getTypeInfo(o, 0, kNeutral, &typeInfo), kOk);
  TypeInfoDouble& described = neutral_.v1m1();
  EXPECT_EQ(described.counts.references, 2) << "one for the cache, one for the caller";
  // The library was loaded once and given back right after the lookup; only
  // the registry holds it now.
  EXPECT_EQ(loads(neutral_), 1);
  EXPECT_EQ(neutral_.counts.releases, 1);
  EXPECT_EQ(neutral_.counts.references, 1);
  typeInfo->Release();
}

TEST_F(AutomationDispatchTest, SecondCallDoesNotLoadAgainAndAddsOneReference) {
  for (Face face : kCustomFaces) {
    SCOPED_TRACE(faceName(face));
    InterfaceObject& o = object(face);
    ITypeInfo* first = nullptr;
    ITypeInfo* second = nullptr;
    ASSERT_EQ(getTypeInfo(o, 0, kNeutral, &first), kOk);
    const LONG libraryLoads = loads(neutral_);
    const size_t lookups = neutral_.lookups().size();
    // Asks with an English locale after a neutral first call. The cache holds a single entry
    // whatever the locale, so the neutral type information comes back and the English library is
    // not touched.
    ASSERT_EQ(getTypeInfo(o, 0, kEnglishUk, &second), kOk);
    EXPECT_EQ(second, first);
    // One reference for the cache and one for each of the two callers. Each face has its own type
    // information, so the number does not add up over the loop.
    EXPECT_EQ(typeInfoOf(neutral_, face).counts.references, 3);
    EXPECT_EQ(loads(neutral_), libraryLoads) << "the library was loaded again";
    EXPECT_EQ(neutral_.lookups().size(), lookups);
    EXPECT_EQ(loads(english_), 0) << "the cache serves every locale";
    first->Release();
    second->Release();
  }
}

// A failure is not remembered: the cache stays empty, so the same object succeeds as soon as the
// library is registered.
TEST_F(AutomationDispatchTest, UnregisteredLibraryGivesItsResultAndTheNextCallTriesAgain) {
  unregisterLibraries();
  InterfaceObject& o = object(Face::kV1M0);
  ITypeInfo* typeInfo = kUntouched;
  EXPECT_EQ(getTypeInfo(o, 0, kNeutral, &typeInfo), kLibraryNotRegistered);
  EXPECT_EQ(typeInfo, nullptr);
  EXPECT_EQ(o.cachedTypeInfo, nullptr);
  EXPECT_EQ(getTypeInfo(o, 0, kEnglishUs, &typeInfo), kLibraryNotRegistered);

  registerLibraries();
  ASSERT_EQ(getTypeInfo(o, 0, kNeutral, &typeInfo), kOk);
  EXPECT_EQ(typeInfo, &neutral_.v1m0());
  EXPECT_EQ(o.cachedTypeInfo, typeInfo);
  typeInfo->Release();
}

TEST_F(AutomationDispatchTest, InterfaceMissingFromTheLibraryGivesTheLookupsResult) {
  const HRESULT answers[] = {kElementNotFound, static_cast<HRESULT>(0x80029C4A)};
  for (HRESULT answer : answers) {
    SCOPED_TRACE(testing::Message() << "lookup answers 0x" << std::hex << answer);
    // Each answer gets a library of its own, so the lookup count of 1 and the omitted interface
    // belong to that round alone. Two different codes show that the lookup's result is handed on
    // and not replaced by a fixed one.
    TypeLibraryDouble& library = answer == kElementNotFound ? neutral_ : english_;
    library.omit(registryGuid(kV1M1IidText), answer);
    InterfaceObject& o = object(Face::kV1M1);
    ITypeInfo* typeInfo = kUntouched;
    EXPECT_EQ(getTypeInfo(o, 0, answer == kElementNotFound ? kNeutral : kEnglish, &typeInfo),
              answer);
    EXPECT_EQ(typeInfo, nullptr);
    EXPECT_EQ(o.cachedTypeInfo, nullptr);
    EXPECT_EQ(library.lookups().size(), 1u);
    // The library was loaded for the failed lookup, so its reference must be given back on this
    // path too; the one left is the registration's.
    EXPECT_EQ(library.counts.references, 1) << "the library was not given back";
  }
  // The other interface of the library is still served.
  ITypeInfo* typeInfo = nullptr;
  ASSERT_EQ(getTypeInfo(object(Face::kV1M0), 0, kNeutral, &typeInfo), kOk);
  typeInfo->Release();
}

// --- GetIDsOfNames ---

struct RefusalCase {
  const char* name;
  // A pointer, because passing no interface id at all is one of the cases.
  const Guid* iid;
  LCID lcid;
  // False asks the test to take the registrations away for this case and put them back afterwards.
  bool registered;
  HRESULT result;
};

// What GetIDsOfNames and Invoke refuse before they reach the type information.
const RefusalCase kRefusals[] = {
    {"interface id", &kDispatchIid, kNeutral, true, kUnknownInterface},
    {"none for the interface id", nullptr, kNeutral, true, kUnknownInterface},
    {"German locale", &kNullIid, kGerman, true, kUnknownLcid},
    {"library not registered", &kNullIid, kEnglishUs, false, kLibraryNotRegistered},
};

// Interface id, locale and registration are each refused before a name is looked up, so the
// caller's id keeps its 555.
TEST_F(AutomationDispatchTest, GetIDsOfNamesRefusalsLeaveTheIdsAlone) {
  for (const RefusalCase& c : kRefusals) {
    for (Face face : kCustomFaces) {
      SCOPED_TRACE(testing::Message() << faceName(face) << ": " << c.name);
      if (!c.registered) unregisterLibraries();
      InterfaceObject& o = object(face);
      DISPID id = 555;
      EXPECT_EQ(getIDsOfNames(o, c.iid, {u"Name"}, c.lcid, &id), c.result);
      EXPECT_EQ(id, 555);
      EXPECT_EQ(o.cachedTypeInfo, nullptr);
      expectNothingLoaded();
      // Registered again for the next round; the other cases have to fail for their own reason and
      // not for a missing library.
      if (!c.registered) registerLibraries();
    }
  }
}

struct NameCase {
  Face face;
  // The first name is the member, and further names are parameters of that member.
  std::vector<const char16_t*> names;
  HRESULT result;
  // In the order of the names. A parameter's id is its position counted from 0: in ReadRecords,
  // bindKey is 1 and status is 9.
  std::vector<DISPID> ids;
};

// Names match whatever their case, and an unknown one sets its id to DISPID_UNKNOWN as well as
// failing. ReadRecords_2 is known to V1M1 but not to V1M0.
TEST_F(AutomationDispatchTest, GetIDsOfNamesAnswersWhatTheTypeInformationAnswers) {
  const NameCase cases[] = {
      {Face::kV1M0, {u"ReadRecords"}, kOk, {34}},
      {Face::kV1M0, {u"readrecords"}, kOk, {34}},
      {Face::kV1M0, {u"LABEL"}, kOk, {20}},
      {Face::kV1M0, {u"Container"}, kOk, {17}},
      {Face::kV1M0, {u"ChangeMode"}, kOk, {39}},
      {Face::kV1M1, {u"ReadRecords_2"}, kOk, {44}},
      {Face::kV1M1, {u"ReadRecords", u"bindKey", u"status"}, kOk, {34, 1, 9}},
      {Face::kV1M0, {u"ReadRecords_2"}, kUnknownName, {DISPID_UNKNOWN}},
      {Face::kV1M1, {u"NoSuchMember"}, kUnknownName, {DISPID_UNKNOWN}},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(testing::Message() << faceName(c.face) << " " << narrow(c.names[0]) << ", "
                                    << c.names.size() << " names");
    InterfaceObject& o = object(c.face);
    TypeInfoDouble& described = typeInfoOf(neutral_, c.face);
    const int requestsBefore = described.nameRequests;
    std::vector<DISPID> ids(c.names.size(), 555);
    EXPECT_EQ(getIDsOfNames(o, kNullIid, c.names, kNeutral, ids.data()), c.result);
    EXPECT_EQ(ids, c.ids);
    EXPECT_EQ(described.nameRequests, requestsBefore + 1);
    EXPECT_EQ(o.cachedTypeInfo, &described) << "loaded through the interface's own GetTypeInfo";
    // The objects of earlier rounds live on in chains_ with their caches filled, so the expected
    // number is that of the caches holding this type information. In the third V1M0 case it is 3;
    // a fourth reference would be one the call had kept.
    EXPECT_EQ(described.counts.references,
              static_cast<LONG>(std::count_if(chains_.begin(), chains_.end(),
                                              [&](const std::unique_ptr<ClientChain>& chain) {
                                                return chain->object.cachedTypeInfo == &described;
                                              })))
        << "the type information was not given back";
  }
}

// --- Invoke: before the dispatch ---

// An error object on the thread, as an earlier call may leave one.
IErrorInfo* leaveErrorObject() {
  // SetErrorInfo needs the IErrorInfo side of the object that CreateErrorInfo makes. The thread
  // takes a reference of its own, so the caller still has to release the one returned here.
  ICreateErrorInfo* creator = nullptr;
  EXPECT_EQ(CreateErrorInfo(&creator), S_OK);
  IErrorInfo* info = nullptr;
  EXPECT_EQ(creator->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info)), S_OK);
  creator->Release();
  EXPECT_EQ(SetErrorInfo(0, info), S_OK);
  return info;  // the caller's reference
}

// A call refused before the dispatch runs nothing and leaves the thread's
// error information alone: it is cleared only once the call goes ahead.
TEST_F(AutomationDispatchTest, InvokeRefusedBeforeTheDispatchKeepsTheErrorInformation) {
  for (const RefusalCase& c : kRefusals) {
    for (Face face : kCustomFaces) {
      SCOPED_TRACE(testing::Message() << faceName(face) << ": " << c.name);
      if (!c.registered) unregisterLibraries();
      // Recorder slots make a call that got through visible: the list of calls would no longer be
      // empty.
      InterfaceObject& o = recordingObject(face);
      IErrorInfo* earlier = leaveErrorObject();
      DISPPARAMS none{nullptr, nullptr, 0, 0};
      VARIANT result = variantOf(VT_EMPTY);
      // Member 19 is the Name property, which would succeed if the refusal did not come first.
      EXPECT_EQ(invoke(o, 19, c.iid, c.lcid, DISPATCH_PROPERTYGET, &none, &result), c.result);
      EXPECT_EQ(V_VT(&result), VT_EMPTY);
      EXPECT_TRUE(SlotRecorder::calls().empty());
      expectNothingLoaded();
      IErrorInfo* left = nullptr;
      // S_OK means that an object was still there; without one the answer would be S_FALSE.
      // Reading it also takes it off the thread, so the next round starts without an error object.
      EXPECT_EQ(GetErrorInfo(0, &left), S_OK);
      EXPECT_EQ(left, earlier);
      if (left != nullptr) left->Release();
      earlier->Release();
      if (!c.registered) registerLibraries();
    }
  }
}

// GetIDsOfNames and Invoke get the type information through slot 4 of the
// interface object's own table, as a client would.
TEST_F(AutomationDispatchTest, NamesAndInvokeAskTheObjectsOwnGetTypeInfoSlot) {
  for (Face face : kCustomFaces) {
    SCOPED_TRACE(faceName(face));
    InterfaceObject& o = recordingObject(face);
    // The object points at a copy made by recordingObject, which is ordinary writable memory, so
    // the const can be cast away and the module's own table stays unchanged.
    const_cast<HostEntry*>(static_cast<const HostEntry*>(o.functionTable))[kGetTypeInfoSlot] =
        reinterpret_cast<HostEntry>(&TypeInfoSpy::call);
    TypeInfoSpy::calls().clear();
    // An unusual code, so that finding it in both answers shows the slot's result is passed on as
    // it is.
    TypeInfoSpy::answer() = static_cast<HRESULT>(0x80047777);

    DISPID id = 555;
    EXPECT_EQ(getIDsOfNames(o, kNullIid, {u"Name"}, kEnglishUk, &id), TypeInfoSpy::answer());
    EXPECT_EQ(id, 555);
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    VARIANT result = variantOf(VT_EMPTY);
    // The lcid must arrive whole here as well; cutting it down to the primary language is left to
    // the GetTypeInfo slot.
    EXPECT_EQ(invoke(o, 19, kNullIid, 0x0C09, DISPATCH_PROPERTYGET, &none, &result),
              TypeInfoSpy::answer());
    EXPECT_TRUE(SlotRecorder::calls().empty());

    const std::vector<TypeInfoRequest>& calls = TypeInfoSpy::calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].self, &o);
    EXPECT_EQ(calls[0].index, 0u);
    EXPECT_EQ(calls[0].lcid, kEnglishUk) << "the client's lcid, whole";
    EXPECT_TRUE(calls[0].typeInfoGiven);
    EXPECT_EQ(calls[1].self, &o);
    EXPECT_EQ(calls[1].index, 0u);
    EXPECT_EQ(calls[1].lcid, 0x0C09u);
    EXPECT_TRUE(calls[1].typeInfoGiven);
  }
  // The spy stands in for the slot that loads the library, so neither call may have reached a
  // library by another way.
  expectNothingLoaded();
}

TEST_F(AutomationDispatchTest, InvokeClearsTheThreadsErrorInformationBeforeDispatching) {
  for (Face face : kCustomFaces) {
    SCOPED_TRACE(faceName(face));
    InterfaceObject& o = recordingObject(face);
    IErrorInfo* earlier = leaveErrorObject();
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    VARIANT result = variantOf(VT_EMPTY);
    // Cleared for each face, so that exactly one call is expected in each round.
    SlotRecorder::calls().clear();
    ASSERT_EQ(invoke(o, 19, kNullIid, kNeutral, DISPATCH_PROPERTYGET, &none, &result), kOk);
    ASSERT_EQ(SlotRecorder::calls().size(), 1u);
    EXPECT_FALSE(SlotRecorder::calls()[0].errorInfoFound)
        << "the method saw error information left by an earlier call";
    // The recorder answered with a newly allocated string, which the result now owns.
    VariantClear(&result);
    earlier->Release();
  }
}

// --- Invoke: the dispatch ---

TEST_F(AutomationDispatchTest, InvokeRunsTheTypeInformationAgainstTheInterfaceObject) {
  InterfaceObject& o = recordingObject(Face::kV1M0);
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  VARIANT result = variantOf(VT_EMPTY);
  EXCEPINFO exception{};
  // Given so that its address can be compared below; a call that succeeds has no argument to
  // complain about.
  UINT argumentError = 99;
  // Two flags together, to see that the word is handed on unchanged.
  const WORD flags = DISPATCH_METHOD | DISPATCH_PROPERTYGET;
  ASSERT_EQ(invoke(o, 24, kNullIid, kEnglishUs, flags, &none, &result, &exception, &argumentError),
            kOk);
  // 0x0409 reduces to English, so the call must run on the English library's type information.
  TypeInfoDouble& described = english_.v1m0();
  EXPECT_EQ(described.invokeRequests, 1);
  const InvokeRequest& request = described.lastInvoke;
  EXPECT_EQ(request.instance, &o);
  EXPECT_EQ(request.member, 24);
  EXPECT_EQ(request.flags, flags);
  // The addresses are compared: the client's own structures have to arrive, not copies, or what
  // the dispatch writes into them would be lost.
  EXPECT_EQ(request.parameters, &none);
  EXPECT_EQ(request.result, &result);
  EXPECT_EQ(request.exception, &exception);
  EXPECT_EQ(request.argumentError, &argumentError);
  EXPECT_EQ(described.counts.references, 1) << "the type information was not given back";
  EXPECT_EQ(o.cachedTypeInfo, &described);
}

TEST_F(AutomationDispatchTest, InvokeReturnsWhatTheMethodSlotAnswers) {
  // A plain success, a success that is not S_OK and a failure: Invoke must turn none of them into
  // another code.
  const HRESULT answers[] = {S_OK, S_FALSE, static_cast<HRESULT>(0x80041234)};
  InterfaceObject& o = recordingObject(Face::kV1M1);
  for (HRESULT answer : answers) {
    SCOPED_TRACE(testing::Message() << "slot answers 0x" << std::hex << answer);
    SlotRecorder::answer() = answer;
    VARIANT mode = int32Variant(2);
    DISPPARAMS parameters{&mode, nullptr, 1, 0};
    EXPECT_EQ(invoke(o, 39, kNullIid, kNeutral, DISPATCH_METHOD, &parameters, nullptr), answer);
  }
  // Three calls recorded shows that each answer came from the slot and not from an earlier
  // refusal.
  EXPECT_EQ(SlotRecorder::calls().size(), 3u);
}

// The client passes no argument. The dispatch supplies the output variable that the slot writes
// and then returns its content as the result, with the type that belongs to the property.
TEST_F(AutomationDispatchTest, PropertyGetReachesItsSlotAndTheValueComesBackAsTheResult) {
  InterfaceObject& o = recordingObject(Face::kV1M0);
  DISPPARAMS none{nullptr, nullptr, 0, 0};

  VARIANT name = variantOf(VT_EMPTY);
  ASSERT_EQ(invoke(o, 19, kNullIid, kNeutral, DISPATCH_PROPERTYGET, &none, &name), kOk);
  VARIANT length = variantOf(VT_EMPTY);
  ASSERT_EQ(invoke(o, 24, kNullIid, kNeutral, DISPATCH_PROPERTYGET, &none, &length), kOk);
  VARIANT created = variantOf(VT_EMPTY);
  ASSERT_EQ(invoke(o, 22, kNullIid, kNeutral, DISPATCH_PROPERTYGET, &none, &created), kOk);

  const std::vector<RecordedSlotCall>& calls = SlotRecorder::calls();
  ASSERT_EQ(calls.size(), 3u);
  // Member ids and slots are separate numberings: members 19, 24 and 22 lead to slots 9, 16 and
  // 14.
  EXPECT_EQ(calls[0].slot, 9) << "NameGet";
  EXPECT_EQ(calls[1].slot, 16) << "RecordLengthGet";
  EXPECT_EQ(calls[2].slot, 14) << "DateCreatedGet";
  for (const RecordedSlotCall& call : calls) {
    EXPECT_EQ(call.instance, &o);
    // The single value is the output, and it must point somewhere although the client gave no
    // variable.
    ASSERT_EQ(call.values.size(), 1u);
    EXPECT_NE(call.values[0].pointer, nullptr);
  }
  EXPECT_EQ(textOf(name), kOutputText);
  EXPECT_EQ(V_VT(&length), VT_I4);
  // The output is the parameter at index 0, so the recorder wrote 7000 + 0.
  EXPECT_EQ(V_I4(&length), kOutputNumberBase);
  EXPECT_EQ(V_VT(&created), VT_DATE);
  EXPECT_EQ(V_DATE(&created), kOutputDate);
  // The other two results hold plain numbers and need no clearing.
  VariantClear(&name);
}

TEST_F(AutomationDispatchTest, PropertyPutReachesTheSetterWithTheText) {
  InterfaceObject& o = recordingObject(Face::kV1M1);
  ClientString label(u"People of the town");
  VARIANT value = variantOf(VT_BSTR);
  V_BSTR(&value) = label.value;
  // Automation expects the new value of a property as an argument named DISPID_PROPERTYPUT, so the
  // same single argument is counted both in the total and as named.
  DISPID named = DISPID_PROPERTYPUT;
  DISPPARAMS parameters{&value, &named, 1, 1};
  ASSERT_EQ(invoke(o, 20, kNullIid, kNeutral, DISPATCH_PROPERTYPUT, &parameters, nullptr), kOk);
  const std::vector<RecordedSlotCall>& calls = SlotRecorder::calls();
  ASSERT_EQ(calls.size(), 1u);
  // Both accessors of the label answer to member 20; the flags alone choose between them.
  EXPECT_EQ(calls[0].slot, 11) << "LabelSet, not LabelGet";
  EXPECT_EQ(calls[0].instance, &o);
  ASSERT_EQ(calls[0].values.size(), 1u);
  EXPECT_EQ(calls[0].values[0].text, u"People of the town");
}

// ReadRecords with every kind of its parameters, on both versions: the
// arguments arrive in parameter order (rgvarg holds them last first), the
// numbers as int32, arrays and outputs as references to the client's variables.
TEST_F(AutomationDispatchTest, MethodReachesItsSlotWithTypedArguments) {
  // Member 34 has the same slot on both versions, as V1M1 extends the V1M0 table. Member 44 exists
  // on V1M1 only.
  const struct {
    Face face;
    DISPID member;
    int slot;
  } cases[] = {{Face::kV1M0, 34, 25}, {Face::kV1M1, 34, 25}, {Face::kV1M1, 44, 32}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << faceName(c.face) << " member " << c.member);
    SlotRecorder::calls().clear();
    InterfaceObject& o = recordingObject(c.face);
    SAFEARRAY* bookmark = SafeArrayCreateVector(VT_UI1, 0, 8);
    SAFEARRAY* characterValues = nullptr;
    SAFEARRAY* numericValues = nullptr;
    SAFEARRAY* missingValues = nullptr;
    SAFEARRAY* bookmarks = nullptr;
    // Any value but 7009 would do; it shows whether the slot wrote the variable.
    LONG status = -5;
    // The row count is sent as text and the flags as a 16-bit number, to see that the dispatch
    // converts both to the int32 the slot expects.
    ClientString rows(u"12");
    VARIANT rowsVariant = variantOf(VT_BSTR);
    V_BSTR(&rowsVariant) = rows.value;
    // Parameter order: flags, bindKey, positionBookmark, numberRowsToRead,
    // rowsOffset, characterValues, numericValues, missingNumericValues,
    // bookmarks, status.
    VARIANT arguments[] = {
        referenceVariant(VT_I4, &status),
        referenceVariant(VT_ARRAY | VT_UI1, &bookmarks),
        referenceVariant(VT_ARRAY | VT_UI1, &missingValues),
        referenceVariant(VT_ARRAY | VT_R8, &numericValues),
        referenceVariant(VT_ARRAY | VT_BSTR, &characterValues),
        int32Variant(-1),
        rowsVariant,
        referenceVariant(VT_ARRAY | VT_UI1, &bookmark),
        int32Variant(5),
        int16Variant(3),
    };
    // Ten arguments, none of them named, so position alone decides: the last element, 3, is
    // parameter 0, and the first, the reference to status, is parameter 9.
    DISPPARAMS parameters{arguments, nullptr, 10, 0};
    ASSERT_EQ(invoke(o, c.member, kNullIid, kNeutral, DISPATCH_METHOD, &parameters, nullptr), kOk);
    // Destroyed as soon as the call is over. The check below compares the address of the variable,
    // not the array's content.
    SafeArrayDestroy(bookmark);

    const std::vector<RecordedSlotCall>& calls = SlotRecorder::calls();
    ASSERT_EQ(calls.size(), 1u);
    const RecordedSlotCall& call = calls[0];
    EXPECT_EQ(call.slot, c.slot);
    EXPECT_EQ(call.instance, &o);
    ASSERT_EQ(call.values.size(), 10u);
    EXPECT_EQ(call.values[0].number, 3) << "flags";
    EXPECT_EQ(call.values[1].number, 5) << "bindKey";
    // The slot receives the address of the client's own variable, so a method could replace the
    // array in it.
    EXPECT_EQ(call.values[2].pointer, &bookmark) << "positionBookmark";
    EXPECT_EQ(call.values[3].number, 12) << "numberRowsToRead";
    EXPECT_EQ(call.values[4].number, -1) << "rowsOffset";
    EXPECT_EQ(call.values[5].pointer, &characterValues);
    EXPECT_EQ(call.values[6].pointer, &numericValues);
    EXPECT_EQ(call.values[7].pointer, &missingValues);
    EXPECT_EQ(call.values[8].pointer, &bookmarks);
    EXPECT_EQ(call.values[9].pointer, &status);
    EXPECT_EQ(status, kOutputNumberBase + 9) << "the method wrote the client's status";
  }
}

TEST_F(AutomationDispatchTest, MethodWithTextsAndShortsReachesItsSlot) {
  InterfaceObject& o = recordingObject(Face::kV1M1);
  ClientString names[] = {ClientString(u"AGE"), ClientString(u"YEARS"), ClientString(u"Age"),
                          ClientString(u"F"), ClientString(u"BEST")};
  // The variant borrows the string. It is not cleared here, because ClientString frees the string
  // when names goes out of scope.
  auto text = [](const ClientString& s) {
    VARIANT v = variantOf(VT_BSTR);
    V_BSTR(&v) = s.value;
    return v;
  };
  // colName, newColName, colLabel, formatName, formatWidth, formatDecimal,
  // informatName, informatWidth, informatDecimal, last first.
  VARIANT arguments[] = {int16Variant(-2), int32Variant(12), text(names[4]),
                         int16Variant(1),  int16Variant(8),  text(names[3]),
                         text(names[2]),   text(names[1]),   text(names[0])};
  DISPPARAMS parameters{arguments, nullptr, 9, 0};
  // The 12 is sent as a 32-bit number for a 16-bit parameter and has to be narrowed. The negative
  // last argument shows that the sign is kept.
  ASSERT_EQ(invoke(o, 45, kNullIid, kNeutral, DISPATCH_METHOD, &parameters, nullptr), kOk);
  const std::vector<RecordedSlotCall>& calls = SlotRecorder::calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].slot, 33) << "AlterColumnDef_2";
  const std::vector<SlotValue>& v = calls[0].values;
  ASSERT_EQ(v.size(), 9u);
  // The list was given last first, so value 0 is the last element of arguments.
  EXPECT_EQ(v[0].text, u"AGE");
  EXPECT_EQ(v[1].text, u"YEARS");
  EXPECT_EQ(v[2].text, u"Age");
  EXPECT_EQ(v[3].text, u"F");
  EXPECT_EQ(v[4].number, 8);
  EXPECT_EQ(v[5].number, 1);
  EXPECT_EQ(v[6].text, u"BEST");
  EXPECT_EQ(v[7].number, 12);
  EXPECT_EQ(v[8].number, -2);
}

// --- Concurrent first calls ---

class AutomationDispatchThreadsTest : public AutomationDispatchTest {};

// Several client threads make the first GetTypeInfo on one interface object
// at once: exactly one reference stays in the cache and every other one is
// either the callers' or given back.
// Under ThreadSanitizer this also shows that the cache is read the way it
// is filled, interlocked.
TEST_F(AutomationDispatchThreadsTest, ConcurrentFirstCallsLeaveExactlyOneCachedReference) {
  constexpr int kThreads = 6;
  constexpr int kRounds = 25;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(testing::Message() << "round " << round);
    // Even rounds take V1M0 and odd ones V1M1, so both tables are tried.
    const Face face = round % 2 == 0 ? Face::kV1M0 : Face::kV1M1;
    TypeInfoDouble& described = typeInfoOf(neutral_, face);
    // Objects of earlier rounds keep their cached reference until TearDown. Round 2, the second
    // for V1M0, therefore starts at 1.
    const LONG referencesBefore = described.counts.references;
    InterfaceObject& o = object(face);
    // Fetched before the threads start, so that they meet in the call itself.
    GetTypeInfoSlot firstCall = slot<GetTypeInfoSlot>(o, kGetTypeInfoSlot);
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    // Each thread writes only its own element, so the arrays need no lock; they are read after the
    // joins.
    ITypeInfo* got[kThreads] = {};
    HRESULT results[kThreads] = {};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      // Each thread reports that it runs and then waits for go, so that the calls begin as close
      // together as possible. Started one by one without this gate, the first thread could fill
      // the cache before the last one exists.
      threads.emplace_back([&, t] {
        ++ready;
        while (!go.load()) std::this_thread::yield();
        results[t] = firstCall(&o, 0, kNeutral, &got[t]);
      });
    }
    while (ready.load() < kThreads) std::this_thread::yield();
    go = true;
    for (std::thread& thread : threads) thread.join();

    for (int t = 0; t < kThreads; ++t) {
      EXPECT_EQ(results[t], kOk);
      EXPECT_EQ(got[t], &described);
    }
    // Whichever thread stored its pointer first, the others must end up with the same type
    // information.
    EXPECT_EQ(o.cachedTypeInfo, &described);
    // Six callers and one cache make 7 more than before. A thread that loaded the type information
    // but found the cache already filled must have given its extra reference back, or the number
    // would be higher.
    EXPECT_EQ(described.counts.references, referencesBefore + kThreads + 1)
        << "one reference per caller and one in the cache";
    for (ITypeInfo* typeInfo : got) {
      if (typeInfo != nullptr) typeInfo->Release();
    }
    EXPECT_EQ(described.counts.references, referencesBefore + 1) << "the cache's reference";
    // The count kept by the double must agree with its own record of additions and releases,
    // including those made by threads that lost the race.
    EXPECT_EQ(described.counts.addRefs - described.counts.releases, described.counts.references);
    // Several threads may each have loaded the library; what is left is the registration's
    // reference.
    EXPECT_EQ(neutral_.counts.references, 1) << "every loaded library was given back";
  }
}

}  // namespace
}  // namespace qor::test
