// wine's oleaut32 running late-bound calls with the registered type library
// against an object whose function table has the V1M1 table's shape: the
// runtime's ITypeInfo::Invoke reaches the slot the catalog gives the method,
// with the client types of its parameters (SAFEARRAY references, BSTR, long,
// short) and takes property values back through the retval parameter.
#include <gtest/gtest.h>

#include <string>

#include "platform/automation.h"
// After the system headers: the catalog's records use their names.
#include "1_host/class_ids.h"
#include "4_binding/method_descriptions.h"
#include "tests/windows/windows_paths.h"

namespace qor::test {
namespace {

// Reads the catalog's record in place as the system's GUID, which relies on both having the same
// layout: one 32-bit field, two 16-bit fields and eight bytes.
const GUID& asGuid(const Guid& guid) { return reinterpret_cast<const GUID&>(guid); }

// Slots 0 to 33; the last one is given to alterColumnDef2 in SetUp.
constexpr int kSlotCount = 34;

// What the recorder's slots were given.
struct Received {
  // Stays -1 until one of the functions below has been called.
  int slot = -1;
  LONG flags = 0, bindKey = 0, rows = 0, offset = 0;
  SAFEARRAY** positionBookmark = nullptr;
  SAFEARRAY** characterValues = nullptr;
  LONG* status = nullptr;
  std::wstring text;
  int formatWidth = 0;
};

struct Recorder {
  // Must remain the first member: a COM call reads the function table pointer at the object's own
  // address, and receivedOf casts that same address back to a Recorder.
  const void* const* functionTable;
  Received received;
};

Received* receivedOf(void* self) { return &static_cast<Recorder*>(self)->received; }

// Keeps the array arguments as addresses, so the test can compare them with its own variables, and
// answers through two of the references: 77 as status and a two-element text array. The parameter
// list and calling convention have to agree with the type library's description, from which the
// runtime builds the call.
HRESULT STDMETHODCALLTYPE readRecords(void* self, LONG flags, LONG bindKey, SAFEARRAY** position,
                                      LONG rows, LONG offset, SAFEARRAY** characters,
                                      SAFEARRAY**, SAFEARRAY**, SAFEARRAY**, LONG* status) {
  Received* r = receivedOf(self);
  *r = {};
  r->slot = 32;
  r->flags = flags, r->bindKey = bindKey, r->rows = rows, r->offset = offset;
  r->positionBookmark = position, r->characterValues = characters, r->status = status;
  *status = 77;
  // Two elements, lower bound 0.
  SAFEARRAYBOUND bound{2, 0};
  *characters = SafeArrayCreate(VT_BSTR, 1, &bound);
  return S_OK;
}

// The text is allocated for the caller, which has to free it; here it ends up in the result
// variant that the test clears.
HRESULT STDMETHODCALLTYPE nameGet(void* self, BSTR* value) {
  receivedOf(self)->slot = 9;
  *value = SysAllocString(L"CLASS");
  return S_OK;
}

HRESULT STDMETHODCALLTYPE labelSet(void* self, BSTR value) {
  Received* r = receivedOf(self);
  r->slot = 11;
  // Copied, because the BSTR still belongs to the caller and is freed after the call.
  r->text = value;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE alterColumnDef2(void* self, BSTR name, BSTR, BSTR, BSTR, SHORT width,
                                          SHORT, BSTR, SHORT, SHORT) {
  Received* r = receivedOf(self);
  r->slot = 33;
  r->text = name;
  r->formatWidth = width;
  return S_OK;
}

// Fills the slots a test does not expect to reach. 99 lies outside the 34-slot table, so it cannot
// be taken for a real slot number.
HRESULT STDMETHODCALLTYPE unexpected(void* self) {
  receivedOf(self)->slot = 99;
  return E_UNEXPECTED;
}

class LateBoundCallsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Registration comes first, because LoadRegTypeLib finds the library through the registry.
    ASSERT_EQ(registerTypeLibrary(), S_OK);
    ITypeLib* library = nullptr;
    ASSERT_EQ(LoadRegTypeLib(asGuid(kTypeLibraryId), 1, 1, 0, &library), S_OK);
    ASSERT_EQ(library->GetTypeInfoOfGuid(asGuid(IYO_V1M1_IID), &info_), S_OK);
    // info_ holds its own reference and remains usable after this release.
    library->Release();
    // The whole table is filled before the four real functions go in; the other order would
    // overwrite them.
    for (auto& slot : table_) slot = reinterpret_cast<const void*>(&unexpected);
    table_[9] = reinterpret_cast<const void*>(&nameGet);
    table_[11] = reinterpret_cast<const void*>(&labelSet);
    table_[32] = reinterpret_cast<const void*>(&readRecords);
    table_[33] = reinterpret_cast<const void*>(&alterColumnDef2);
    recorder_.functionTable = table_;
  }
  void TearDown() override {
    // TearDown also runs when an assertion ends SetUp early, and info_ is then still null.
    if (info_ != nullptr) info_->Release();
  }

  MEMBERID idOf(const wchar_t* name) {
    // GetIDsOfNames takes pointers to writable text, hence the local copy. For an unknown name the
    // check fails and DISPID_UNKNOWN is returned.
    std::wstring text = name;
    LPOLESTR names[] = {text.data()};
    MEMBERID id = DISPID_UNKNOWN;
    EXPECT_EQ(info_->GetIDsOfNames(names, 1, &id), S_OK);
    return id;
  }

  HRESULT invoke(const wchar_t* name, WORD flags, VARIANT* arguments, UINT count,
                 VARIANT* result) {
    DISPPARAMS parameters{arguments, nullptr, count, 0};
    DISPID named = DISPID_PROPERTYPUT;
    // Automation requires the new value of a property put to be passed as a named argument with
    // the id DISPID_PROPERTYPUT; other calls here have no named arguments.
    if (flags == DISPATCH_PROPERTYPUT) parameters.rgdispidNamedArgs = &named, parameters.cNamedArgs = 1;
    UINT argumentError = 0;
    // The recorder stands in as the object: the runtime takes the slot's function from its table
    // and passes its address as self.
    return info_->Invoke(&recorder_, idOf(name), flags, &parameters, result, nullptr,
                         &argumentError);
  }

  ITypeInfo* info_ = nullptr;
  const void* table_[kSlotCount];
  Recorder recorder_{};
};

TEST_F(LateBoundCallsTest, ReadRecords2ReachesItsSlotWithArrayReferencesAndOutputs) {
  SAFEARRAYBOUND bound{4, 0};
  SAFEARRAY* position = SafeArrayCreate(VT_UI1, 1, &bound);
  SAFEARRAY* characters = nullptr;
  SAFEARRAY* numbers = nullptr;
  SAFEARRAY* missing = nullptr;
  SAFEARRAY* bookmarks = nullptr;
  LONG status = 0;
  // Arguments last to first, as DISPPARAMS holds them.
  VARIANT arguments[10];
  for (VARIANT& v : arguments) VariantInit(&v);
  auto arrayReference = [](VARIANT& v, VARTYPE element, SAFEARRAY** array) {
    // By reference, the variant holds the address of the array pointer, so the called function can
    // put a new array there.
    V_VT(&v) = VT_BYREF | VT_ARRAY | element;
    V_ARRAYREF(&v) = array;
  };
  V_VT(&arguments[0]) = VT_BYREF | VT_I4, V_I4REF(&arguments[0]) = &status;
  arrayReference(arguments[1], VT_UI1, &bookmarks);
  arrayReference(arguments[2], VT_UI1, &missing);
  arrayReference(arguments[3], VT_R8, &numbers);
  arrayReference(arguments[4], VT_BSTR, &characters);
  // With ten arguments, parameter k counted from 0 lies at index 9 - k: offset is parameter 4 and
  // so goes to index 5, flags to 9 and status to 0.
  V_VT(&arguments[5]) = VT_I4, V_I4(&arguments[5]) = 3;
  V_VT(&arguments[6]) = VT_I4, V_I4(&arguments[6]) = 20;
  arrayReference(arguments[7], VT_UI1, &position);
  V_VT(&arguments[8]) = VT_I4, V_I4(&arguments[8]) = 5;
  V_VT(&arguments[9]) = VT_I4, V_I4(&arguments[9]) = 1;

  ASSERT_EQ(invoke(L"ReadRecords_2", DISPATCH_METHOD, arguments, 10, nullptr), S_OK);
  const Received& r = recorder_.received;
  EXPECT_EQ(r.slot, 32);
  EXPECT_EQ(r.flags, 1);
  EXPECT_EQ(r.bindKey, 5);
  EXPECT_EQ(r.rows, 20);
  EXPECT_EQ(r.offset, 3);
  // The same address, not merely an equal array, shows that the reference was passed through.
  EXPECT_EQ(r.positionBookmark, &position);
  EXPECT_EQ(status, 77);
  ASSERT_NE(characters, nullptr);
  EXPECT_EQ(characters->rgsabound[0].cElements, 2u);
  // The array made by readRecords belongs to the test now. numbers, missing and bookmarks were
  // left null and need no release.
  SafeArrayDestroy(characters);
  SafeArrayDestroy(position);
}

TEST_F(LateBoundCallsTest, APropertyValueComesBackAsTheResult) {
  VARIANT result;
  VariantInit(&result);
  ASSERT_EQ(invoke(L"Name", DISPATCH_PROPERTYGET, nullptr, 0, &result), S_OK);
  EXPECT_EQ(recorder_.received.slot, 9);
  // Checked before V_BSTR reads the variant as text.
  ASSERT_EQ(V_VT(&result), VT_BSTR);
  EXPECT_EQ(std::wstring(V_BSTR(&result)), L"CLASS");
  VariantClear(&result);
}

TEST_F(LateBoundCallsTest, APropertyPutReachesTheSetterSlot) {
  VARIANT value;
  V_VT(&value) = VT_BSTR;
  V_BSTR(&value) = SysAllocString(L"new label");
  ASSERT_EQ(invoke(L"Label", DISPATCH_PROPERTYPUT, &value, 1, nullptr), S_OK);
  EXPECT_EQ(recorder_.received.slot, 11);
  EXPECT_EQ(recorder_.received.text, L"new label");
  VariantClear(&value);
}

// Texts and shorts, converted by the runtime from what a script passes.
TEST_F(LateBoundCallsTest, AlterColumnDef2TakesTextsAndShortsFromAnyNumber) {
  VARIANT arguments[9];
  for (VARIANT& v : arguments) VariantInit(&v);
  // With nine arguments, parameter k lies at index 8 - k, so the column name is at 8 and
  // formatWidth, parameter 4, at 4.
  for (int i : {2, 5, 6, 7, 8}) {
    V_VT(&arguments[i]) = VT_BSTR;
    V_BSTR(&arguments[i]) = SysAllocString(i == 8 ? L"AGE" : L"");
  }
  for (int i : {0, 1, 3, 4}) V_VT(&arguments[i]) = VT_I4, V_I4(&arguments[i]) = 0;
  // Replaces the integer set by the loop, so the runtime has to turn the double 12.0 into the
  // SHORT 12 while the other numbers are narrowed from VT_I4.
  V_VT(&arguments[4]) = VT_R8, V_R8(&arguments[4]) = 12.0;  // formatWidth
  ASSERT_EQ(invoke(L"AlterColumnDef_2", DISPATCH_METHOD, arguments, 9, nullptr), S_OK);
  EXPECT_EQ(recorder_.received.slot, 33);
  EXPECT_EQ(recorder_.received.text, L"AGE");
  EXPECT_EQ(recorder_.received.formatWidth, 12);
  // Frees the five texts; the numeric variants own nothing.
  for (VARIANT& v : arguments) VariantClear(&v);
}

}  // namespace
}  // namespace qor::test
