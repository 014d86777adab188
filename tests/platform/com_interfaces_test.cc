// The COM interface declarations (platform/com_interfaces.h): every method
// sits in Windows' vtable slot, and calls through the tables follow COM's
// convention, the object first, stdcall on 32-bit x86, in both directions
// (C++ calling a C-style table, C-style callers calling C++ objects).
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/automation.h"

namespace {

// Calls vtable slot `slot` of object the way a C client does, with the
// signature Windows gives that method (the object first).
template <typename R, typename... A>
R callSlot(void* object, size_t slot, A... args) {
  using Function = R(WINAPI*)(void*, A...);
  // A COM object starts with the pointer to its method table, so the first read gives the table
  // and the index gives the method.
  void* const* table = *static_cast<void* const* const*>(object);
  // The function type is built from A, so the arguments must have the exact types of Windows'
  // signature. Going by index rather than by method name is what shows a method that sits in the
  // wrong slot.
  return reinterpret_cast<Function>(table[slot])(object, args...);
}

#if defined(__i386__)
// Pushes count 32-bit words (words[0] last, so it is the first argument),
// calls function with ecx holding garbage, and reports in *popped how many
// bytes of arguments the callee removed from the stack.
extern "C" uint32_t qorTestCallWords(const void* function, const uint32_t* words, uint32_t count,
                                     uint32_t* popped);
// The start of the pushes is chosen so that esp is a multiple of 16 at the call: with 3 words and
// esp at 0x100, 0x100 - 12 = 0xF4 is rounded down to 0xF0, 12 is added back, and three pushes end
// at 0xF0. ebx keeps esp from just before the call, because the callee must preserve it; esp minus
// ebx afterwards is what the callee removed, 0 if it left the arguments. The last leal takes esp
// from ebp, so the stack is right in both cases. eax is not touched after the call and carries the
// callee's answer back.
asm(R"(
  .pushsection .text
  .p2align 4
  .globl qorTestCallWords
  .type qorTestCallWords, @function
qorTestCallWords:
  pushl %ebp
  movl %esp, %ebp
  pushl %ebx
  pushl %esi
  pushl %edi
  movl 12(%ebp), %esi
  movl 16(%ebp), %ecx
  leal 0(,%ecx,4), %edx
  movl %esp, %edi
  subl %edx, %edi
  andl $-16, %edi
  addl %edx, %edi
  movl %edi, %esp
1:
  testl %ecx, %ecx
  jz 2f
  decl %ecx
  pushl (%esi,%ecx,4)
  jmp 1b
2:
  movl %esp, %ebx
  movl 8(%ebp), %eax
  movl $0x0BADC0DE, %ecx
  call *%eax
  movl %esp, %ecx
  subl %ebx, %ecx
  movl 20(%ebp), %edx
  movl %ecx, (%edx)
  leal -12(%ebp), %esp
  popl %edi
  popl %esi
  popl %ebx
  popl %ebp
  ret
  .size qorTestCallWords, .-qorTestCallWords
  .popsection
)");
#endif

// Every method of a probe answers (or, returning nothing, records) its
// Windows slot number.
#define QOR_PROBE_UNKNOWN                                                               \
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return 0; }      \
  ULONG STDMETHODCALLTYPE AddRef() override { return 1; }                               \
  ULONG STDMETHODCALLTYPE Release() override { return 2; }                              \
  int voidSlot = -1;

// The three IUnknown methods hold slots 0 to 2, so IDispatch's own begin at 3. The position in the
// table comes from the interface declaration, not from the order here, and override stops the
// build when a signature differs from that declaration.
struct DispatchProbe final : IDispatch {
  QOR_PROBE_UNKNOWN
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT*) override { return 3; }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return 4; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return 5; }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                                   UINT*) override {
    return 6;
  }
};

// ITypeInfo's own methods fill slots 3 to 21. The last three return nothing and leave their number
// in voidSlot.
struct TypeInfoProbe final : ITypeInfo {
  QOR_PROBE_UNKNOWN
  HRESULT STDMETHODCALLTYPE GetTypeAttr(TYPEATTR**) override { return 3; }
  HRESULT STDMETHODCALLTYPE GetTypeComp(ITypeComp**) override { return 4; }
  HRESULT STDMETHODCALLTYPE GetFuncDesc(UINT, FUNCDESC**) override { return 5; }
  HRESULT STDMETHODCALLTYPE GetVarDesc(UINT, VARDESC**) override { return 6; }
  HRESULT STDMETHODCALLTYPE GetNames(MEMBERID, BSTR*, UINT, UINT*) override { return 7; }
  HRESULT STDMETHODCALLTYPE GetRefTypeOfImplType(UINT, HREFTYPE*) override { return 8; }
  HRESULT STDMETHODCALLTYPE GetImplTypeFlags(UINT, INT*) override { return 9; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(LPOLESTR*, UINT, MEMBERID*) override { return 10; }
  HRESULT STDMETHODCALLTYPE Invoke(PVOID, MEMBERID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    return 11;
  }
  HRESULT STDMETHODCALLTYPE GetDocumentation(MEMBERID, BSTR*, BSTR*, DWORD*, BSTR*) override { return 12; }
  HRESULT STDMETHODCALLTYPE GetDllEntry(MEMBERID, INVOKEKIND, BSTR*, BSTR*, WORD*) override { return 13; }
  HRESULT STDMETHODCALLTYPE GetRefTypeInfo(HREFTYPE, ITypeInfo**) override { return 14; }
  HRESULT STDMETHODCALLTYPE AddressOfMember(MEMBERID, INVOKEKIND, PVOID*) override { return 15; }
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown*, REFIID, PVOID*) override { return 16; }
  HRESULT STDMETHODCALLTYPE GetMops(MEMBERID, BSTR*) override { return 17; }
  HRESULT STDMETHODCALLTYPE GetContainingTypeLib(ITypeLib**, UINT*) override { return 18; }
  void STDMETHODCALLTYPE ReleaseTypeAttr(TYPEATTR*) override { voidSlot = 19; }
  void STDMETHODCALLTYPE ReleaseFuncDesc(FUNCDESC*) override { voidSlot = 20; }
  void STDMETHODCALLTYPE ReleaseVarDesc(VARDESC*) override { voidSlot = 21; }
};

// GetTypeInfoCount returns a plain UINT, not an HRESULT, and takes no parameters. ReleaseTLibAttr
// is the one method here that records its slot instead of returning it.
struct TypeLibProbe final : ITypeLib {
  QOR_PROBE_UNKNOWN
  UINT STDMETHODCALLTYPE GetTypeInfoCount() override { return 3; }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, ITypeInfo**) override { return 4; }
  HRESULT STDMETHODCALLTYPE GetTypeInfoType(UINT, TYPEKIND*) override { return 5; }
  HRESULT STDMETHODCALLTYPE GetTypeInfoOfGuid(REFGUID, ITypeInfo**) override { return 6; }
  HRESULT STDMETHODCALLTYPE GetLibAttr(TLIBATTR**) override { return 7; }
  HRESULT STDMETHODCALLTYPE GetTypeComp(ITypeComp**) override { return 8; }
  HRESULT STDMETHODCALLTYPE GetDocumentation(INT, BSTR*, BSTR*, DWORD*, BSTR*) override { return 9; }
  HRESULT STDMETHODCALLTYPE IsName(LPOLESTR, ULONG, BOOL*) override { return 10; }
  HRESULT STDMETHODCALLTYPE FindName(LPOLESTR, ULONG, ITypeInfo**, MEMBERID*, USHORT*) override { return 11; }
  void STDMETHODCALLTYPE ReleaseTLibAttr(TLIBATTR*) override { voidSlot = 12; }
};

// GetSource, GetDescription and GetHelpFile share one signature, so the compiler would accept them
// in any order; the answers 4, 5 and 6 tell them apart.
struct ErrorInfoProbe final : IErrorInfo {
  QOR_PROBE_UNKNOWN
  HRESULT STDMETHODCALLTYPE GetGUID(GUID*) override { return 3; }
  HRESULT STDMETHODCALLTYPE GetSource(BSTR*) override { return 4; }
  HRESULT STDMETHODCALLTYPE GetDescription(BSTR*) override { return 5; }
  HRESULT STDMETHODCALLTYPE GetHelpFile(BSTR*) override { return 6; }
  HRESULT STDMETHODCALLTYPE GetHelpContext(DWORD*) override { return 7; }
};

// The setters stand in the same slots as the matching getters of IErrorInfo, but take their values
// directly instead of a place to store them.
struct CreateErrorInfoProbe final : ICreateErrorInfo {
  QOR_PROBE_UNKNOWN
  HRESULT STDMETHODCALLTYPE SetGUID(REFGUID) override { return 3; }
  HRESULT STDMETHODCALLTYPE SetSource(LPOLESTR) override { return 4; }
  HRESULT STDMETHODCALLTYPE SetDescription(LPOLESTR) override { return 5; }
  HRESULT STDMETHODCALLTYPE SetHelpFile(LPOLESTR) override { return 6; }
  HRESULT STDMETHODCALLTYPE SetHelpContext(DWORD) override { return 7; }
};

// One method after IUnknown's three makes a table of four slots.
struct SupportErrorInfoProbe final : ISupportErrorInfo {
  QOR_PROBE_UNKNOWN
  HRESULT STDMETHODCALLTYPE InterfaceSupportsErrorInfo(REFIID) override { return 3; }
};

// One slot: how many parameters Windows gives its method (after the object),
// and a call with exactly Windows' signature that answers the slot the probe saw.
struct Slot {
  int number;
  // The object is not counted, so the 32-bit check adds one. Each parameter listed in these tests
  // takes one 32-bit word on the stack there, a WORD included.
  uint32_t parameters;
  std::function<LONG(void* probe, int* voidSlot)> call;
};

// A{}... passes zero or null for each argument, and the probes read none of them. Reference
// parameters are listed as pointers, REFIID as const IID*, because a reference travels as an
// address. number is captured by value, since the Slot is used after this function has returned.
template <typename R, typename... A>
Slot slot(int number) {
  return {number, sizeof...(A), [number](void* probe, int* voidSlot) -> LONG {
            // A void method gives no result to convert, so its answer is read from the field the
            // probe wrote during the call.
            if constexpr (std::is_void_v<R>) {
              callSlot<void>(probe, number, A{}...);
              return *voidSlot;
            } else {
              return static_cast<LONG>(callSlot<R>(probe, number, A{}...));
            }
          }};
}

// These match the methods that QOR_PROBE_UNKNOWN puts into each probe. checkSlots adds them, so
// the tests list only an interface's own methods.
std::vector<Slot> unknownSlots() {
  return {slot<HRESULT, const IID*, void**>(0), slot<ULONG>(1), slot<ULONG>(2)};
}

// tableSize includes IUnknown's slots, so an entry forgotten in a test's list stops the check
// before any call. On 32-bit x86 the raw calls come first and use ASSERT: a method that cleans the
// stack wrongly ends the check before the typed calls, which rely on that cleaning.
template <typename Probe>
void checkSlots(Probe& probe, std::vector<Slot> slots, size_t tableSize) {
  std::vector<Slot> all = unknownSlots();
  all.insert(all.end(), slots.begin(), slots.end());
  ASSERT_EQ(all.size(), tableSize);
#if defined(__i386__)
  // Stdcall: the callee removes the object and every 32-bit argument.
  void* const* table = *reinterpret_cast<void* const* const*>(&probe);
  for (const Slot& s : all) {
    // words[0] is the object, the rest stay zero. The longest list, IDispatch::Invoke, has 8
    // parameters, so 9 of the 12 words are used.
    uint32_t words[12] = {static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&probe))};
    uint32_t popped = 0;
    probe.voidSlot = -1;
    uint32_t answer = qorTestCallWords(table[s.number], words, 1 + s.parameters, &popped);
    // For IDispatch::Invoke this is 4 * (1 + 8) = 36 bytes; a method that left the cleaning to its
    // caller would give 0.
    ASSERT_EQ(popped, 4 * (1 + s.parameters)) << "slot " << s.number;
    // voidSlot is still -1 when the method returned its number. After a void method the answer
    // register means nothing, so the recorded slot is compared instead.
    if (probe.voidSlot < 0) {
      ASSERT_EQ(answer, static_cast<uint32_t>(s.number));
    } else {
      ASSERT_EQ(probe.voidSlot, s.number);
    }
  }
#endif
  for (const Slot& s : all) {
    // Without the reset, a number left by an earlier void method could be taken for this call's.
    probe.voidSlot = -1;
    EXPECT_EQ(s.call(&probe, &probe.voidSlot), s.number) << "slot " << s.number;
  }
}

// Four methods of its own and IUnknown's three make 7 slots.
TEST(ComInterfacesTest, IDispatchHasWindowsSlots) {
  DispatchProbe probe;
  checkSlots(probe,
             {slot<HRESULT, UINT*>(3), slot<HRESULT, UINT, LCID, ITypeInfo**>(4),
              slot<HRESULT, const IID*, LPOLESTR*, UINT, LCID, DISPID*>(5),
              slot<HRESULT, DISPID, const IID*, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*>(6)},
             7);
}

// Slots 3 to 21 and IUnknown's three make 22. The signatures are written out here separately from
// the probe, so the two lists check each other.
TEST(ComInterfacesTest, ITypeInfoHasWindowsSlots) {
  TypeInfoProbe probe;
  checkSlots(probe,
             {slot<HRESULT, TYPEATTR**>(3),
              slot<HRESULT, ITypeComp**>(4),
              slot<HRESULT, UINT, FUNCDESC**>(5),
              slot<HRESULT, UINT, VARDESC**>(6),
              slot<HRESULT, MEMBERID, BSTR*, UINT, UINT*>(7),
              slot<HRESULT, UINT, HREFTYPE*>(8),
              slot<HRESULT, UINT, INT*>(9),
              slot<HRESULT, LPOLESTR*, UINT, MEMBERID*>(10),
              slot<HRESULT, PVOID, MEMBERID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*>(11),
              slot<HRESULT, MEMBERID, BSTR*, BSTR*, DWORD*, BSTR*>(12),
              slot<HRESULT, MEMBERID, INVOKEKIND, BSTR*, BSTR*, WORD*>(13),
              slot<HRESULT, HREFTYPE, ITypeInfo**>(14),
              slot<HRESULT, MEMBERID, INVOKEKIND, PVOID*>(15),
              slot<HRESULT, IUnknown*, const IID*, PVOID*>(16),
              slot<HRESULT, MEMBERID, BSTR*>(17),
              slot<HRESULT, ITypeLib**, UINT*>(18),
              slot<void, TYPEATTR*>(19),
              slot<void, FUNCDESC*>(20),
              slot<void, VARDESC*>(21)},
             22);
}

// slot<UINT>(3) has no parameters, so on 32-bit x86 its method removes only the 4 bytes of the
// object.
TEST(ComInterfacesTest, ITypeLibHasWindowsSlots) {
  TypeLibProbe probe;
  checkSlots(probe,
             {slot<UINT>(3), slot<HRESULT, UINT, ITypeInfo**>(4), slot<HRESULT, UINT, TYPEKIND*>(5),
              slot<HRESULT, const GUID*, ITypeInfo**>(6), slot<HRESULT, TLIBATTR**>(7),
              slot<HRESULT, ITypeComp**>(8), slot<HRESULT, INT, BSTR*, BSTR*, DWORD*, BSTR*>(9),
              slot<HRESULT, LPOLESTR, ULONG, BOOL*>(10),
              slot<HRESULT, LPOLESTR, ULONG, ITypeInfo**, MEMBERID*, USHORT*>(11),
              slot<void, TLIBATTR*>(12)},
             13);
}

// Reader and writer have 3 + 5 = 8 slots each, the support interface 3 + 1 = 4.
TEST(ComInterfacesTest, ErrorInterfacesHaveWindowsSlots) {
  ErrorInfoProbe reader;
  checkSlots(reader,
             {slot<HRESULT, GUID*>(3), slot<HRESULT, BSTR*>(4), slot<HRESULT, BSTR*>(5),
              slot<HRESULT, BSTR*>(6), slot<HRESULT, DWORD*>(7)},
             8);
  CreateErrorInfoProbe writer;
  checkSlots(writer,
             {slot<HRESULT, const GUID*>(3), slot<HRESULT, LPOLESTR>(4), slot<HRESULT, LPOLESTR>(5),
              slot<HRESULT, LPOLESTR>(6), slot<HRESULT, DWORD>(7)},
             8);
  SupportErrorInfoProbe support;
  checkSlots(support, {slot<HRESULT, const IID*>(3)}, 4);
}

// An error object written in C: a table of stdcall functions taking the object first.
struct CErrorObject {
  // Must stay the first member: a C++ virtual call reads the table pointer from the start of the
  // object.
  const void* const* table;
  // The C functions note here the pointers they were given, so the test can compare addresses and
  // not just results.
  void* seenSelf = nullptr;
  DWORD* seenContext = nullptr;
  const IID* seenIid = nullptr;
};

// Answers with the object itself for any IID and counts no reference; the object is a local
// variable of the test.
HRESULT WINAPI cQueryInterface(CErrorObject* self, const IID* iid, void** out) {
  self->seenSelf = self;
  self->seenIid = iid;
  *out = self;
  return S_OK;
}
// AddRef and Release answer different fixed numbers, so a mix-up of their slots shows.
ULONG WINAPI cAddRef(CErrorObject*) { return 2; }
ULONG WINAPI cRelease(CErrorObject*) { return 1; }
// Serves the three string getters, slots 4 to 6, which have the same signature.
HRESULT WINAPI cGetString(CErrorObject*, BSTR* out) {
  *out = nullptr;
  return E_NOTIMPL;
}
HRESULT WINAPI cGetGuid(CErrorObject*, GUID*) { return E_NOTIMPL; }
// S_FALSE differs from the S_OK the test starts with, so the result must really have come from
// here.
HRESULT WINAPI cGetHelpContext(CErrorObject* self, DWORD* context) {
  self->seenSelf = self;
  self->seenContext = context;
  *context = 4711;
  return S_FALSE;
}

// The object as a C client hands it over: the compiler cannot see what it is.
void* fromElsewhere(void* object) {
  // The empty asm claims to change the pointer and to touch memory. The compiler therefore cannot
  // trace it back to a CErrorObject and has to load the table and call through it.
  asm volatile("" : "+r"(object) : : "memory");
  return object;
}

// Calls the C object through IErrorInfo. UndefinedBehaviorSanitizer's vptr
// check would look for C++ type information in front of the table, which a
// table written in C (or by the host) does not have; the module itself is
// built without type information, where that check does not exist.
__attribute__((no_sanitize("vptr"))) void callThroughCpp(CErrorObject& object, DWORD& context, void*& out,
                                                         ULONG& added, ULONG& released, HRESULT& first,
                                                         HRESULT& second) {
  // A static_cast from void* keeps the address, so the object's table member is read as the C++
  // table pointer.
  auto* info = static_cast<IErrorInfo*>(fromElsewhere(&object));
  first = info->GetHelpContext(&context);
  second = info->QueryInterface(IID_IErrorInfo, &out);
  added = info->AddRef();
  released = info->Release();
}

TEST(ComInterfacesTest, CppCallsReachATableWrittenInC) {
  // The order is that of IErrorInfo's slots: IUnknown's three, GetGUID, the three string getters,
  // then GetHelpContext in slot 7.
  static const void* const table[] = {
      reinterpret_cast<const void*>(cQueryInterface), reinterpret_cast<const void*>(cAddRef),
      reinterpret_cast<const void*>(cRelease),        reinterpret_cast<const void*>(cGetGuid),
      reinterpret_cast<const void*>(cGetString),      reinterpret_cast<const void*>(cGetString),
      reinterpret_cast<const void*>(cGetString),      reinterpret_cast<const void*>(cGetHelpContext)};
  CErrorObject object{table};
  DWORD context = 0;
  void* out = nullptr;
  ULONG added = 0, released = 0;
  // The start values differ from the expected answers, so a call that did not get through cannot
  // pass by chance.
  HRESULT first = S_OK, second = E_FAIL;
  callThroughCpp(object, context, out, added, released, first, second);
  EXPECT_EQ(first, S_FALSE);
  EXPECT_EQ(object.seenSelf, &object) << "the object arrives as the first argument";
  EXPECT_EQ(object.seenContext, &context);
  EXPECT_EQ(context, 4711u);
  EXPECT_EQ(second, S_OK);
  EXPECT_EQ(object.seenIid, &IID_IErrorInfo) << "an IID reference travels as its address";
  EXPECT_EQ(out, &object);
  EXPECT_EQ(added, 2u);
  EXPECT_EQ(released, 1u);
}

// Values are set through ICreateErrorInfo and read back through IErrorInfo, each by slot number,
// so both tables must lead to the same object.
TEST(ComInterfacesTest, CCallsReachTheLibrarysErrorObjectOnBothFaces) {
  ICreateErrorInfo* creator = nullptr;
  ASSERT_EQ(CreateErrorInfo(&creator), S_OK);
  // ICreateErrorInfo is the error object's second face: its table adjusts the object pointer.
  EXPECT_EQ(callSlot<HRESULT>(creator, 4, const_cast<LPOLESTR>(u"from C")), S_OK);
  // A plain 99 would make the parameter an int in the function type; DWORD{99} gives it Windows'
  // type.
  EXPECT_EQ(callSlot<HRESULT>(creator, 7, DWORD{99}), S_OK);
  IErrorInfo* info = nullptr;
  ASSERT_EQ((callSlot<HRESULT, const IID*, void**>(creator, 0, &IID_IErrorInfo,
                                                   reinterpret_cast<void**>(&info))),
            S_OK);
  BSTR source = nullptr;
  EXPECT_EQ(callSlot<HRESULT>(info, 4, &source), S_OK);
  EXPECT_EQ(std::u16string(source, SysStringLen(source)), u"from C");
  // GetSource hands over a string that the caller has to free.
  SysFreeString(source);
  DWORD context = 0;
  EXPECT_EQ(callSlot<HRESULT>(info, 7, &context), S_OK);
  EXPECT_EQ(context, 99u);
#if defined(__i386__)
  void* const* table = *reinterpret_cast<void* const* const*>(creator);
  // Object and context are two words, so the callee must remove 8 bytes, also when the call passes
  // through the pointer adjustment. This replaces the context 99, which has been checked by now.
  uint32_t words[2] = {static_cast<uint32_t>(reinterpret_cast<uintptr_t>(creator)), 5};
  uint32_t popped = 0;
  EXPECT_EQ(qorTestCallWords(table[7], words, 2, &popped), 0u) << "SetHelpContext through the second face";
  EXPECT_EQ(popped, 8u);
#endif
  // Two references are held, one from CreateErrorInfo and one from QueryInterface, so the releases
  // answer 1 and then 0. Both faces share one count, and neither pointer may be used after the
  // second release.
  EXPECT_EQ(callSlot<ULONG>(info, 2), 1u);
  EXPECT_EQ(callSlot<ULONG>(creator, 2), 0u);
}

}  // namespace
