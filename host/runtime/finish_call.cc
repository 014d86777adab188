/*
 * Turns the internal status of a call into the HRESULT a client receives and brings the thread's
 * error information into line with it. reportStatus takes the code from hresultOfStatus, then
 * either has setThreadError install an error object or clears what an earlier call left. Both read
 * the context's error kind, so it must still be in place when they run.
 */
#include "host/runtime/finish_call.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace qor::host {

namespace {

// Text in the platform's automation characters (16-bit on both platforms).
using OleText = std::basic_string<OLECHAR>;

bool isFailure(int32_t code) { return code < 0; }

// ISO-8859-1 bytes are the first 256 code points, so widening is a copy.
OleText widened(const char* text) {
  OleText wide;
  if (text == nullptr) return wide;
  // Without the unsigned cast a signed char would be sign-extended: byte 0xE9 has to become
  // 0x00E9, not 0xFFE9.
  for (const char* c = text; *c != '\0'; ++c) wide.push_back(static_cast<unsigned char>(*c));
  return wide;
}

OleText codeDescription(int32_t code) {
  char text[64];
  std::snprintf(text, sizeof text, "The call failed with status 0x%08X.",
                static_cast<unsigned>(code));
  return widened(text);
}

// Makes an error object and sets it for the thread; false when the object
// could not be made or filled (the thread's error information is then cleared).
bool setThreadError(const GUID& guid, const OleText& description) {
  ICreateErrorInfo* create = nullptr;
  if (CreateErrorInfo(&create) != S_OK || create == nullptr) return false;
  // SetSource and SetDescription take non-const pointers, so each gets a local copy.
  OleText source = kErrorSource;
  OleText text = description;
  bool filled = create->SetGUID(guid) == S_OK && create->SetSource(source.data()) == S_OK &&
                create->SetDescription(text.data()) == S_OK;
  IErrorInfo* error = nullptr;
  if (filled) {
    filled = create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&error)) == S_OK;
  }
  // QueryInterface gave error a reference of its own, so the creating pointer can go on success
  // and failure alike.
  create->Release();
  if (!filled) return false;
  SetErrorInfo(0, error);
  // SetErrorInfo keeps its own reference; this drops the local one.
  error->Release();
  return true;
}

GUID guidOf(const ErrorKind* kind) {
  GUID guid = GUID_NULL;
  if (kind != nullptr) {
    static_assert(sizeof(GUID) == sizeof(Guid));
    std::memcpy(&guid, &kind->identifier, sizeof guid);
  }
  return guid;
}

}  // namespace

HRESULT hresultOfStatus(const CallContext* ctx, int32_t status) {
  switch (status) {
    case raw(kResultOk): return S_OK;
    case raw(kResultErrorText): {
      const ErrorKind* kind = ctx != nullptr ? ctx->errorKind : nullptr;
      // A kind whose code is not negative would read as success to the client, so E_FAIL stands
      // in.
      return kind != nullptr && isFailure(kind->code) ? kind->code : E_FAIL;
    }
    case raw(kResultNoStorage): return E_OUTOFMEMORY;
    case raw(kResultOutOfRange):
    case raw(kResultBadBindKey): return E_INVALIDARG;
    case raw(kResultNotEntered): return E_UNEXPECTED;
    case kStatusWorkItemGivenUp: return kCallCanceled;
    default: return isFailure(status) ? status : E_FAIL;
  }
}

HRESULT reportStatus(const CallContext* ctx, int32_t status) {
  HRESULT result = hresultOfStatus(ctx, status);
  bool set = false;
  if (status == raw(kResultErrorText)) {
    const ErrorKind* kind = ctx != nullptr ? ctx->errorKind : nullptr;
    set = setThreadError(guidOf(kind), widened(ctx != nullptr ? ctx->errorText : nullptr));
  } else if (isFailure(status) && status != raw(kResultNoStorage)) {
    set = setThreadError(GUID_NULL, codeDescription(status));
  }
  // Reached with set false for success, positive statuses, no storage, and an error object that
  // could not be made.
  if (!set) SetErrorInfo(0, nullptr);
  return result;
}

}  // namespace qor::host
