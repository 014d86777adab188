// A late-bound client's view of a DataSet: every method found by its name
// with GetIDsOfNames and run with Invoke and VARIANT arguments, on a real
// DataSet behind the host, through the registered type library of
// the client interfaces. Written against the automation API alone, so that
// the same program runs with the system's own runtime on Windows.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/automation.h"
// After the system headers: the catalog's records use their names.
#include "1_host/class_ids.h"
#include "3_dataset/bind_keys.h"
#include "3_dataset/error_texts.h"
#include "3_dataset/read_records.h"
#include "4_binding/method_descriptions.h"
#include "harness/client_calls.h"
#include "harness/client_values.h"
#include "harness/registered_type_library.h"
#include "host/runtime/dual_runtime.h"
#include "host/runtime/finish_call.h"
#include "tests/support/dataset_fixture.h"
#include "tests/support/failure_sweeps.h"

namespace qor::test {
namespace {

using harness::byteMatrix;
using harness::byteVector;
using harness::ClientArray;
using harness::ClientText;
using harness::doubleMatrix;
using harness::narrow;
using harness::shortVector;
using harness::textMatrix;

const GUID& asGuid(const Guid& guid) { return reinterpret_cast<const GUID&>(guid); }

constexpr LCID kNeutral = 0x0000;
constexpr LCID kEnglishUs = 0x0409;
constexpr LCID kEnglishUk = 0x0809;
constexpr LCID kGerman = 0x0407;

// The kind of error a bookmark of no record is, as a client sees it.
constexpr HRESULT kInvalidBookmarkCode = static_cast<HRESULT>(0x80047005);
constexpr GUID kInvalidBookmarkKind = {
    0x05795DF0, 0x74D7, 0x11D2, {0xB9, 0x47, 0x00, 0xC0, 0x4F, 0x81, 0x98, 0xC6}};

// A member id no interface has.
constexpr DISPID kNoSuchMember = 999;

// --- The dispatch slots, called as a client program calls them ---

using GetTypeInfoCountSlot = HRESULT(STDMETHODCALLTYPE*)(void*, UINT*);
using GetTypeInfoSlot = HRESULT(STDMETHODCALLTYPE*)(void*, UINT, LCID, ITypeInfo**);
using GetIDsOfNamesSlot = HRESULT(STDMETHODCALLTYPE*)(void*, const GUID*, LPOLESTR*, UINT, LCID,
                                                      DISPID*);
using InvokeSlot = HRESULT(STDMETHODCALLTYPE*)(void*, DISPID, const GUID*, LCID, WORD,
                                               DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*);

HRESULT getTypeInfo(void* dispatch, UINT index, LCID lcid, ITypeInfo** typeInfo) {
  return harness::slotFunction<GetTypeInfoSlot>(dispatch, 4)(dispatch, index, lcid, typeInfo);
}
HRESULT getIDOfName(void* dispatch, const GUID& iid, const OLECHAR* name, LCID lcid,
                    DISPID* member) {
  LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
  return harness::slotFunction<GetIDsOfNamesSlot>(dispatch, 5)(dispatch, &iid, names, 1, lcid,
                                                               member);
}
HRESULT invoke(void* dispatch, DISPID member, const GUID& iid, LCID lcid, WORD flags,
               DISPPARAMS* parameters, VARIANT* result, EXCEPINFO* exception = nullptr) {
  UINT argumentError = 0;
  return harness::slotFunction<InvokeSlot>(dispatch, 6)(dispatch, member, &iid, lcid, flags,
                                                        parameters, result, exception,
                                                        &argumentError);
}

// A NUL-terminated wide text (not a client string) narrowed to Latin-1.
std::string latin1(const OLECHAR* text) {
  std::string out;
  for (; *text != 0; ++text) out += static_cast<char>(*text);
  return out;
}

// The thread's error object, taken; none when there is none.
struct TakenError {
  HRESULT answer = S_FALSE;  // GetErrorInfo's
  std::string description, source;
  GUID guid{};
};
TakenError takeError() {
  TakenError taken;
  IErrorInfo* info = nullptr;
  taken.answer = GetErrorInfo(0, &info);
  if (info == nullptr) return taken;
  BSTR text = nullptr;
  info->GetDescription(&text);
  taken.description = narrow(text);
  SysFreeString(text);
  text = nullptr;
  info->GetSource(&text);
  taken.source = narrow(text);
  SysFreeString(text);
  info->GetGUID(&taken.guid);
  info->Release();
  return taken;
}

// Leaves an error object with the description on the thread.
void leaveErrorObject(const OLECHAR* description) {
  ICreateErrorInfo* made = nullptr;
  ASSERT_EQ(CreateErrorInfo(&made), S_OK);
  made->SetDescription(const_cast<LPOLESTR>(description));
  IErrorInfo* info = nullptr;
  ASSERT_EQ(made->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info)), S_OK);
  ASSERT_EQ(SetErrorInfo(0, info), S_OK);
  info->Release();
  made->Release();
}

// --- VARIANT arguments ---

VARIANT int32Value(LONG value) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_I4;
  v.lVal = value;
  return v;
}
VARIANT int16Value(SHORT value) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_I2;
  v.iVal = value;
  return v;
}
// The string stays the caller's.
VARIANT textValue(BSTR value) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BSTR;
  v.bstrVal = value;
  return v;
}
// The client's array variable, for an input or an output array.
VARIANT arrayReference(SAFEARRAY** array, VARTYPE element) {
  VARIANT v;
  VariantInit(&v);
  v.vt = static_cast<VARTYPE>(VT_BYREF | VT_ARRAY | element);
  v.pparray = array;
  return v;
}
VARIANT int32Reference(LONG* value) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BYREF | VT_I4;
  v.plVal = value;
  return v;
}

// The automation element type of each array element kind.
VARTYPE elementType(ArrayElement element) {
  switch (element) {
    case ArrayElement::kFlag:
    case ArrayElement::kByte: return VT_UI1;
    case ArrayElement::kShort: return VT_I2;
    case ArrayElement::kInt: return VT_I4;
    case ArrayElement::kDouble: return VT_R8;
    case ArrayElement::kText: return VT_BSTR;
    case ArrayElement::kNone: break;
  }
  return VT_EMPTY;
}

// What a failed method looks like to a late-bound client. The system's
// ITypeInfo::Invoke reports a method's failure HRESULT as DISP_E_EXCEPTION
// and, when given an EXCEPINFO, moves the thread's error object into it; a
// runtime may also hand the method's HRESULT back as it is. Both come out
// here as the method's HRESULT and description.
struct LateBoundAnswer {
  HRESULT result;
  std::string description;  // of the failure; empty on success
};
LateBoundAnswer answerOf(HRESULT invoked, EXCEPINFO& exception) {
  LateBoundAnswer answer{invoked, ""};
  if (invoked == DISP_E_EXCEPTION) {
    answer.result = exception.scode;
    answer.description = narrow(exception.bstrDescription);
  } else if (FAILED(invoked)) {
    answer.description = takeError().description;
  }
  SysFreeString(exception.bstrSource);
  SysFreeString(exception.bstrDescription);
  SysFreeString(exception.bstrHelpFile);
  exception = EXCEPINFO{};
  return answer;
}

// --- A script-like client ---

// Knows a DataSet only by its members' names, as a scripting language does:
// every call looks the name up and invokes it with VARIANT arguments, given
// in the order the method declares them.
class ScriptClient {
 public:
  explicit ScriptClient(void* dispatch, LCID lcid = kEnglishUs)
      : dispatch_(dispatch), lcid_(lcid) {}

  // Runs a method; its outputs land in the variables the arguments refer to.
  LateBoundAnswer call(const OLECHAR* name, std::initializer_list<VARIANT> arguments) {
    return run(name, DISPATCH_METHOD, arguments, nullptr, nullptr);
  }
  // Reads a property into result (which the caller clears).
  LateBoundAnswer get(const OLECHAR* name, VARIANT* result) {
    return run(name, DISPATCH_PROPERTYGET, {}, nullptr, result);
  }
  LateBoundAnswer put(const OLECHAR* name, VARIANT value) {
    static DISPID named = DISPID_PROPERTYPUT;
    return run(name, DISPATCH_PROPERTYPUT, {value}, &named, nullptr);
  }
  // Reads a text property.
  std::string text(const OLECHAR* name) {
    VARIANT value;
    VariantInit(&value);
    LateBoundAnswer answer = get(name, &value);
    EXPECT_EQ(answer.result, S_OK) << answer.description;
    std::string read = V_VT(&value) == VT_BSTR ? narrow(V_BSTR(&value)) : "(not a string)";
    VariantClear(&value);
    return read;
  }

 private:
  LateBoundAnswer run(const OLECHAR* name, WORD flags, std::initializer_list<VARIANT> arguments,
                      DISPID* named, VARIANT* result) {
    DISPID member = DISPID_UNKNOWN;
    HRESULT found = getIDOfName(dispatch_, IID_NULL, name, lcid_, &member);
    if (FAILED(found)) return {found, "no member of that name"};
    // Invoke takes the arguments last first.
    std::vector<VARIANT> reversed(arguments.begin(), arguments.end());
    std::reverse(reversed.begin(), reversed.end());
    DISPPARAMS parameters{reversed.empty() ? nullptr : reversed.data(), named,
                          static_cast<UINT>(reversed.size()), named != nullptr ? 1u : 0u};
    EXCEPINFO exception{};
    return answerOf(invoke(dispatch_, member, IID_NULL, lcid_, flags, &parameters, result,
                           &exception),
                    exception);
  }

  void* dispatch_;
  LCID lcid_;
};

// --- One method call, made through either door ---

// An input a row gives, in the method's parameter order: a number, a text,
// or an array (none for a reference to a none array).
struct Input {
  LONG number = 0;
  std::string text;
  SAFEARRAY* array = nullptr;
};
Input numberIn(LONG value) { return {value, "", nullptr}; }
Input textIn(std::string value) { return {0, std::move(value), nullptr}; }
Input arrayIn(SAFEARRAY* value) { return {0, "", value}; }
Input noArrayIn() { return {0, "", nullptr}; }

// One parameter's storage for one call: the input as the client passes it,
// or the client's variable an output is written to (it starts with a value
// no method writes, so an untouched output shows).
struct Argument {
  ClientType type = ClientType::kInt32;
  ArrayElement element = ArrayElement::kNone;
  int32_t number = -7777;
  BSTR text = nullptr;
  SAFEARRAY* array = nullptr;
  VARIANT_BOOL flag = 7;
  DATE date = -7777;
  IUnknown* object = nullptr;

  Argument() = default;
  Argument(const Argument&) = delete;
  Argument& operator=(const Argument&) = delete;
  ~Argument() {
    SysFreeString(text);
    SafeArrayDestroy(array);
    if (object != nullptr) object->Release();
  }

  template <ClientType kType>
  typename ClientParameterOf<kType>::type slotValue() {
    if constexpr (kType == ClientType::kInt32 || kType == ClientType::kInt16) {
      return number;
    } else if constexpr (kType == ClientType::kString) {
      return text;
    } else if constexpr (kType == ClientType::kInArray || kType == ClientType::kOutArray) {
      return &array;
    } else if constexpr (kType == ClientType::kOutInt32) {
      return &number;
    } else if constexpr (kType == ClientType::kOutString) {
      return &text;
    } else if constexpr (kType == ClientType::kOutBoolean) {
      return &flag;
    } else if constexpr (kType == ClientType::kOutDate) {
      return &date;
    } else {
      return &object;
    }
  }

  // The VARIANT a late-bound client passes for this parameter.
  VARIANT variant() {
    VARIANT v;
    VariantInit(&v);
    switch (type) {
      case ClientType::kInt32: return int32Value(number);
      case ClientType::kInt16: return int16Value(static_cast<SHORT>(number));
      case ClientType::kString: return textValue(text);
      case ClientType::kInArray:
      case ClientType::kOutArray: return arrayReference(&array, elementType(element));
      case ClientType::kOutInt32: return int32Reference(reinterpret_cast<LONG*>(&number));
      case ClientType::kOutString:
        v.vt = VT_BYREF | VT_BSTR;
        v.pbstrVal = &text;
        break;
      case ClientType::kOutBoolean:
        v.vt = VT_BYREF | VT_BOOL;
        v.pboolVal = &flag;
        break;
      case ClientType::kOutDate:
        v.vt = VT_BYREF | VT_DATE;
        v.pdate = &date;
        break;
      case ClientType::kOutObject:
        v.vt = VT_BYREF | VT_UNKNOWN;
        v.ppunkVal = &object;
        break;
      default: break;
    }
    return v;
  }

  // A property's value, which a late-bound client gets as Invoke's result.
  void takeResult(VARIANT& result) {
    static const VARTYPE kExpected[] = {VT_I4, VT_BSTR, VT_BOOL, VT_DATE, VT_UNKNOWN};
    const ClientType kinds[] = {ClientType::kOutInt32, ClientType::kOutString,
                                ClientType::kOutBoolean, ClientType::kOutDate,
                                ClientType::kOutObject};
    for (int i = 0; i < 5; ++i) {
      if (type != kinds[i]) continue;
      VARTYPE got = V_VT(&result) == VT_DISPATCH ? VARTYPE{VT_UNKNOWN} : V_VT(&result);
      EXPECT_EQ(got, kExpected[i]) << "the property's value came back as another type";
    }
    switch (V_VT(&result)) {
      case VT_I4: number = V_I4(&result); break;
      case VT_BSTR: text = V_BSTR(&result); break;
      case VT_BOOL: flag = V_BOOL(&result); break;
      case VT_DATE: date = V_DATE(&result); break;
      case VT_UNKNOWN: object = V_UNKNOWN(&result); break;
      case VT_DISPATCH: object = V_DISPATCH(&result); break;
      default: VariantClear(&result); break;
    }
    VariantInit(&result);  // what it held is this argument's now
  }
};

// An array as comparable text: element type, shape and every element.
std::string arrayText(SAFEARRAY* array) {
  if (array == nullptr) return "none";
  VARTYPE type = VT_EMPTY;
  SafeArrayGetVartype(array, &type);
  std::string out = "vt" + std::to_string(type);
  LONG count = 1;
  for (UINT d = 1; d <= SafeArrayGetDim(array); ++d) {
    LONG lower = 0, upper = -1;
    SafeArrayGetLBound(array, d, &lower);
    SafeArrayGetUBound(array, d, &upper);
    out += "[" + std::to_string(lower) + ".." + std::to_string(upper) + "]";
    count *= upper - lower + 1;
  }
  void* data = nullptr;
  if (count <= 0 || FAILED(SafeArrayAccessData(array, &data))) return out;
  out += "{";
  for (LONG i = 0; i < count; ++i) {
    char element[64] = "?";
    switch (type) {
      case VT_UI1: std::snprintf(element, sizeof element, "%u", static_cast<BYTE*>(data)[i]); break;
      case VT_I2: std::snprintf(element, sizeof element, "%d", static_cast<SHORT*>(data)[i]); break;
      case VT_I4:
        std::snprintf(element, sizeof element, "%ld", static_cast<long>(static_cast<LONG*>(data)[i]));
        break;
      case VT_R8: std::snprintf(element, sizeof element, "%.17g", static_cast<DOUBLE*>(data)[i]); break;
      case VT_BOOL: std::snprintf(element, sizeof element, "%d", static_cast<VARIANT_BOOL*>(data)[i]); break;
      case VT_BSTR: {
        BSTR value = static_cast<BSTR*>(data)[i];
        out += value == nullptr ? std::string("null") : "'" + narrow(value) + "'";
        element[0] = '\0';
        break;
      }
      default: break;
    }
    out += element;
    out += i + 1 < count ? "," : "";
  }
  SafeArrayUnaccessData(array);
  return out + "}";
}

// The bookmarks of the records a table has had, by record number from 1.
using KnownBookmarks = std::vector<std::vector<uint8_t>>;

// A list of bookmarks as the records they name ("#2"), so that lists from
// two tables with the same records compare equal; bytes that name no record
// are shown as they are.
std::string bookmarksText(SAFEARRAY* array, const KnownBookmarks& known) {
  if (array == nullptr || known.empty() || SafeArrayGetDim(array) != 1) return arrayText(array);
  LONG lower = 0, upper = -1;
  SafeArrayGetLBound(array, 1, &lower);
  SafeArrayGetUBound(array, 1, &upper);
  const size_t length = known[0].size();
  const size_t count = static_cast<size_t>(upper - lower + 1);
  uint8_t* bytes = nullptr;
  if (count % length != 0 || FAILED(SafeArrayAccessData(array, reinterpret_cast<void**>(&bytes)))) {
    return arrayText(array);
  }
  std::string out = "records{";
  for (size_t at = 0; at < count; at += length) {
    std::vector<uint8_t> one(bytes + at, bytes + at + length);
    std::string name = "?";
    for (size_t n = 0; n < known.size(); ++n) {
      if (known[n] == one) name = "#" + std::to_string(n + 1);
    }
    out += name + (at + length < count ? "," : "");
  }
  SafeArrayUnaccessData(array);
  return out + "}";
}

// A call of one catalog method with its arguments, made either through the
// method's slot of the function table or by name through the dispatch slots.
class MethodCall {
 public:
  MethodCall(const MethodDescription& method, const std::vector<Input>& inputs)
      : method_(method), arguments_(static_cast<size_t>(method.parameterCount)) {
    size_t next = 0;
    for (int32_t i = 0; i < method.parameterCount; ++i) {
      Argument& argument = arguments_[static_cast<size_t>(i)];
      const Parameter& parameter = method.parameters[i];
      argument.type = parameter.type;
      argument.element = parameter.element;
      if (!isInput(parameter.type)) continue;
      EXPECT_LT(next, inputs.size()) << method.name << ": too few inputs";
      if (next >= inputs.size()) return;
      const Input& input = inputs[next++];
      argument.number = input.number;
      if (parameter.type == ClientType::kString) argument.text = harness::widen(input.text);
      if (parameter.type == ClientType::kInArray && input.array != nullptr) {
        EXPECT_EQ(SafeArrayCopy(input.array, &argument.array), S_OK);
      }
    }
    EXPECT_EQ(next, inputs.size()) << method.name << ": too many inputs";
  }

  // The method's own slot in the function table.
  HRESULT throughSlot(void* self);
  // GetIDsOfNames and Invoke, as a late-bound client calls.
  LateBoundAnswer byName(void* dispatch, LCID lcid) {
    ClientText name(method_.dispatchName);
    DISPID member = DISPID_UNKNOWN;
    HRESULT found = getIDOfName(dispatch, IID_NULL, name.get(), lcid, &member);
    EXPECT_EQ(found, S_OK) << method_.dispatchName;
    EXPECT_EQ(member, method_.interfaceMember) << method_.dispatchName;
    if (FAILED(found)) return {found, ""};

    const bool get = method_.invokeKind == InvokeKind::kPropertyGet;
    const bool put = method_.invokeKind == InvokeKind::kPropertyPut;
    std::vector<VARIANT> reversed;  // Invoke takes the arguments last first
    for (size_t i = arguments_.size(); i-- > (get ? 1u : 0u);) {
      reversed.push_back(arguments_[i].variant());
    }
    DISPID named = DISPID_PROPERTYPUT;
    DISPPARAMS parameters{reversed.empty() ? nullptr : reversed.data(), put ? &named : nullptr,
                          static_cast<UINT>(reversed.size()), put ? 1u : 0u};
    VARIANT result;
    VariantInit(&result);
    EXCEPINFO exception{};
    const WORD flags = get ? DISPATCH_PROPERTYGET : put ? DISPATCH_PROPERTYPUT : DISPATCH_METHOD;
    HRESULT invoked = invoke(dispatch, member, IID_NULL, lcid, flags, &parameters,
                             get ? &result : nullptr, &exception);
    if (get && SUCCEEDED(invoked)) arguments_[0].takeResult(result);
    VariantClear(&result);
    return answerOf(invoked, exception);
  }

  // Every output as the client holds it, "name=value" each; bookmark
  // lists as the known records they name.
  std::string outputs(const KnownBookmarks& known = {}) const {
    std::string out;
    for (int32_t i = 0; i < method_.parameterCount; ++i) {
      const Argument& a = arguments_[static_cast<size_t>(i)];
      if (isInput(a.type)) continue;
      out += std::string(method_.parameters[i].name) + "=";
      switch (a.type) {
        case ClientType::kOutInt32: out += std::to_string(a.number); break;
        case ClientType::kOutString: out += a.text == nullptr ? "none" : "'" + narrow(a.text) + "'"; break;
        case ClientType::kOutBoolean: out += std::to_string(a.flag); break;
        case ClientType::kOutDate: {
          char date[40];
          std::snprintf(date, sizeof date, "%.17g", a.date);
          out += date;
          break;
        }
        case ClientType::kOutObject: out += a.object == nullptr ? "none" : "an object"; break;
        case ClientType::kOutArray:
          out += std::string(method_.parameters[i].name) == "bookmarks" ? bookmarksText(a.array, known)
                                                                         : arrayText(a.array);
          break;
        default: break;
      }
      out += " ";
    }
    return out;
  }

  // No output array was given to the client.
  bool noArrayStored() const {
    for (const Argument& a : arguments_) {
      if (a.type == ClientType::kOutArray && a.array != nullptr) return false;
    }
    return true;
  }

 private:
  const MethodDescription& method_;
  std::vector<Argument> arguments_;
};

// Calls method kNumber's slot with the arguments as its own parameter types.
using SlotCall = HRESULT (*)(void* self, std::vector<Argument>& arguments);

template <size_t kNumber,
          typename = std::make_index_sequence<static_cast<size_t>(
              catalog::kMethods[kNumber]->parameterCount)>>
struct SlotCaller;

template <size_t kNumber, size_t... I>
struct SlotCaller<kNumber, std::index_sequence<I...>> {
  static constexpr const MethodDescription& kMethod = *catalog::kMethods[kNumber];
  using Slot = HRESULT(STDMETHODCALLTYPE*)(
      void*, typename ClientParameterOf<kMethod.parameters[I].type>::type...);

  static HRESULT call(void* self, std::vector<Argument>& arguments) {
    (void)arguments;
    return harness::slotFunction<Slot>(self, clientSlot(kMethod))(
        self, arguments[I].template slotValue<kMethod.parameters[I].type>()...);
  }
};

template <size_t kNumber>
constexpr SlotCall slotCallOf() {
  if constexpr (catalog::kMethods[kNumber]->interfaces == Interfaces::kCreatorOnly) {
    return nullptr;
  } else {
    return &SlotCaller<kNumber>::call;
  }
}

template <size_t... N>
constexpr std::array<SlotCall, sizeof...(N)> slotCalls(std::index_sequence<N...>) {
  return {slotCallOf<N>()...};
}

constexpr std::array<SlotCall, kMethodCount> kSlotCalls =
    slotCalls(std::make_index_sequence<kMethodCount>());

HRESULT MethodCall::throughSlot(void* self) {
  return kSlotCalls[static_cast<size_t>(method_.number)](self, arguments_);
}

// --- The fixture ---

// WORK.PEOPLE opened for update with trimmed texts, and a client holding its
// V1M1 interface. A test may start over with a fresh table and DataSet, so
// that two calls can be compared from the same start.
class LateBoundClientTest : public DataSetFixture {
 protected:
  void SetUp() override {
    DataSetFixture::SetUp();
    ASSERT_TRUE(harness::registerClientTypeLibrary());
    SetErrorInfo(0, nullptr);
    startOver();
  }

  void TearDown() override {
    endClient();
    SetErrorInfo(0, nullptr);
    DataSetFixture::TearDown();
  }

  // A fresh table, DataSet and client.
  void startOver() {
    endClient();
    closeDataSet();
    if (host_.engine().findTable("WORK", "PEOPLE") != nullptr) {
      host_.engine().dropTable("WORK", "PEOPLE");
    }
    harness::OpenSpec spec;
    spec.openMode = kModeUpdate;
    spec.trimCharacterValues = true;
    ASSERT_EQ(openPeople(spec), 0);
    runtime_ = std::make_unique<host::DualRuntimeHost>(host_, 2);
    ASSERT_EQ(runtime_->offerInterface(call(), dataset().reference(), &v1m1_), 0);
    ASSERT_NE(v1m1_, nullptr);
  }

  // The client lets go of its interfaces; nothing of the runtime is left.
  void endClient() {
    for (void* held : {v1m0_, v1m1_}) {
      if (held != nullptr) {
        EXPECT_EQ(harness::clientRelease(held), 0u);
      }
    }
    v1m0_ = v1m1_ = nullptr;
    if (runtime_) {
      EXPECT_EQ(runtime_->interfaces().liveObjects(), 0);
      EXPECT_EQ(runtime_->interfaces().liveManagers(), 0);
      EXPECT_EQ(runtime_->openContexts(), 0);
    }
    runtime_.reset();
  }

  // The table gives its records these bookmarks (records from 1).
 public:
  std::vector<uint8_t> bookmarkOf(int32_t number) {
    return host_.engine().findTable("WORK", "PEOPLE")->bookmark(number);
  }
  // Every record's, and those of the next few the table may get.
  KnownBookmarks knownBookmarks() {
    KnownBookmarks known;
    const int32_t records = host_.engine().findTable("WORK", "PEOPLE")->physicalCount();
    for (int32_t n = 1; n <= records + 3; ++n) known.push_back(bookmarkOf(n));
    return known;
  }

 protected:
  void* v1m0() {
    if (v1m0_ == nullptr) {
      EXPECT_EQ(harness::clientQueryInterface(v1m1_, asGuid(IYO_V1M0_IID), &v1m0_), S_OK);
    }
    return v1m0_;
  }

  std::unique_ptr<host::DualRuntimeHost> runtime_;
  void* v1m1_ = nullptr;
  void* v1m0_ = nullptr;
};

// --- Every method by name against its slot ---
//
// Each call starts from a fresh table and DataSet, so a write made through
// one door does not change what the next door sees; the V1M1 slot is the
// reference, and the methods both versions offer are also called by name on
// V1M0.

// One method called with one set of inputs. The inputs are made anew for
// each call, from the fixture's fresh table.
struct MethodCase {
  const char* label;
  const MethodDescription* method;
  std::function<std::vector<Input>(LateBoundClientTest&)> inputs;
  HRESULT expected;  // what both doors answer
};

// What a client sees after a call: the call's answer and outputs, then the
// DataSet as later slot calls describe it (so that a write's effect counts).
struct Outcome {
  HRESULT result = S_OK;
  std::string description;
  std::string outputs;
  std::string after;
};

const std::vector<MethodCase>& methodCases();

class EveryMethodByNameTest : public LateBoundClientTest,
                        public ::testing::WithParamInterface<size_t> {
 protected:
  // The doors into a method: its slot, or its name on either interface.
  enum class Door { kSlot, kNameOnV1M1, kNameOnV1M0 };

  Outcome run(const MethodCase& c, Door door) {
    startOver();
    Outcome outcome;
    std::vector<Input> inputs = c.inputs(*this);
    {
      MethodCall client(*c.method, inputs);
      if (door != Door::kSlot) {
        void* dispatch = door == Door::kNameOnV1M1 ? v1m1_ : v1m0();
        LateBoundAnswer answer = client.byName(dispatch, kEnglishUs);
        outcome.result = answer.result;
        outcome.description = answer.description;
      } else {
        outcome.result = client.throughSlot(v1m1_);
        if (FAILED(outcome.result)) outcome.description = takeError().description;
      }
      outcome.outputs = client.outputs(knownBookmarks());
    }
    for (Input& input : inputs) SafeArrayDestroy(input.array);
    outcome.after = describeDataSet();
    EXPECT_EQ(runtime_->openContexts(), 0);
    return outcome;
  }

  // The DataSet's label, type, counts, columns and records, by slot.
  std::string describeDataSet() {
    std::string out;
    for (const MethodDescription* read :
         {&catalog::kLabelGet, &catalog::kTypeGet, &catalog::kGetRecordCounts,
          &catalog::kGetColumnDefs}) {
      std::vector<Input> none;
      if (read == &catalog::kGetColumnDefs) none.push_back(noArrayIn());
      MethodCall client(*read, none);
      HRESULT result = client.throughSlot(v1m1_);
      out += std::string(read->name) + ": " + std::to_string(result) + " " +
             client.outputs(knownBookmarks()) + "\n";
    }
    MethodCall records(catalog::kReadRecords,
                       {numberIn(kReadFromFirst | kReadBookmarks | kReadMissingCodes),
                        numberIn(kKeyStored), noArrayIn(), numberIn(10), numberIn(0)});
    HRESULT result = records.throughSlot(v1m1_);
    out += "records: " + std::to_string(result) + " " + records.outputs(knownBookmarks()) + "\n";
    SetErrorInfo(0, nullptr);
    return out;
  }
};

std::vector<Input> noInputs(LateBoundClientTest&) { return {}; }

// Reads through the stored key from the first record, with bookmarks and codes.
std::vector<Input> readTwoFromFirst(LateBoundClientTest&) {
  return {numberIn(kReadFromFirst | kReadBookmarks | kReadMissingCodes), numberIn(kKeyStored),
          noArrayIn(), numberIn(2), numberIn(0)};
}

std::vector<Input> alterAge(LateBoundClientTest&) {
  return {textIn("AGE"), textIn("YEARS"), textIn("Age in years"), textIn("E"), numberIn(10),
          numberIn(2),   textIn("BEST"),  numberIn(12),           numberIn(1)};
}

const std::vector<MethodCase>& methodCases() {
  using Inputs = std::vector<Input>;
  using Test = LateBoundClientTest;
  static const std::vector<MethodCase> cases = {
      {"ContainerGet", &catalog::kContainerGet, noInputs, S_OK},
      {"Close", &catalog::kClose, noInputs, S_OK},
      {"NameGet", &catalog::kNameGet, noInputs, S_OK},
      {"LabelGet", &catalog::kLabelGet, noInputs, S_OK},
      {"LabelSet", &catalog::kLabelSet, [](Test&) { return Inputs{textIn("Pupils \xE9t\xE9")}; },
       S_OK},
      {"TypeGet", &catalog::kTypeGet, noInputs, S_OK},
      {"TypeSet", &catalog::kTypeSet, [](Test&) { return Inputs{textIn("VIEW")}; }, S_OK},
      {"DateCreatedGet", &catalog::kDateCreatedGet, noInputs, S_OK},
      {"DateModifiedGet", &catalog::kDateModifiedGet, noInputs, S_OK},
      {"RecordLengthGet", &catalog::kRecordLengthGet, noInputs, S_OK},
      {"CompressionRoutineGet", &catalog::kCompressionRoutineGet, noInputs, S_OK},
      {"BookmarkLengthGet", &catalog::kBookmarkLengthGet, noInputs, S_OK},
      {"IsIndexedGet", &catalog::kIsIndexedGet, noInputs, S_OK},
      {"IsOffsetAddressableGet", &catalog::kIsOffsetAddressableGet, noInputs, S_OK},
      {"GetRecordCounts", &catalog::kGetRecordCounts, noInputs, S_OK},
      {"LockRecord", &catalog::kLockRecord,
       [](Test& t) {
         return Inputs{numberIn(kReadMissingCodes), numberIn(kKeyStored),
                       arrayIn(byteVector(t.bookmarkOf(2)))};
       },
       S_OK},
      // Names, types, labels, format widths and sortedBy of the twelve arrays.
      {"GetColumnDefs", &catalog::kGetColumnDefs,
       [](Test&) { return Inputs{arrayIn(byteVector({1, 1, 0, 1, 0, 1, 0, 0, 0, 0, 0, 1}))}; },
       S_OK},
      {"ProjectColumns", &catalog::kProjectColumns,
       [](Test&) {
         return Inputs{numberIn(2), arrayIn(shortVector({4, 1})), noArrayIn(), noArrayIn(),
                       noArrayIn(), noArrayIn(), noArrayIn(), noArrayIn()};
       },
       S_OK},
      {"ReadRecords", &catalog::kReadRecords, readTwoFromFirst, S_OK},
      {"AddRecords", &catalog::kAddRecords,
       [](Test&) {
         return Inputs{numberIn(kKeyStored), arrayIn(doubleMatrix(1, 2, {12, 1.52})),
                       arrayIn(byteMatrix(1, 2, {127, 32})),
                       arrayIn(textMatrix(1, 2, {"Quentin", "Narvik"}))};
       },
       S_OK},
      {"UpdateRecords", &catalog::kUpdateRecords,
       [](Test& t) {
         return Inputs{arrayIn(byteVector(t.bookmarkOf(1))), numberIn(kKeyStored),
                       arrayIn(byteMatrix(1, 2, {1, 0})),    arrayIn(doubleMatrix(1, 2, {50, 0})),
                       arrayIn(byteMatrix(1, 2, {127, 127})), arrayIn(byteMatrix(1, 2, {0, 1})),
                       arrayIn(textMatrix(1, 2, {"", "Paris"}))};
       },
       S_OK},
      {"AlterColumnDef", &catalog::kAlterColumnDef, alterAge, S_OK},
      {"DeleteRecords", &catalog::kDeleteRecords,
       [](Test& t) { return Inputs{arrayIn(byteVector(t.bookmarkOf(3)))}; }, S_OK},
      {"ChangeMode", &catalog::kChangeMode, [](Test&) { return Inputs{numberIn(0)}; }, S_OK},
      {"GetRecordCounts_2", &catalog::kGetRecordCounts2, noInputs, S_OK},
      {"ReadRecords_2", &catalog::kReadRecords2, readTwoFromFirst, S_OK},
      {"AlterColumnDef_2", &catalog::kAlterColumnDef2, alterAge, S_OK},
      // Failures travel the same way: an error text, a refused key, a
      // refused mode.
      {"DeleteRecordsOfNoRecord", &catalog::kDeleteRecords,
       [](Test& t) {
         return Inputs{arrayIn(byteVector(std::vector<uint8_t>(t.bookmarkOf(1).size(), 0x7F)))};
       },
       kInvalidBookmarkCode},
      {"ReadRecords_2WithTheReservedKey", &catalog::kReadRecords2,
       [](Test&) {
         return Inputs{numberIn(kReadFromFirst), numberIn(kKeyReserved), noArrayIn(), numberIn(1),
                       numberIn(0)};
       },
       E_INVALIDARG},
      {"ChangeModeToNoMode", &catalog::kChangeMode, [](Test&) { return Inputs{numberIn(2)}; },
       E_INVALIDARG},
  };
  return cases;
}

TEST_P(EveryMethodByNameTest, ByNameGivesWhatTheSlotGives) {
  const MethodCase& c = methodCases()[GetParam()];
  const Outcome slot = run(c, Door::kSlot);
  EXPECT_EQ(slot.result, c.expected) << std::hex << slot.result << " " << slot.description;
  std::vector<Door> doors = {Door::kNameOnV1M1};
  if (c.method->interfaces == Interfaces::kV1M0AndV1M1) doors.push_back(Door::kNameOnV1M0);
  for (Door door : doors) {
    SCOPED_TRACE(door == Door::kNameOnV1M1 ? "by name on V1M1" : "by name on V1M0");
    const Outcome named = run(c, door);
    EXPECT_EQ(named.result, slot.result) << std::hex << named.result << " against " << slot.result;
    EXPECT_EQ(named.description, slot.description);
    EXPECT_EQ(named.outputs, slot.outputs);
    EXPECT_EQ(named.after, slot.after);
  }
}

INSTANTIATE_TEST_SUITE_P(ClientMethods, EveryMethodByNameTest,
                         ::testing::Range<size_t>(0, methodCases().size()),
                         [](const ::testing::TestParamInfo<size_t>& row) {
                           return std::string(methodCases()[row.param].label);
                         });

// The table reaches every client method.
TEST(LateBoundClientCatalogTest, EveryClientMethodHasACase) {
  for (const MethodDescription* method : catalog::kMethods) {
    if (method->interfaces == Interfaces::kCreatorOnly) continue;
    bool found = false;
    for (const MethodCase& c : methodCases()) found = found || c.method == method;
    EXPECT_TRUE(found) << method->name;
  }
}

// --- Type information and its locales ---

struct LocaleCase {
  LCID lcid;
  HRESULT expected;
};
const LocaleCase kLocales[] = {
    {kNeutral, S_OK},
    {kEnglishUs, S_OK},
    {kEnglishUk, S_OK},
    {kGerman, DISP_E_UNKNOWNLCID},
};

TEST_F(LateBoundClientTest, OnlyNeutralAndEnglishLocalesAreServed) {
  for (void* dispatch : {v1m1_, v1m0()}) {
    for (const LocaleCase& c : kLocales) {
      SCOPED_TRACE(testing::Message() << "lcid 0x" << std::hex << c.lcid);
      ITypeInfo* typeInfo = reinterpret_cast<ITypeInfo*>(1);
      EXPECT_EQ(getTypeInfo(dispatch, 0, c.lcid, &typeInfo), c.expected);
      if (c.expected == S_OK) {
        ASSERT_NE(typeInfo, nullptr);
        typeInfo->Release();
      } else {
        EXPECT_EQ(typeInfo, nullptr);
      }

      DISPID member = DISPID_UNKNOWN;
      EXPECT_EQ(getIDOfName(dispatch, IID_NULL, OLESTR("Name"), c.lcid, &member), c.expected);
      if (c.expected == S_OK) {
        EXPECT_EQ(member, catalog::kNameGet.interfaceMember);
      }

      DISPPARAMS none{nullptr, nullptr, 0, 0};
      VARIANT result;
      VariantInit(&result);
      EXPECT_EQ(invoke(dispatch, catalog::kNameGet.interfaceMember, IID_NULL, c.lcid,
                       DISPATCH_PROPERTYGET, &none, &result),
                c.expected);
      if (c.expected == S_OK) {
        ASSERT_EQ(V_VT(&result), VT_BSTR);
        EXPECT_EQ(narrow(V_BSTR(&result)), "PEOPLE");
      }
      VariantClear(&result);
    }
  }
}

TEST_F(LateBoundClientTest, GetTypeInfoRefusesWhatItCannotServe) {
  auto count = harness::slotFunction<GetTypeInfoCountSlot>(v1m1_, 3);
  UINT infos = 0;
  EXPECT_EQ(count(v1m1_, &infos), S_OK);
  EXPECT_EQ(infos, 1u);

  ITypeInfo* typeInfo = reinterpret_cast<ITypeInfo*>(1);
  EXPECT_EQ(getTypeInfo(v1m1_, 1, kEnglishUs, &typeInfo), TYPE_E_ELEMENTNOTFOUND);
  EXPECT_EQ(getTypeInfo(v1m1_, 1, kEnglishUs, nullptr), TYPE_E_ELEMENTNOTFOUND);
  EXPECT_EQ(getTypeInfo(v1m1_, 0, kEnglishUs, nullptr), E_POINTER);
}

TEST_F(LateBoundClientTest, ASecondGetTypeInfoGivesTheSameTypeInformation) {
  ITypeInfo* first = nullptr;
  ITypeInfo* second = nullptr;
  ASSERT_EQ(getTypeInfo(v1m1_, 0, kNeutral, &first), S_OK);
  ASSERT_EQ(getTypeInfo(v1m1_, 0, kEnglishUk, &second), S_OK);
  EXPECT_EQ(first, second);
  ASSERT_NE(first, nullptr);
  // Each answer carried its own reference: the object still holds one after
  // both are given back, so a third still works.
  first->Release();
  second->Release();
  ITypeInfo* third = nullptr;
  ASSERT_EQ(getTypeInfo(v1m1_, 0, kEnglishUs, &third), S_OK);
  EXPECT_EQ(third, first);
  third->Release();
}

TEST_F(LateBoundClientTest, AnInterfaceIdOtherThanNullIsRefused) {
  const GUID& other = asGuid(IYO_V1M1_IID);
  DISPID member = 12345;
  EXPECT_EQ(getIDOfName(v1m1_, other, OLESTR("Name"), kEnglishUs, &member),
            DISP_E_UNKNOWNINTERFACE);
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  VARIANT result;
  VariantInit(&result);
  EXPECT_EQ(invoke(v1m1_, catalog::kNameGet.interfaceMember, other, kEnglishUs,
                   DISPATCH_PROPERTYGET, &none, &result),
            DISP_E_UNKNOWNINTERFACE);
  EXPECT_EQ(V_VT(&result), VT_EMPTY);
  EXPECT_EQ(runtime_->finishedCalls().size(), 0u) << "no method ran";
}

// Each interface knows the names of its own version only.
TEST_F(LateBoundClientTest, TheFirstVersionDoesNotKnowTheSecondVersionsNames) {
  struct Case {
    void* dispatch;
    const OLECHAR* name;
    HRESULT expected;
  };
  const Case cases[] = {
      {v1m1_, OLESTR("ReadRecords_2"), S_OK},
      {v1m1_, OLESTR("readrecords"), S_OK},  // names are matched without case
      {v1m0(), OLESTR("ReadRecords"), S_OK},
      {v1m0(), OLESTR("ReadRecords_2"), DISP_E_UNKNOWNNAME},
      {v1m0(), OLESTR("AlterColumnDef_2"), DISP_E_UNKNOWNNAME},
      {v1m1_, OLESTR("NoSuchMethod"), DISP_E_UNKNOWNNAME},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(latin1(c.name));
    DISPID member = 0;
    EXPECT_EQ(getIDOfName(c.dispatch, IID_NULL, c.name, kEnglishUs, &member), c.expected);
  }
}

// --- Error information ---

// Error information left on the thread by someone else is gone after an
// Invoke, whether or not a method ran.
TEST_F(LateBoundClientTest, InvokeLeavesNoEarlierErrorInformation) {
  struct Case {
    const char* what;
    DISPID member;
    WORD flags;
    bool succeeds;
  };
  const Case cases[] = {
      {"a method that succeeds", catalog::kNameGet.interfaceMember, DISPATCH_PROPERTYGET, true},
      {"a member the type information does not know", kNoSuchMember, DISPATCH_METHOD, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    leaveErrorObject(OLESTR("left by an earlier call"));
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    VARIANT result;
    VariantInit(&result);
    HRESULT hr = invoke(v1m1_, c.member, IID_NULL, kEnglishUs, c.flags, &none, &result);
    EXPECT_EQ(SUCCEEDED(hr), c.succeeds) << std::hex << hr;
    VariantClear(&result);
    TakenError left = takeError();
    EXPECT_EQ(left.answer, S_FALSE) << left.description;
    EXPECT_EQ(left.description, "");
  }
}

// A method's error text, its kind's identifier and the host's source reach
// a late-bound client as the thread's error information (or, from a runtime
// that turns failed methods into exceptions, in its EXCEPINFO).
TEST_F(LateBoundClientTest, AMethodsErrorReachesTheLateBoundClient) {
  const std::vector<uint8_t> noRecord(bookmarkOf(1).size(), 0x7F);
  DISPID member = DISPID_UNKNOWN;
  ASSERT_EQ(getIDOfName(v1m1_, IID_NULL, OLESTR("DeleteRecords"), kEnglishUs, &member), S_OK);

  for (bool withExceptionInfo : {false, true}) {
    SCOPED_TRACE(withExceptionInfo ? "with EXCEPINFO" : "without EXCEPINFO");
    ClientArray bookmarks(byteVector(noRecord));
    SAFEARRAY* bookmarksIn = bookmarks.get();
    LONG status = -7777;
    ClientArray recordStatus;
    VARIANT arguments[] = {arrayReference(recordStatus.out(), VT_I4), int32Reference(&status),
                           arrayReference(&bookmarksIn, VT_UI1)};
    DISPPARAMS parameters{arguments, nullptr, 3, 0};
    EXCEPINFO exception{};
    HRESULT hr = invoke(v1m1_, member, IID_NULL, kEnglishUs, DISPATCH_METHOD, &parameters,
                        nullptr, withExceptionInfo ? &exception : nullptr);
    ASSERT_TRUE(hr == kInvalidBookmarkCode || hr == DISP_E_EXCEPTION) << std::hex << hr;
    EXPECT_EQ(recordStatus.get(), nullptr) << "a failed method gives no output";

    if (hr == DISP_E_EXCEPTION && withExceptionInfo) {
      EXPECT_EQ(exception.scode, kInvalidBookmarkCode);
      EXPECT_EQ(narrow(exception.bstrDescription), kInvalidBookmarkText);
      EXPECT_EQ(narrow(exception.bstrSource), latin1(host::kErrorSource));
      answerOf(hr, exception);  // frees its strings
    } else {
      TakenError error = takeError();
      EXPECT_EQ(error.answer, S_OK);
      EXPECT_EQ(error.description, kInvalidBookmarkText);
      EXPECT_EQ(error.source, latin1(host::kErrorSource));
      EXPECT_TRUE(IsEqualGUID(error.guid, kInvalidBookmarkKind));
    }
    EXPECT_EQ(takeError().answer, S_FALSE) << "the error information was handed out once";
  }
}

// --- A script-like client ---

TEST_F(LateBoundClientTest, AScriptWorksOnADataSetByNamesAlone) {
  ScriptClient script(v1m1_);
  EXPECT_EQ(script.text(OLESTR("Name")), "PEOPLE");
  EXPECT_EQ(script.text(OLESTR("Label")), "People of the town");
  ClientText label("Pupils of the town");
  ASSERT_EQ(script.put(OLESTR("Label"), textValue(label.get())).result, S_OK);
  EXPECT_EQ(script.text(OLESTR("Label")), "Pupils of the town");

  LONG logical = 0, physical = 0;
  ASSERT_EQ(script.call(OLESTR("GetRecordCounts_2"),
                        {int32Reference(&logical), int32Reference(&physical)})
                .result,
            S_OK);
  EXPECT_EQ(logical, 3);
  EXPECT_EQ(physical, 3);

  // A block of records through the stored key: texts NAME, CITY; numbers AGE, HEIGHT.
  auto readAll = [&](ClientArray& texts, ClientArray& numbers, ClientArray& bookmarks) {
    SAFEARRAY* noPosition = nullptr;
    ClientArray codes;
    LONG status = -1;
    return script.call(OLESTR("ReadRecords_2"),
                       {int32Value(kReadFromFirst | kReadBookmarks | kReadMissingCodes),
                        int32Value(kKeyStored), arrayReference(&noPosition, VT_UI1),
                        int32Value(10), int32Value(0), arrayReference(texts.out(), VT_BSTR),
                        arrayReference(numbers.out(), VT_R8),
                        arrayReference(codes.out(), VT_UI1),
                        arrayReference(bookmarks.out(), VT_UI1), int32Reference(&status)});
  };
  {
    ClientArray texts, numbers, bookmarks;
    ASSERT_EQ(readAll(texts, numbers, bookmarks).result, S_OK);
    ASSERT_EQ(texts.extent(1), 3);
    EXPECT_EQ(texts.text(0, 0), "Alice");
    EXPECT_EQ(texts.text(1, 1), "Bergen");
    EXPECT_DOUBLE_EQ(numbers.at<double>(2, 0), 27.0);
  }

  // Add one pupil and keep the bookmark the DataSet gives it.
  ClientArray addNumbers(doubleMatrix(1, 2, {12, 1.52}));
  ClientArray addCodes(byteMatrix(1, 2, {127, 127}));
  ClientArray addTexts(textMatrix(1, 2, {"Quentin", "Narvik"}));
  SAFEARRAY* addNumbersIn = addNumbers.get();
  SAFEARRAY* addCodesIn = addCodes.get();
  SAFEARRAY* addTextsIn = addTexts.get();
  ClientArray added;
  LONG status = -1;
  ASSERT_EQ(script.call(OLESTR("AddRecords"),
                        {int32Value(kKeyStored), arrayReference(&addNumbersIn, VT_R8),
                         arrayReference(&addCodesIn, VT_UI1), arrayReference(&addTextsIn, VT_BSTR),
                         arrayReference(added.out(), VT_UI1), int32Reference(&status)})
                .result,
            S_OK);
  const LONG length = added.extent(1);
  ASSERT_GT(length, 0);

  // Move the pupil to Paris and make them a year older.
  SAFEARRAY* addedIn = added.get();
  ClientArray changedNumbers(byteMatrix(1, 2, {1, 0}));
  ClientArray newNumbers(doubleMatrix(1, 2, {13, 0}));
  ClientArray newCodes(byteMatrix(1, 2, {127, 127}));
  ClientArray changedTexts(byteMatrix(1, 2, {0, 1}));
  ClientArray newTexts(textMatrix(1, 2, {"", "Paris"}));
  SAFEARRAY* changedNumbersIn = changedNumbers.get();
  SAFEARRAY* newNumbersIn = newNumbers.get();
  SAFEARRAY* newCodesIn = newCodes.get();
  SAFEARRAY* changedTextsIn = changedTexts.get();
  SAFEARRAY* newTextsIn = newTexts.get();
  LONG methodStatus = -1;
  ClientArray recordStatus;
  ASSERT_EQ(script.call(OLESTR("UpdateRecords"),
                        {arrayReference(&addedIn, VT_UI1), int32Value(kKeyStored),
                         arrayReference(&changedNumbersIn, VT_UI1),
                         arrayReference(&newNumbersIn, VT_R8), arrayReference(&newCodesIn, VT_UI1),
                         arrayReference(&changedTextsIn, VT_UI1),
                         arrayReference(&newTextsIn, VT_BSTR), int32Reference(&methodStatus),
                         arrayReference(recordStatus.out(), VT_I4)})
                .result,
            S_OK);

  // Read it back by its bookmark.
  {
    ClientArray texts, numbers, codes, bookmarks;
    LONG readStatus = -1;
    ASSERT_EQ(script.call(OLESTR("ReadRecords_2"),
                          {int32Value(0), int32Value(kKeyStored), arrayReference(&addedIn, VT_UI1),
                           int32Value(1), int32Value(0), arrayReference(texts.out(), VT_BSTR),
                           arrayReference(numbers.out(), VT_R8),
                           arrayReference(codes.out(), VT_UI1),
                           arrayReference(bookmarks.out(), VT_UI1), int32Reference(&readStatus)})
                  .result,
              S_OK);
    ASSERT_EQ(texts.extent(1), 1);
    EXPECT_EQ(texts.text(0, 0), "Quentin");
    EXPECT_EQ(texts.text(0, 1), "Paris");
    EXPECT_DOUBLE_EQ(numbers.at<double>(0, 0), 13.0);
    EXPECT_DOUBLE_EQ(numbers.at<double>(0, 1), 1.52);
  }

  // Delete it; the table is as it was, but for the deleted record.
  LONG deleteStatus = -1;
  ClientArray deleteStatuses;
  ASSERT_EQ(script.call(OLESTR("DeleteRecords"),
                        {arrayReference(&addedIn, VT_UI1), int32Reference(&deleteStatus),
                         arrayReference(deleteStatuses.out(), VT_I4)})
                .result,
            S_OK);
  ASSERT_EQ(script.call(OLESTR("GetRecordCounts"),
                        {int32Reference(&logical), int32Reference(&physical)})
                .result,
            S_OK);
  EXPECT_EQ(logical, 3);
  EXPECT_EQ(physical, 4);
  {
    ClientArray texts, numbers, bookmarks;
    ASSERT_EQ(readAll(texts, numbers, bookmarks).result, S_OK);
    EXPECT_EQ(texts.extent(1), 3);
  }

  // A name no DataSet has, and a failing method, answer as they should.
  EXPECT_EQ(script.call(OLESTR("Explode"), {}).result, DISP_E_UNKNOWNNAME);
  LateBoundAnswer again =
      script.call(OLESTR("DeleteRecords"), {arrayReference(&addedIn, VT_UI1),
                                            int32Reference(&deleteStatus),
                                            arrayReference(deleteStatuses.out(), VT_I4)});
  EXPECT_EQ(again.result, kInvalidBookmarkCode);
  EXPECT_EQ(again.description, kInvalidBookmarkText);
}

// --- Out of storage ---

// A late-bound read whose host storage runs out anywhere fails, stores no
// output for the client and leaves no block behind.
TEST_F(LateBoundClientTest, ALateBoundReadOutOfStorageLeavesNothing) {
  std::unique_ptr<MethodCall> client;
  LateBoundAnswer answer{S_OK, ""};
  // A first read makes what the DataSet keeps between reads.
  {
    std::vector<Input> inputs = readTwoFromFirst(*this);
    MethodCall first(catalog::kReadRecords2, inputs);
    ASSERT_EQ(first.byName(v1m1_, kEnglishUs).result, S_OK);
  }
  AllocationSweep sweep;
  sweep.arrange = [&] {
    client = std::make_unique<MethodCall>(catalog::kReadRecords2, readTwoFromFirst(*this));
  };
  sweep.act = [&] { answer = client->byName(v1m1_, kEnglishUs); };
  sweep.check = [&](const AllocationAttempt& attempt) {
    SCOPED_TRACE("allocation " + std::to_string(attempt.failedAllocation));
    EXPECT_TRUE(FAILED(answer.result)) << std::hex << answer.result;
    ASSERT_FALSE(runtime_->finishedCalls().empty());
    if (runtime_->finishedCalls().back().status == static_cast<int32_t>(0x80000803)) {
      EXPECT_EQ(answer.result, E_OUTOFMEMORY);
    }
    EXPECT_TRUE(client->noArrayStored()) << client->outputs();
    EXPECT_EQ(runtime_->openContexts(), 0);
    EXPECT_EQ(host_.liveBlocks(), attempt.liveBlocksBefore) << host_.describeLiveBlocks();
    SetErrorInfo(0, nullptr);
  };
  sweep.dispose = [&] { client.reset(); };
  EXPECT_GT(runAllocationSweep(host_, sweep), 0);
}

}  // namespace
}  // namespace qor::test
