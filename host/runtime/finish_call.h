#pragma once
// The dual-interface runtime's finishCall: the HRESULT a client receives for
// the internal status of a call, and the thread's error information that goes
// with it.
//
// The host's table:
//   0                         S_OK
//   -1 (error with text)      the context's errorKind->code when that is a
//                             failure HRESULT, else E_FAIL; error information
//                             with errorKind's identifier (GUID_NULL without
//                             a kind), errorText widened from ISO-8859-1 (empty
//                             without a text) and the source kErrorSource
//   0x80000803 (no storage)   E_OUTOFMEMORY
//   5, 3 (argument refused)   E_INVALIDARG
//   8 (gate not entered)      E_UNEXPECTED
//   1 (work item given up)    RPC_E_CALL_CANCELED
//   any other negative code   the code itself (it already has an HRESULT's
//                             shape: engine codes, raised codes, the host's
//                             own 0x8001F9xx codes), with error information
//                             whose description names the code
//   any other positive code   E_FAIL
// For every status that gets no error information the thread's error
// information is cleared (SetErrorInfo(0, none)), so a client never reads a
// stale error of an earlier call. When the error object cannot be made the
// HRESULT stays the same and the thread's error information is cleared.
#include <cstdint>

#include "1_host/call_context.h"
#include "platform/automation.h"

namespace qor::host {

// The status an interface function takes when the dispatcher gave up its work item.
constexpr int32_t kStatusWorkItemGivenUp = 1;
// RPC_E_CALL_CANCELED: the call's work item was given up by the dispatcher.
constexpr HRESULT kCallCanceled = static_cast<HRESULT>(0x80010002);
// The source of every error object made here.
constexpr const OLECHAR* kErrorSource = OLESTR("QORYHR2.DataSet");

// The HRESULT of status (the table above), without touching the thread's
// error information.
HRESULT hresultOfStatus(const CallContext* ctx, int32_t status);

// The HRESULT of status, with the thread's error information set or cleared
// as the table says. Reads ctx's errorKind and errorText only for status -1;
// frees nothing.
HRESULT reportStatus(const CallContext* ctx, int32_t status);

}  // namespace qor::host
