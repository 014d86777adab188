/*
 * Answers name lookups and late-bound calls from the method catalog, in place of a compiled type
 * library. TypeLibraryDouble hands out one of its two TypeInfoDouble objects by interface id;
 * GetIDsOfNames on that object turns a name into a member id, and Invoke takes the id back, picks
 * the method by call kind, converts the VARIANTs and calls the instance's function table through
 * kSlotCalls. The objects count their references and record requests, so a caller can check them
 * afterwards; releasing does not destroy them.
 */
#include "harness/type_library_double.h"

#include <array>
#include <cstring>
#include <utility>

#include "1_host/class_ids.h"
#include "1_host/interface_object.h"
#include "4_binding/method_descriptions.h"

namespace qor::harness {

namespace {

Guid fromGuid(REFGUID guid) {
  Guid copy;
  std::memcpy(&copy, &guid, sizeof copy);
  return copy;
}

char lowerAscii(int c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); }

// A UTF-16 name against a catalog name, ignoring ASCII case as type libraries do.
bool sameName(const OLECHAR* name, const char* catalogName) {
  for (; *catalogName != '\0'; ++name, ++catalogName) {
    // Characters above 0x7F are refused before lowerAscii narrows them: U+0161 would be cut to
    // 0x61 and pass for 'a'. A name that ends early fails here on its zero.
    if (*name == 0 || *name > 0x7F || lowerAscii(*name) != lowerAscii(*catalogName)) return false;
  }
  return *name == 0;
}

// One argument on its way from a VARIANT to a slot: the value passed, and
// what the conversion made and must free afterwards.
struct SlotArgument {
  int32_t number = 0;
  // Borrowed from the caller's VARIANT or from coerced, so it is not freed through this field.
  BSTR text = nullptr;
  void* reference = nullptr;
  VARIANT coerced{};         // a converted copy owned by the call
  SAFEARRAY* array = nullptr;  // an array passed by value; its reference goes to the slot
  // A property get's value, which goes to pVarResult rather than to a parameter.
  int32_t outNumber = 0;
  BSTR outText = nullptr;
  VARIANT_BOOL outFlag = VARIANT_FALSE;
  DATE outDate = 0;
  IUnknown* outObject = nullptr;
};

// The client array element types of each element kind.
bool elementFits(ArrayElement element, VARTYPE type) {
  switch (element) {
    case ArrayElement::kFlag: return type == VT_UI1 || type == VT_BOOL;
    case ArrayElement::kByte: return type == VT_UI1;
    case ArrayElement::kShort: return type == VT_I2;
    case ArrayElement::kInt: return type == VT_I4;
    case ArrayElement::kDouble: return type == VT_R8;
    case ArrayElement::kText: return type == VT_BSTR;
    default: return false;
  }
}

// A by-reference variable of exactly this type; its address, or null.
void* referenceOf(const VARIANT* source, VARTYPE type) {
  // The type must match exactly, since the slot writes through the address: a 4-byte result sent
  // to a VT_BYREF | VT_I2 variable would overrun its 2 bytes.
  return V_VT(source) == (VT_BYREF | type) ? source->byref : nullptr;
}

HRESULT coerce(const VARIANT* source, VARTYPE type, SlotArgument& argument) {
  // VariantChangeType frees what its target holds, so the target must start as a valid, empty
  // VARIANT.
  VariantInit(&argument.coerced);
  // Windows' headers declare the source writable; it is only read.
  return VariantChangeType(&argument.coerced, const_cast<VARIANT*>(source), 0, type);
}

// Converts one DISPPARAMS entry into the argument of parameter's client type.
HRESULT convert(const Parameter& parameter, const VARIANT* source, SlotArgument& argument) {
  if (V_VT(source) == (VT_BYREF | VT_VARIANT)) source = source->pvarVal;
  switch (parameter.type) {
    case ClientType::kInt32: {
      HRESULT hr = coerce(source, VT_I4, argument);
      if (SUCCEEDED(hr)) argument.number = V_I4(&argument.coerced);
      return hr;
    }
    case ClientType::kInt16: {
      // Asking for VT_I2 makes an out-of-range number fail here: 70000 gives an overflow error,
      // not a cut-off value.
      HRESULT hr = coerce(source, VT_I2, argument);
      if (SUCCEEDED(hr)) argument.number = V_I2(&argument.coerced);
      return hr;
    }
    case ClientType::kString: {
      if (V_VT(source) == VT_BSTR) {
        // Passed without a copy: the caller keeps ownership and coerced stays empty, so the later
        // clearing leaves this string alone. Another type, such as the number 7, becomes a new
        // BSTR held in coerced.
        argument.text = V_BSTR(source);
        return S_OK;
      }
      HRESULT hr = coerce(source, VT_BSTR, argument);
      if (SUCCEEDED(hr)) argument.text = V_BSTR(&argument.coerced);
      return hr;
    }
    case ClientType::kInArray:
    case ClientType::kOutArray: {
      VARTYPE type = V_VT(source);
      bool byReference = (type & VT_BYREF) != 0;
      // Masking leaves the element type: VT_BYREF | VT_ARRAY | VT_UI1 is 0x6011, and its low
      // twelve bits give 0x11, VT_UI1.
      if ((type & VT_ARRAY) == 0 || !elementFits(parameter.element, type & VT_TYPEMASK)) {
        return DISP_E_TYPEMISMATCH;
      }
      if (byReference) {
        argument.reference = source->pparray;
        return S_OK;
      }
      // An output needs the client's variable; an input may come by value.
      if (parameter.type == ClientType::kOutArray) return DISP_E_TYPEMISMATCH;
      // The slot expects a SAFEARRAY**, so the array pointer is put in a field of the argument and
      // that field's address is passed. The array itself is not copied.
      argument.array = V_ARRAY(source);
      argument.reference = &argument.array;
      return S_OK;
    }
    case ClientType::kOutInt32: argument.reference = referenceOf(source, VT_I4); break;
    case ClientType::kOutString: argument.reference = referenceOf(source, VT_BSTR); break;
    case ClientType::kOutBoolean: argument.reference = referenceOf(source, VT_BOOL); break;
    case ClientType::kOutDate: argument.reference = referenceOf(source, VT_DATE); break;
    case ClientType::kOutObject:
      argument.reference = referenceOf(source, VT_UNKNOWN);
      if (argument.reference == nullptr) argument.reference = referenceOf(source, VT_DISPATCH);
      break;
    default: return DISP_E_TYPEMISMATCH;
  }
  return argument.reference != nullptr ? S_OK : DISP_E_TYPEMISMATCH;
}

// Points a property get's value parameter at the argument's own variable.
void prepareValue(ClientType type, SlotArgument& argument) {
  switch (type) {
    case ClientType::kOutInt32: argument.reference = &argument.outNumber; break;
    case ClientType::kOutString: argument.reference = &argument.outText; break;
    case ClientType::kOutBoolean: argument.reference = &argument.outFlag; break;
    case ClientType::kOutDate: argument.reference = &argument.outDate; break;
    case ClientType::kOutObject: argument.reference = &argument.outObject; break;
    default: break;
  }
}

// Hands a property get's value to result, or frees it when there is none.
void deliverValue(ClientType type, SlotArgument& argument, VARIANT* result) {
  // Text and object are the two kinds that own something; both fields start null, so a get that
  // produced neither frees nothing.
  if (result == nullptr) {
    SysFreeString(argument.outText);
    if (argument.outObject != nullptr) argument.outObject->Release();
    return;
  }
  // Initialised rather than cleared: by automation convention the result VARIANT may arrive
  // without defined content, so freeing its old value could free garbage.
  VariantInit(result);
  switch (type) {
    case ClientType::kOutInt32:
      V_VT(result) = VT_I4;
      V_I4(result) = argument.outNumber;
      break;
    case ClientType::kOutString:
      V_VT(result) = VT_BSTR;
      V_BSTR(result) = argument.outText;
      break;
    case ClientType::kOutBoolean:
      V_VT(result) = VT_BOOL;
      V_BOOL(result) = argument.outFlag;
      break;
    case ClientType::kOutDate:
      V_VT(result) = VT_DATE;
      V_DATE(result) = argument.outDate;
      break;
    case ClientType::kOutObject:
      V_VT(result) = VT_UNKNOWN;
      // The slot's reference moves into the result without an AddRef; whoever clears the result
      // releases it.
      V_UNKNOWN(result) = argument.outObject;
      break;
    default: break;
  }
}

template <ClientType kType>
typename ClientParameterOf<kType>::type slotValue(SlotArgument& argument) {
  if constexpr (kType == ClientType::kInt32 || kType == ClientType::kInt16) {
    return argument.number;
  } else if constexpr (kType == ClientType::kString) {
    return argument.text;
  } else {
    return static_cast<typename ClientParameterOf<kType>::type>(argument.reference);
  }
}

using AnySlot = void (*)();
using SlotCall = HRESULT (*)(void* instance, SlotArgument* arguments);

// Calls method kNumber's slot of the instance's function table (its first
// word) with the arguments as the method's own parameter types.
template <size_t kNumber,
          typename = std::make_index_sequence<static_cast<size_t>(
              catalog::kMethods[kNumber]->parameterCount)>>
struct SlotCaller;

template <size_t kNumber, size_t... I>
struct SlotCaller<kNumber, std::index_sequence<I...>> {
  static constexpr const MethodDescription& kMethod = *catalog::kMethods[kNumber];
  // The slot's own type: the interface object first.
  using Slot = HRESULT(STDMETHODCALLTYPE*)(
      InterfaceObject*, typename ClientParameterOf<kMethod.parameters[I].type>::type...);

  static HRESULT call(void* instance, SlotArgument* arguments) {
    (void)arguments;
    const AnySlot* table = *static_cast<const AnySlot* const*>(instance);
    auto slot = reinterpret_cast<Slot>(table[clientSlot(kMethod)]);
    return slot(static_cast<InterfaceObject*>(instance), slotValue<kMethod.parameters[I].type>(arguments[I])...);
  }
};

// Creator-only methods get a null entry, and if constexpr keeps SlotCaller from being instantiated
// for them. Invoke does not reach that entry, since methodFor skips methods that offers refuses.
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
  // Entry N belongs to catalog::kMethods[N], while Invoke indexes by method->number, so the
  // catalog must keep the method with number N at index N.
  return {slotCallOf<N>()...};
}

// The caller of every client method, by method number.
constexpr std::array<SlotCall, kMethodCount> kSlotCalls =
    slotCalls(std::make_index_sequence<kMethodCount>());

constexpr UINT kMostParameters = 16;

}  // namespace

// --- TypeInfoDouble ---

TypeInfoDouble::TypeInfoDouble(const Guid& iid) : iid_(iid) {}

bool TypeInfoDouble::offers(const MethodDescription& method) const {
  if (method.interfaces == Interfaces::kCreatorOnly) return false;
  return method.interfaces == Interfaces::kV1M0AndV1M1 || sameGuid(iid_, IYO_V1M1_IID);
}

HRESULT TypeInfoDouble::QueryInterface(REFIID riid, void** ppvObject) {
  if (ppvObject == nullptr) return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_ITypeInfo) {
    *ppvObject = static_cast<ITypeInfo*>(this);
    AddRef();
    return S_OK;
  }
  *ppvObject = nullptr;
  return E_NOINTERFACE;
}

ULONG TypeInfoDouble::AddRef() {
  ++counts.addRefs;
  return static_cast<ULONG>(++counts.references);
}

// Reaching zero deletes nothing: the object is a member of TypeLibraryDouble and lives as long as
// that does.
ULONG TypeInfoDouble::Release() {
  ++counts.releases;
  return static_cast<ULONG>(--counts.references);
}

HRESULT TypeInfoDouble::GetIDsOfNames(LPOLESTR* rgszNames, UINT cNames, MEMBERID* pMemId) {
  ++nameRequests;
  if (rgszNames == nullptr || pMemId == nullptr || cNames == 0) return E_INVALIDARG;
  for (UINT i = 0; i < cNames; ++i) pMemId[i] = DISPID_UNKNOWN;
  const MethodDescription* member = nullptr;
  for (const MethodDescription* method : catalog::kMethods) {
    if (offers(*method) && sameName(rgszNames[0], method->dispatchName)) {
      member = method;
      break;
    }
  }
  if (member == nullptr) return DISP_E_UNKNOWNNAME;
  pMemId[0] = member->interfaceMember;
  // Names after the member's are its parameters', numbered from 0.
  HRESULT hr = S_OK;
  for (UINT i = 1; i < cNames; ++i) {
    for (int32_t p = 0; p < member->parameterCount; ++p) {
      if (sameName(rgszNames[i], member->parameters[p].name)) pMemId[i] = p;
    }
    if (pMemId[i] == DISPID_UNKNOWN) hr = DISP_E_UNKNOWNNAME;
  }
  return hr;
}

// Methods of different kinds may share one member id, so the flags decide between them. A put flag
// excludes the other kinds; DISPATCH_METHOD alone also finds a property get, so a property can be
// read with call syntax.
const MethodDescription* TypeInfoDouble::methodFor(MEMBERID memid, WORD flags) const {
  const bool put = (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) != 0;
  for (const MethodDescription* method : catalog::kMethods) {
    if (!offers(*method) || method->interfaceMember != memid) continue;
    switch (method->invokeKind) {
      case InvokeKind::kPropertyPut:
        if (put) return method;
        break;
      case InvokeKind::kPropertyGet:
        if (!put && (flags & (DISPATCH_PROPERTYGET | DISPATCH_METHOD)) != 0) return method;
        break;
      case InvokeKind::kMethod:
        if (!put && (flags & DISPATCH_METHOD) != 0) return method;
        break;
    }
  }
  return nullptr;
}

// The slot is reached only after the named arguments, the count and each conversion have passed,
// so a bad argument leaves the instance uncalled. A get's value is delivered after the call, and
// the conversions are freed last.
HRESULT TypeInfoDouble::Invoke(PVOID pvInstance, MEMBERID memid, WORD wFlags,
                               DISPPARAMS* pDispParams, VARIANT* pVarResult,
                               EXCEPINFO* pExcepInfo, UINT* puArgErr) {
  ++invokeRequests;
  {
    // Held for the record alone, so a slot that calls back into Invoke does not deadlock. The
    // stored pointers belong to the caller and may dangle after the call.
    std::lock_guard<std::mutex> hold(invokeMutex);
    lastInvoke = {pvInstance, memid, wFlags, pDispParams, pVarResult, pExcepInfo, puArgErr};
  }
  if (pvInstance == nullptr || pDispParams == nullptr) return E_INVALIDARG;
  const MethodDescription* method = methodFor(memid, wFlags);
  if (method == nullptr) return DISP_E_MEMBERNOTFOUND;
  const bool get = method->invokeKind == InvokeKind::kPropertyGet;
  if (method->invokeKind == InvokeKind::kPropertyPut) {
    // By automation convention the new value of a put is the one named argument, at rgvarg[0]; the
    // reversed order below makes it the last parameter.
    if (pDispParams->cNamedArgs != 1 || pDispParams->rgdispidNamedArgs == nullptr ||
        pDispParams->rgdispidNamedArgs[0] != DISPID_PROPERTYPUT) {
      return DISP_E_PARAMNOTFOUND;
    }
  } else if (pDispParams->cNamedArgs != 0) {
    return DISP_E_NONAMEDARGS;
  }
  const UINT count = static_cast<UINT>(method->parameterCount) - (get ? 1 : 0);
  if (pDispParams->cArgs != count || count > kMostParameters) return DISP_E_BADPARAMCOUNT;

  SlotArgument arguments[kMostParameters];
  auto clear = [&] {
    // Arguments not converted yet hold VT_EMPTY, for which VariantClear frees nothing, so the
    // whole array can be cleared at any point.
    for (SlotArgument& argument : arguments) VariantClear(&argument.coerced);
  };
  for (UINT i = 0; i < count; ++i) {
    // rgvarg holds the arguments last first.
    const UINT position = count - 1 - i;
    // With count 3, parameter 0 comes from rgvarg[2] and parameter 2 from rgvarg[0].
    HRESULT hr = convert(method->parameters[i], &pDispParams->rgvarg[position], arguments[i]);
    if (FAILED(hr)) {
      if (puArgErr != nullptr) *puArgErr = position;
      clear();
      return hr;
    }
  }
  // A property get must have its value as its sole parameter: count is then 0, the loop converted
  // nothing, and arguments[0] is free for the value.
  if (get) prepareValue(method->parameters[0].type, arguments[0]);
  HRESULT hr = kSlotCalls[static_cast<size_t>(method->number)](pvInstance, arguments);
  // After a failed slot the null result makes deliverValue free what was produced and leave
  // pVarResult untouched.
  if (get) deliverValue(method->parameters[0].type, arguments[0], SUCCEEDED(hr) ? pVarResult : nullptr);
  // Waits until the slot has returned, as text arguments may point into coerced.
  clear();
  return hr;
}

// --- TypeLibraryDouble ---

TypeLibraryDouble::TypeLibraryDouble() : v1m0_(IYO_V1M0_IID), v1m1_(IYO_V1M1_IID) {}

void TypeLibraryDouble::omit(const Guid& iid, HRESULT missing) {
  // Guards the list against a lookup on another thread. For an interface omitted twice, the
  // earlier answer wins.
  std::lock_guard<std::mutex> hold(mutex_);
  omitted_.push_back({iid, missing});
}

std::vector<Guid> TypeLibraryDouble::lookups() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return lookups_;
}

bool TypeLibraryDouble::allReleased() const {
  return counts.references == 0 && v1m0_.counts.references == 0 && v1m1_.counts.references == 0;
}

HRESULT TypeLibraryDouble::QueryInterface(REFIID riid, void** ppvObject) {
  if (ppvObject == nullptr) return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_ITypeLib) {
    *ppvObject = static_cast<ITypeLib*>(this);
    AddRef();
    return S_OK;
  }
  *ppvObject = nullptr;
  return E_NOINTERFACE;
}

ULONG TypeLibraryDouble::AddRef() {
  ++counts.addRefs;
  return static_cast<ULONG>(++counts.references);
}

ULONG TypeLibraryDouble::Release() {
  ++counts.releases;
  return static_cast<ULONG>(--counts.references);
}

HRESULT TypeLibraryDouble::GetTypeInfoOfGuid(REFGUID guid, ITypeInfo** ppTinfo) {
  const Guid iid = fromGuid(guid);
  {
    std::lock_guard<std::mutex> hold(mutex_);
    // Recorded before any check, so refused lookups and those with a null ppTinfo are listed too.
    lookups_.push_back(iid);
    if (ppTinfo == nullptr) return E_INVALIDARG;
    *ppTinfo = nullptr;
    // Omissions come before the two known interfaces, so an omitted one fails although its type
    // information exists.
    for (const Omission& omission : omitted_) {
      if (sameGuid(omission.iid, iid)) return omission.answer;
    }
  }
  TypeInfoDouble* found = sameGuid(iid, v1m0_.iid())   ? &v1m0_
                          : sameGuid(iid, v1m1_.iid()) ? &v1m1_
                                                       : nullptr;
  if (found == nullptr) return TYPE_E_ELEMENTNOTFOUND;
  found->AddRef();
  *ppTinfo = found;
  return S_OK;
}

#if !defined(_WIN32)
// --- TypeLibraryRegistration ---

namespace {

const GUID& asGuid(const Guid& guid) { return reinterpret_cast<const GUID&>(guid); }

}  // namespace

TypeLibraryRegistration::TypeLibraryRegistration(ITypeLib& library, LCID lcid)
    : lcid_(lcid),
      result_(qorRegisterTypeLib(asGuid(kTypeLibraryId), kTypeLibraryMajorVersion,
                                 kTypeLibraryMinorVersion, lcid, &library)) {}

TypeLibraryRegistration::~TypeLibraryRegistration() {
  // A registration that failed is not undone, because an entry under the same id may belong to
  // someone else.
  if (SUCCEEDED(result_)) {
    qorUnregisterTypeLib(asGuid(kTypeLibraryId), kTypeLibraryMajorVersion,
                         kTypeLibraryMinorVersion, lcid_);
  }
}
#endif

}  // namespace qor::harness
