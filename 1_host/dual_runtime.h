#pragma once
// The host's dual-interface runtime as the client interface functions call
// it: the dispatcher that runs call blocks, the conversions between client
// values (strings, arrays, dates, interfaces) and the call's internal forms,
// the hooks around each call, and finishCall, which makes the HRESULT of an
// internal status. Every service that returns a status answers 0 for success.
// The record is the host's; bytes not named here are the host's.
#include <cstdint>

#include "1_host/array_descriptor.h"
#include "1_host/context_array.h"
#include "1_host/guid.h"
#include "1_host/host_work_item.h"
#include "1_host/interface_object.h"
#include "1_host/layout_check.h"
#include "platform/automation.h"

namespace qor {

struct CallContext;
struct ContextFactory;

// The host object that receives work items; the module reads only the
// completion cell that kernel slot 167 waits on.
struct HostDispatcher {
  uint32_t hostWords0[6];
  void* completionCell;
};
QOR_CHECK_OFFSET(HostDispatcher, completionCell, 24);

using InitContextOperation = int32_t (*)(ContextFactory* factory, CallContext* ctx);

// Fills a caller-provided CallContext for one interface call (operation 0).
struct ContextFactoryOperations {
  InitContextOperation initContext;
};

struct ContextFactory {
  uint32_t hostWord0;
  const ContextFactoryOperations* operations;
};

namespace runtime {

using EnterCall = void (*)(HostWorkItem* item);
using LeaveCall = void (*)(HostWorkItem* item);
using QueryInterface = int32_t (*)(DualRuntime* runtime, ComponentManager* manager,
                                   const Guid* iid, void** out, int32_t* found);
using WrapObject = int32_t (*)(DualRuntime* runtime, CallContext* ctx, void* objectInterface,
                               void** clientInterface);
using LinkReleased = int32_t (*)(CallContext* ctx, InterfaceLink* link);
using BeforeCall = void (*)(HostWorkItem* item, CallScratch* scratch, int32_t* token);
using AfterCall = void (*)(HostWorkItem* item, CallScratch* scratch, int32_t token);
using FinishCall = HRESULT (*)(CallContext* ctx, int32_t status);
using TextToClient = int32_t (*)(CallContext* ctx, const char* text, BSTR* out);
using TextFromClient = int32_t (*)(CallContext* ctx, BSTR text, char** out);
// The client array comes before the descriptor here, and after it in the
// other array services.
using ArrayFromClient = int32_t (*)(CallContext* ctx, SAFEARRAY* clientArray, int32_t tag,
                                    ArrayDescriptorBlock* descriptor, int32_t zero,
                                    ContextArray** out);
using ArrayToClient = int32_t (*)(CallContext* ctx, int32_t tag, ArrayDescriptorBlock* descriptor,
                                  ContextArray* array);
using ReleaseInternalArray = int32_t (*)(CallContext* ctx, int32_t tag,
                                         ArrayDescriptorBlock* descriptor, ContextArray* array);
using EmptyClientArray = int32_t (*)(CallContext* ctx, int32_t tag,
                                     ArrayDescriptorBlock* descriptor, SAFEARRAY** out);
using DateToClient = int32_t (*)(CallContext* ctx, double value, DATE* out);

}  // namespace runtime

struct DualRuntime {
  uint32_t hostWord0;
  uint32_t dispatcherTag;      // copied into every work item
  HostDispatcher* dispatcher;  // receives the work items
  uint32_t hostWords12[12];
  runtime::EnterCall enterCall;
  runtime::LeaveCall leaveCall;
  runtime::QueryInterface queryInterface;
  runtime::WrapObject wrapObject;
  runtime::LinkReleased linkReleased;
  uint32_t hostWords80[7];
  runtime::BeforeCall beforeCall;  // optional
  runtime::AfterCall afterCall;
  runtime::FinishCall finishCall;
  runtime::TextToClient textToClient;
  runtime::TextFromClient textFromClient;
  uint32_t hostWords128[3];
  runtime::ArrayFromClient arrayFromClient;
  runtime::ArrayToClient arrayToClient;
  runtime::ReleaseInternalArray releaseInternalArray;
  runtime::EmptyClientArray emptyClientArray;
  runtime::DateToClient dateToClient;
  uint32_t hostWords160[180];
  ContextFactory contextFactory;  // embedded
};
QOR_CHECK_OFFSET(DualRuntime, dispatcherTag, 4);
QOR_CHECK_OFFSET(DualRuntime, dispatcher, 8);
QOR_CHECK_OFFSET(DualRuntime, enterCall, 60);
QOR_CHECK_OFFSET(DualRuntime, leaveCall, 64);
QOR_CHECK_OFFSET(DualRuntime, queryInterface, 68);
QOR_CHECK_OFFSET(DualRuntime, wrapObject, 72);
QOR_CHECK_OFFSET(DualRuntime, linkReleased, 76);
QOR_CHECK_OFFSET(DualRuntime, beforeCall, 108);
QOR_CHECK_OFFSET(DualRuntime, afterCall, 112);
QOR_CHECK_OFFSET(DualRuntime, finishCall, 116);
QOR_CHECK_OFFSET(DualRuntime, textToClient, 120);
QOR_CHECK_OFFSET(DualRuntime, textFromClient, 124);
QOR_CHECK_OFFSET(DualRuntime, arrayFromClient, 140);
QOR_CHECK_OFFSET(DualRuntime, arrayToClient, 144);
QOR_CHECK_OFFSET(DualRuntime, releaseInternalArray, 148);
QOR_CHECK_OFFSET(DualRuntime, emptyClientArray, 152);
QOR_CHECK_OFFSET(DualRuntime, dateToClient, 156);
QOR_CHECK_OFFSET(DualRuntime, contextFactory, 880);
QOR_CHECK_OFFSET(DualRuntime, contextFactory.operations, 884);

// Fills ctx for one interface call through the runtime's context factory.
inline int32_t initContext(DualRuntime* runtime, CallContext* ctx) {
  ContextFactory* factory = &runtime->contextFactory;
  return factory->operations->initContext(factory, ctx);
}

}  // namespace qor
