#pragma once
// A test double of the registered type library of the DataSet's client
// interfaces ({2D91F006-62A7-11D0-9F3D-00A024BB830C}, version 1.1). Its type
// information for IYO_V1M0_IID and IYO_V1M1_IID is made from the method
// catalog, as the real library must describe the interfaces: GetIDsOfNames
// maps a member's late-bound name to its interface member number, and Invoke
// converts the DISPPARAMS into the method's client argument types and calls
// the method's slot in the instance's own function table. Every call and
// reference is counted, so tests see what the module asked and gave back.
// The doubles never free themselves: a test owns them and reads their counts
// after the last Release.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "1_host/guid.h"
#include "4_binding/method_description.h"
#include "5_interface/client_parameter.h"
#include "platform/automation.h"

namespace qor::harness {


// Reference counts of one double, changed safely from several threads.
struct ReferenceCounts {
  std::atomic<LONG> references{0};  // held now
  std::atomic<LONG> addRefs{0};
  std::atomic<LONG> releases{0};
};

// What the type information's Invoke was last given.
struct InvokeRequest {
  void* instance = nullptr;
  MEMBERID member = 0;
  WORD flags = 0;
  DISPPARAMS* parameters = nullptr;
  VARIANT* result = nullptr;
  EXCEPINFO* exception = nullptr;
  UINT* argumentError = nullptr;
};

// The type information of one client interface, described from the catalog.
class TypeInfoDouble final : public ITypeInfo {
 public:
  // The interface iid (IYO_V1M0_IID or IYO_V1M1_IID).
  explicit TypeInfoDouble(const Guid& iid);

  const Guid& iid() const { return iid_; }
  // Whether the interface offers the method (V1M1 adds the _2 methods).
  bool offers(const MethodDescription& method) const;

  ReferenceCounts counts;
  std::atomic<int> nameRequests{0};
  std::atomic<int> invokeRequests{0};
  // The last Invoke's arguments (read by tests that invoke from one thread;
  // written under invokeMutex, since clients may invoke from many).
  InvokeRequest lastInvoke;
  std::mutex invokeMutex;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;
  HRESULT STDMETHODCALLTYPE GetTypeAttr(TYPEATTR**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetTypeComp(ITypeComp**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetFuncDesc(UINT, FUNCDESC**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetVarDesc(UINT, VARDESC**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetNames(MEMBERID, BSTR*, UINT, UINT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetRefTypeOfImplType(UINT, HREFTYPE*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetImplTypeFlags(UINT, INT*) override { return E_NOTIMPL; }
  // The member id of rgszNames[0] and the parameter numbers of the names after it.
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(LPOLESTR* rgszNames, UINT cNames,
                                          MEMBERID* pMemId) override;
  // Calls the method's slot of pvInstance's function table with the converted arguments.
  HRESULT STDMETHODCALLTYPE Invoke(PVOID pvInstance, MEMBERID memid, WORD wFlags,
                                   DISPPARAMS* pDispParams, VARIANT* pVarResult,
                                   EXCEPINFO* pExcepInfo, UINT* puArgErr) override;
  HRESULT STDMETHODCALLTYPE GetDocumentation(MEMBERID, BSTR*, BSTR*, DWORD*, BSTR*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetDllEntry(MEMBERID, INVOKEKIND, BSTR*, BSTR*, WORD*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetRefTypeInfo(HREFTYPE, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE AddressOfMember(MEMBERID, INVOKEKIND, PVOID*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown*, REFIID, PVOID*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetMops(MEMBERID, BSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetContainingTypeLib(ITypeLib**, UINT*) override { return E_NOTIMPL; }
  void STDMETHODCALLTYPE ReleaseTypeAttr(TYPEATTR*) override {}
  void STDMETHODCALLTYPE ReleaseFuncDesc(FUNCDESC*) override {}
  void STDMETHODCALLTYPE ReleaseVarDesc(VARDESC*) override {}

 private:
  // The offered method Invoke means by memid and flags, or null.
  const MethodDescription* methodFor(MEMBERID memid, WORD flags) const;

  Guid iid_;
};

// The type library: type information for the interfaces it describes.
class TypeLibraryDouble final : public ITypeLib {
 public:
  TypeLibraryDouble();

  TypeInfoDouble& v1m0() { return v1m0_; }
  TypeInfoDouble& v1m1() { return v1m1_; }
  // Stops describing iid: its lookup answers `missing` from then on.
  void omit(const Guid& iid, HRESULT missing = TYPE_E_ELEMENTNOTFOUND);
  // The ids GetTypeInfoOfGuid was asked for, in order.
  std::vector<Guid> lookups() const;
  // Every reference of the library and its type information is back.
  bool allReleased() const;

  ReferenceCounts counts;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;
  UINT STDMETHODCALLTYPE GetTypeInfoCount() override { return 0; }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetTypeInfoType(UINT, TYPEKIND*) override { return E_NOTIMPL; }
  // The type information of IYO_V1M0_IID or IYO_V1M1_IID, with one reference;
  // TYPE_E_ELEMENTNOTFOUND (or the omitted id's answer) otherwise.
  HRESULT STDMETHODCALLTYPE GetTypeInfoOfGuid(REFGUID guid, ITypeInfo** ppTinfo) override;
  HRESULT STDMETHODCALLTYPE GetLibAttr(TLIBATTR**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetTypeComp(ITypeComp**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetDocumentation(INT, BSTR*, BSTR*, DWORD*, BSTR*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE IsName(LPOLESTR, ULONG, BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE FindName(LPOLESTR, ULONG, ITypeInfo**, MEMBERID*, USHORT*) override {
    return E_NOTIMPL;
  }
  void STDMETHODCALLTYPE ReleaseTLibAttr(TLIBATTR*) override {}

 private:
  struct Omission {
    Guid iid;
    HRESULT answer;
  };

  TypeInfoDouble v1m0_;
  TypeInfoDouble v1m1_;
  mutable std::mutex mutex_;
  std::vector<Guid> lookups_;
  std::vector<Omission> omitted_;
};

#if !defined(_WIN32)
// Registers a library as the DataSet's type library, version 1.1, for one
// locale while it lives (in the Linux platform library's registry; Windows
// registers type library files only).
class TypeLibraryRegistration {
 public:
  TypeLibraryRegistration(ITypeLib& library, LCID lcid);
  ~TypeLibraryRegistration();
  TypeLibraryRegistration(const TypeLibraryRegistration&) = delete;
  TypeLibraryRegistration& operator=(const TypeLibraryRegistration&) = delete;

  // What qorRegisterTypeLib answered.
  HRESULT result() const { return result_; }

 private:
  LCID lcid_;
  HRESULT result_;
};
#endif

}  // namespace qor::harness
