// The type library qoryhr2.tlb as widl compiled it from the catalog's IDL,
// registered and loaded by the system's automation runtime the way a Windows
// host and the module's GetTypeInfo do: every method of both interfaces at its
// function-table slot, with its member id, invoke kind, parameter names and
// automation types.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/automation.h"
// After the system headers: the catalog's records use their names.
#include "1_host/class_ids.h"
#include "4_binding/method_descriptions.h"
#include "tests/support/offered_methods.h"
#include "tests/windows/windows_paths.h"

namespace qor::test {
namespace {

// Relies on Guid and the system's GUID having the same layout; nothing is copied, so the result
// lives as long as the argument.
const GUID& asGuid(const Guid& guid) { return reinterpret_cast<const GUID&>(guid); }

// Keeps the low byte of each character, which is enough for the ASCII identifiers compared here. A
// null BSTR has length 0 and gives an empty string.
std::string narrow(BSTR text) {
  std::string out;
  for (UINT i = 0; i < SysStringLen(text); ++i) out += static_cast<char>(text[i]);
  return out;
}

// The automation type a parameter of this client type has in the library.
std::vector<VARTYPE> expectedType(const Parameter& parameter) {
  auto element = [&]() -> VARTYPE {
    switch (parameter.element) {
      case ArrayElement::kFlag:
      case ArrayElement::kByte: return VT_UI1;
      case ArrayElement::kShort: return VT_I2;
      case ArrayElement::kInt: return VT_I4;
      case ArrayElement::kDouble: return VT_R8;
      case ArrayElement::kText: return VT_BSTR;
      case ArrayElement::kNone: break;
    }
    // Reached for kNone. The IDL writes VARIANT for such an array, so the chains differ and the
    // comparison fails.
    return VT_EMPTY;
  };
  switch (parameter.type) {
    case ClientType::kInt32: return {VT_I4};
    case ClientType::kInt16: return {VT_I2};
    case ClientType::kString: return {VT_BSTR};
    case ClientType::kInArray:
    // An array is passed as a pointer to a SAFEARRAY in both directions: kInArray of kByte gives
    // VT_PTR, VT_SAFEARRAY, VT_UI1, which is the IDL's "SAFEARRAY(unsigned char)*".
    case ClientType::kOutArray: return {VT_PTR, VT_SAFEARRAY, element()};
    case ClientType::kOutInt32: return {VT_PTR, VT_I4};
    case ClientType::kOutString: return {VT_PTR, VT_BSTR};
    case ClientType::kOutBoolean: return {VT_PTR, VT_BOOL};
    case ClientType::kOutDate: return {VT_PTR, VT_DATE};
    // VT_UNKNOWN already stands for an IUnknown pointer, so "IUnknown**" has only one VT_PTR in
    // front.
    case ClientType::kOutObject: return {VT_PTR, VT_UNKNOWN};
    // Other client types give an empty chain, which cannot equal a described type, since typeChain
    // returns at least one entry.
    default: break;
  }
  return {};
}

// The chain of a type description: pointer, array, element.
std::vector<VARTYPE> typeChain(const TYPEDESC& type) {
  std::vector<VARTYPE> chain{type.vt};
  // lptdesc is part of a union and is a valid pointer only for these two kinds; the recursion ends
  // at the first other type. "long*" gives VT_PTR, VT_I4.
  if (type.vt == VT_PTR || type.vt == VT_SAFEARRAY) {
    std::vector<VARTYPE> rest = typeChain(*type.lptdesc);
    chain.insert(chain.end(), rest.begin(), rest.end());
  }
  return chain;
}

INVOKEKIND invokeKindOf(const MethodDescription& method) {
  switch (method.invokeKind) {
    case InvokeKind::kPropertyGet: return INVOKE_PROPERTYGET;
    case InvokeKind::kPropertyPut: return INVOKE_PROPERTYPUT;
    case InvokeKind::kMethod: break;
  }
  return INVOKE_FUNC;
}

class TypeLibraryTest : public ::testing::Test {
 protected:
  // Runs once before the suite's first test; the answer is kept so that SetUp can fail each test
  // if registration did not succeed.
  static void SetUpTestSuite() { registration_ = registerTypeLibrary(); }

  void SetUp() override {
    ASSERT_EQ(registration_, S_OK);
    ASSERT_EQ(LoadRegTypeLib(asGuid(kTypeLibraryId), 1, 1, 0, &library_), S_OK);
  }
  void TearDown() override {
    if (library_ != nullptr) library_->Release();
  }

  // The custom (vtable) side of a dual interface's type information.
  ITypeInfo* customSide(const Guid& iid) {
    // Looking up a dual interface by its id gives the dispatch side, from which the vtable side is
    // reached. The caller must release the result, which is null if a step fails.
    ITypeInfo* dispatchSide = nullptr;
    if (library_->GetTypeInfoOfGuid(asGuid(iid), &dispatchSide) != S_OK) return nullptr;
    HREFTYPE custom = 0;
    ITypeInfo* result = nullptr;
    // Index -1 is the automation convention for asking a dual interface for its other side.
    if (dispatchSide->GetRefTypeOfImplType(static_cast<UINT>(-1), &custom) == S_OK) {
      dispatchSide->GetRefTypeInfo(custom, &result);
    }
    dispatchSide->Release();
    return result;
  }

  static HRESULT registration_;
  ITypeLib* library_ = nullptr;
};

// A failure code until the registration has run, so a missing registration cannot pass for S_OK.
HRESULT TypeLibraryTest::registration_ = E_FAIL;

TEST_F(TypeLibraryTest, LoadsByItsIdAsVersion11ForTheNeutralAndEnglishLocales) {
  TLIBATTR* attributes = nullptr;
  ASSERT_EQ(library_->GetLibAttr(&attributes), S_OK);
  EXPECT_EQ(attributes->wMajorVerNum, 1);
  EXPECT_EQ(attributes->wMinorVerNum, 1);
  EXPECT_TRUE(IsEqualGUID(attributes->guid, asGuid(kTypeLibraryId)));
  // The attribute block belongs to the library and goes back to it after the last read.
  library_->ReleaseTLibAttr(attributes);
  ITypeLib* english = nullptr;
  // Language id 9 is English. The IDL names no locale for the library, so the request has to fall
  // back to the neutral registration.
  ASSERT_EQ(LoadRegTypeLib(asGuid(kTypeLibraryId), 1, 1, 9, &english), S_OK);
  english->Release();
}

TEST_F(TypeLibraryTest, DescribesBothInterfacesAsDual) {
  for (const Guid* iid : {&IYO_V1M0_IID, &IYO_V1M1_IID}) {
    ITypeInfo* info = nullptr;
    ASSERT_EQ(library_->GetTypeInfoOfGuid(asGuid(*iid), &info), S_OK);
    TYPEATTR* attributes = nullptr;
    ASSERT_EQ(info->GetTypeAttr(&attributes), S_OK);
    // The lookup by id answers with the dispatch side; the dual flag tells that a vtable side
    // exists as well.
    EXPECT_EQ(attributes->typekind, TKIND_DISPATCH);
    EXPECT_NE(attributes->wTypeFlags & TYPEFLAG_FDUAL, 0);
    info->ReleaseTypeAttr(attributes);
    info->Release();
  }
}

// Each method at the function-table slot the module's table gives it, after
// IUnknown's three and IDispatch's four.
TEST_F(TypeLibraryTest, PlacesEveryMethodAtItsSlotWithItsMemberIdAndParameters) {
  struct Case {
    const Guid* iid;
    bool withVersion2Methods;
  } cases[] = {{&IYO_V1M0_IID, false}, {&IYO_V1M1_IID, true}};
  for (const Case& c : cases) {
    std::vector<const MethodDescription*> methods = offeredMethods(c.withVersion2Methods);
    ITypeInfo* info = customSide(*c.iid);
    ASSERT_NE(info, nullptr);
    TYPEATTR* attributes = nullptr;
    ASSERT_EQ(info->GetTypeAttr(&attributes), S_OK);
    // Confirms that customSide crossed over, since the table offsets and HRESULT results checked
    // below are those of the vtable side.
    EXPECT_EQ(attributes->typekind, TKIND_INTERFACE);
    ASSERT_EQ(attributes->cFuncs, methods.size());
    // cFuncs counts the interface's own methods, while the table size includes the seven inherited
    // slots: ten methods with 8-byte pointers would give 17 * 8 = 136.
    EXPECT_EQ(attributes->cbSizeVft, (7 + methods.size()) * sizeof(void*));
    info->ReleaseTypeAttr(attributes);
    for (UINT i = 0; i < methods.size(); ++i) {
      const MethodDescription& method = *methods[i];
      SCOPED_TRACE(method.name);
      FUNCDESC* function = nullptr;
      ASSERT_EQ(info->GetFuncDesc(i, &function), S_OK);
      // oVft is a byte offset, not a slot number: slot 9 lies at 72 with 8-byte pointers and at 36
      // with 4-byte ones.
      EXPECT_EQ(function->oVft, clientSlot(method) * static_cast<int>(sizeof(void*)));
      EXPECT_EQ(function->memid, method.interfaceMember);
      EXPECT_EQ(function->invkind, invokeKindOf(method));
      EXPECT_EQ(function->callconv, CC_STDCALL);
      EXPECT_EQ(function->elemdescFunc.tdesc.vt, VT_HRESULT);
      ASSERT_EQ(function->cParams, method.parameterCount);
      // Room for the method's name and up to 15 parameter names; the same 16 is passed to GetNames
      // as its limit.
      BSTR names[16] = {};
      UINT count = 0;
      ASSERT_EQ(info->GetNames(function->memid, names, 16, &count), S_OK);
      // A property's getter and setter share a member id: the names are
      // those of the first, which has the same one parameter name.
      ASSERT_EQ(count, static_cast<UINT>(method.parameterCount + 1));
      EXPECT_EQ(narrow(names[0]), method.dispatchName);
      for (int p = 0; p < method.parameterCount; ++p) {
        const Parameter& parameter = method.parameters[p];
        SCOPED_TRACE(parameter.name);
        // Shifted by one because names[0] is the method itself.
        EXPECT_EQ(narrow(names[p + 1]), parameter.name);
        const ELEMDESC& element = function->lprgelemdescParam[p];
        EXPECT_EQ(typeChain(element.tdesc), expectedType(parameter));
        USHORT flags = element.paramdesc.wParamFlags;
        EXPECT_EQ((flags & PARAMFLAG_FIN) != 0, isInput(parameter.type));
        // Together with the line above, this demands exactly one direction for a parameter; one
        // marked both in and out would fail.
        EXPECT_EQ((flags & PARAMFLAG_FOUT) != 0, !isInput(parameter.type));
        // Only a getter's parameter may be the return value, which is what lets a late-bound call
        // deliver it as its result.
        EXPECT_EQ((flags & PARAMFLAG_FRETVAL) != 0,
                  method.invokeKind == InvokeKind::kPropertyGet);
      }
      // The strings were allocated for the caller, unlike the function description, which is
      // handed back to info.
      for (UINT n = 0; n < count; ++n) SysFreeString(names[n]);
      info->ReleaseFuncDesc(function);
    }
    info->Release();
  }
}

// A late-bound client names a method; the library answers its member id.
TEST_F(TypeLibraryTest, TranslatesEveryLateBoundNameIntoItsMemberId) {
  ITypeInfo* info = nullptr;
  ASSERT_EQ(library_->GetTypeInfoOfGuid(asGuid(IYO_V1M1_IID), &info), S_OK);
  for (const MethodDescription* method : offeredMethods(true)) {
    // A writable, widened copy, because GetIDsOfNames takes non-const wide text.
    std::wstring name(method->dispatchName, method->dispatchName + strlen(method->dispatchName));
    LPOLESTR names[] = {name.data()};
    MEMBERID id = 0;
    // A failed lookup is reported without ending the loop, so the remaining names are still tried.
    EXPECT_EQ(info->GetIDsOfNames(names, 1, &id), S_OK) << method->dispatchName;
    EXPECT_EQ(id, method->interfaceMember) << method->dispatchName;
  }
  std::wstring unknown = L"NoSuchMethod";
  LPOLESTR names[] = {unknown.data()};
  MEMBERID id = 0;
  // The counterpart to the loop: a name outside the library must be refused, so the matches above
  // mean something.
  EXPECT_EQ(info->GetIDsOfNames(names, 1, &id), DISP_E_UNKNOWNNAME);
  info->Release();
}

TEST_F(TypeLibraryTest, TheFirstVersionLacksTheSecondVersionsMethods) {
  ITypeInfo* info = nullptr;
  ASSERT_EQ(library_->GetTypeInfoOfGuid(asGuid(IYO_V1M0_IID), &info), S_OK);
  std::wstring name = L"ReadRecords_2";
  LPOLESTR names[] = {name.data()};
  MEMBERID id = 0;
  // The name resolves in the second interface, as the late-bound call test uses it there, but must
  // be unknown to a client holding the first.
  EXPECT_EQ(info->GetIDsOfNames(names, 1, &id), DISP_E_UNKNOWNNAME);
  info->Release();
}

}  // namespace
}  // namespace qor::test
