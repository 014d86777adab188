// Error objects (CreateErrorInfo) and the per-thread error slot
// (SetErrorInfo, GetErrorInfo).
#include <mutex>
#include <new>

#include "platform/allocation.h"
#include "platform/automation.h"

namespace {

// A copy of text, or none; false without memory.
bool copyText(const OLECHAR* text, BSTR* copy) {
  *copy = text == nullptr ? nullptr : SysAllocString(text);
  // A null copy means failure only when there was text to copy; null text succeeds with a null
  // copy.
  return text == nullptr || *copy != nullptr;
}

// One error object: written through ICreateErrorInfo, read through
// IErrorInfo; IUnknown identity is the IErrorInfo face.
class ErrorObject final : public IErrorInfo, public ICreateErrorInfo {
 public:
  // Built in a block from allocateBlock, so Release must destroy it by hand and return the block
  // instead of using delete. The new object already carries one reference, the caller's.
  static ErrorObject* create() {
    void* block = qor::platform::allocateBlock(sizeof(ErrorObject));
    return block == nullptr ? nullptr : new (block) ErrorObject;
  }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) override {
    if (ppvObject == nullptr) return E_POINTER;
    // Both bases contain an IUnknown, so one must be chosen. Answering IID_IUnknown with the same
    // face whichever interface is asked lets callers compare those pointers to tell whether two
    // interfaces belong to one object.
    if (riid == IID_IUnknown || riid == IID_IErrorInfo) {
      *ppvObject = static_cast<IErrorInfo*>(this);
    } else if (riid == IID_ICreateErrorInfo) {
      *ppvObject = static_cast<ICreateErrorInfo*>(this);
    } else {
      *ppvObject = nullptr;
      return E_NOINTERFACE;
    }
    // The pointer handed out carries its own reference, which the caller must release.
    AddRef();
    return S_OK;
  }

  // This one override serves both bases, so references taken through either face share a single
  // count.
  ULONG STDMETHODCALLTYPE AddRef() override {
    return static_cast<ULONG>(InterlockedIncrement(&references_));
  }

  ULONG STDMETHODCALLTYPE Release() override {
    // The decision and the return value use this result, not references_, which may be gone once
    // another thread drops the last reference.
    LONG left = InterlockedDecrement(&references_);
    if (left == 0) {
      this->~ErrorObject();
      qor::platform::releaseBlock(this);
    }
    return static_cast<ULONG>(left);
  }

  HRESULT STDMETHODCALLTYPE GetGUID(GUID* pGUID) override {
    if (pGUID == nullptr) return E_INVALIDARG;
    std::lock_guard<std::mutex> hold(mutex_);
    *pGUID = guid_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetSource(BSTR* pBstrSource) override { return read(source_, pBstrSource); }
  HRESULT STDMETHODCALLTYPE GetDescription(BSTR* pBstrDescription) override {
    return read(description_, pBstrDescription);
  }
  HRESULT STDMETHODCALLTYPE GetHelpFile(BSTR* pBstrHelpFile) override {
    return read(helpFile_, pBstrHelpFile);
  }
  HRESULT STDMETHODCALLTYPE GetHelpContext(DWORD* pdwHelpContext) override {
    if (pdwHelpContext == nullptr) return E_INVALIDARG;
    std::lock_guard<std::mutex> hold(mutex_);
    *pdwHelpContext = helpContext_;
    return S_OK;
  }

  // Setters always replace what was there; nothing marks the object as finished once it has been
  // read.
  HRESULT STDMETHODCALLTYPE SetGUID(REFGUID rguid) override {
    std::lock_guard<std::mutex> hold(mutex_);
    guid_ = rguid;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetSource(LPOLESTR szSource) override { return write(source_, szSource); }
  HRESULT STDMETHODCALLTYPE SetDescription(LPOLESTR szDescription) override {
    return write(description_, szDescription);
  }
  HRESULT STDMETHODCALLTYPE SetHelpFile(LPOLESTR szHelpFile) override {
    return write(helpFile_, szHelpFile);
  }
  HRESULT STDMETHODCALLTYPE SetHelpContext(DWORD dwHelpContext) override {
    std::lock_guard<std::mutex> hold(mutex_);
    helpContext_ = dwHelpContext;
    return S_OK;
  }

 private:
  ErrorObject() = default;
  ~ErrorObject() {
    SysFreeString(source_);
    SysFreeString(description_);
    SysFreeString(helpFile_);
  }

  // Hands out a copy; a field never set gives none.
  HRESULT read(BSTR field, BSTR* out) {
    if (out == nullptr) return E_INVALIDARG;
    std::lock_guard<std::mutex> hold(mutex_);
    *out = nullptr;
    // An unset field is not an error: the caller gets S_OK with a null string.
    if (field == nullptr) return S_OK;
    *out = SysAllocStringLen(field, SysStringLen(field));
    return *out != nullptr ? S_OK : E_OUTOFMEMORY;
  }

  // Keeps a copy of text (none clears the field); the field is unchanged on failure.
  HRESULT write(BSTR& field, const OLECHAR* text) {
    BSTR copy;
    // Copying comes first, so running out of memory leaves the old value in place, and the
    // allocation happens outside the lock.
    if (!copyText(text, &copy)) return E_OUTOFMEMORY;
    std::lock_guard<std::mutex> hold(mutex_);
    SysFreeString(field);
    field = copy;
    return S_OK;
  }

  LONG references_ = 1;
  std::mutex mutex_;
  GUID guid_{};
  BSTR source_ = nullptr;
  BSTR description_ = nullptr;
  BSTR helpFile_ = nullptr;
  DWORD helpContext_ = 0;
};

// The calling thread's error object; its reference is released when the thread ends.
struct ErrorSlot {
  // Owns one reference whenever it is not null.
  IErrorInfo* object = nullptr;
  ~ErrorSlot() {
    IErrorInfo* left = object;
    // Emptied before the release, so code run by Release that uses this thread's slot does not
    // find the departing object.
    object = nullptr;
    if (left != nullptr) left->Release();
  }
};
thread_local ErrorSlot errorSlot;

}  // namespace

// The initial reference passes to the caller. The result is the writing face; SetErrorInfo takes
// an IErrorInfo, which the caller gets through QueryInterface.
HRESULT WINAPI CreateErrorInfo(ICreateErrorInfo** pperrinfo) {
  if (pperrinfo == nullptr) return E_INVALIDARG;
  ErrorObject* object = ErrorObject::create();
  *pperrinfo = object;
  return object != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT WINAPI SetErrorInfo(ULONG dwReserved, IErrorInfo* perrinfo) {
  if (dwReserved != 0) return E_INVALIDARG;
  // Taken before the old reference is dropped, so setting the object already in the slot works: a
  // count of 1 goes to 2 and back to 1, never to 0. Null simply clears the slot.
  if (perrinfo != nullptr) perrinfo->AddRef();
  IErrorInfo* previous = errorSlot.object;
  errorSlot.object = perrinfo;
  // Released last, when the slot already holds its new value.
  if (previous != nullptr) previous->Release();
  return S_OK;
}

HRESULT WINAPI GetErrorInfo(ULONG dwReserved, IErrorInfo** pperrinfo) {
  if (dwReserved != 0 || pperrinfo == nullptr) return E_INVALIDARG;
  *pperrinfo = errorSlot.object;
  // The slot's reference moves to the caller, so there is no AddRef. A second call in a row
  // returns S_FALSE and null.
  errorSlot.object = nullptr;
  return *pperrinfo != nullptr ? S_OK : S_FALSE;
}
