#include "5_interface/method_call.h"

#include <cstring>

#include "1_host/array_descriptor.h"
#include "1_host/call_block.h"
#include "1_host/call_context.h"
#include "1_host/class_data.h"
#include "1_host/class_object.h"
#include "1_host/component.h"
#include "1_host/dual_runtime.h"
#include "1_host/host_vectors.h"
#include "1_host/host_work_item.h"
#include "5_interface/link_checks.h"

namespace qor {

namespace {

// A runtime conversion's answer as the call's status: a failed conversion
// fails the call with the runtime's word.
MethodResult converted(int32_t conversion) {
  return asMethodResult(ServiceResult{conversion});
}

// The status of a call the host gave up on.
constexpr MethodResult kStatusGivenUp{1};

// What the procedure holds for one parameter between its steps; every field
// starts none, and the cleanup releases exactly what is set.
struct PreparedParameter {
  ArrayDescriptorBlock* descriptor;
  SAFEARRAY* substitute;  // an empty client array standing in for a none one
  ContextArray* array;    // the input made from the client's, or the method's output
  char* text;             // the input made from the client's, or the method's output
  uint8_t flag;
  double dateTime;
  void* object;
};

// The call with everything it prepared; lives in the client function's frame.
class MethodCall {
 public:
  MethodCall(const MethodDescription& method, const ClientArgument* arguments,
             DualRuntime* runtime, CallContext* ctx)
      : method_(method), arguments_(arguments), runtime_(runtime), ctx_(ctx) {}

  // Descriptor blocks for the array parameters, then the inputs, in
  // parameter order; the first failure ends the preparation.
  MethodResult prepare() {
    for (int32_t i = 0; i < method_.parameterCount; ++i) {
      const Parameter& parameter = method_.parameters[i];
      if (!isArray(parameter.type)) continue;
      void* block = nullptr;
      ServiceResult status =
          context::allocateBlock(ctx_, sizeof(ArrayDescriptorBlock), 1, &block);
      if (failed(status)) return asMethodResult(status);
      auto* descriptor = static_cast<ArrayDescriptorBlock*>(block);
      descriptor->dimensionCount = parameter.dimensions;
      descriptor->elementKind = static_cast<int32_t>(parameter.element);
      prepared_[i].descriptor = descriptor;
    }
    for (int32_t i = 0; i < method_.parameterCount; ++i) {
      MethodResult status = prepareInput(i);
      if (failed(status)) return status;
    }
    return kResultOk;
  }

  // Builds the call block and has the host run it; the call's status.
  MethodResult run(ComponentReference* reference, ClientInterface version) {
    CallArgument list[kMaxClientParameters];
    for (int32_t i = 0; i < method_.parameterCount; ++i) list[i] = callArgument(i);
    CallBlock block{};
    block.entry = reinterpret_cast<CallBlockEntry>(
        reference->pClassObject->callBlockEntries[method_.number + kCallBlockMethodOffset]);
    block.target = reference;
    block.interfaceNumber = static_cast<int32_t>(version);
    block.memberNumber = method_.interfaceMember;
    block.context = ctx_;
    block.argumentCount = method_.parameterCount;
    block.arguments = list;

    int32_t frameWord = 0;
    HostWorkItem item{};
    item.kind = kWorkItemKind;
    item.callBlock = &block;
    item.dispatcherTag = runtime_->dispatcherTag;
    item.frameWord = &frameWord;
    CallScratch scratch{};
    int32_t token = 0;
    if (runtime_->beforeCall != nullptr) runtime_->beforeCall(&item, &scratch, &token);

    runtime_->enterCall(&item);
    // Slot 176 answers nothing the call may rely on; the item, the block
    // and this frame belong to the host until slot 167 returns, whether the
    // host ran the item or gave up on it (its failure word says which).
    kernel::submitWork(runtime_->dispatcher, &item);
    kernel::awaitWork(runtime_->dispatcher->completionCell);
    runtime_->leaveCall(&item);
    MethodResult status = item.failureWord != 0 ? kStatusGivenUp : methodResult(block.result);

    releaseInputs();
    if (succeeded(status)) status = makeOutputs();
    releaseRest();
    if (token != 0) runtime_->afterCall(&item, &scratch, token);
    return status;
  }

  // Releases what a preparation that ended early made.
  void abandon() {
    releaseInputs();
    releaseRest();
  }

  // The internal outputs, the input texts and the descriptor blocks.
  void releaseRest() {
    for (int32_t i = 0; i < method_.parameterCount; ++i) {
      PreparedParameter& p = prepared_[i];
      if (method_.parameters[i].type == ClientType::kOutArray && p.array != nullptr) {
        runtime_->releaseInternalArray(ctx_, kArrayDescriptorTag, p.descriptor, p.array);
        p.array = nullptr;
      }
    }
    for (int32_t i = 0; i < method_.parameterCount; ++i) {
      PreparedParameter& p = prepared_[i];
      if (method_.parameters[i].type == ClientType::kString && p.text != nullptr) {
        context::freeText(ctx_, p.text);
        p.text = nullptr;
      }
    }
    for (int32_t i = 0; i < method_.parameterCount; ++i) {
      PreparedParameter& p = prepared_[i];
      if (p.descriptor != nullptr) {
        context::releaseValue(ctx_, kArrayDescriptorTag, p.descriptor);
        p.descriptor = nullptr;
      }
    }
  }

  // A text getter returned no text although it succeeded, and a debugger
  // resumed after the report.
  bool textCheckFailed() const { return textCheckFailed_; }

 private:
  const ClientArgument& client(int32_t i) const { return arguments_[i]; }

  MethodResult prepareInput(int32_t i) {
    const Parameter& parameter = method_.parameters[i];
    PreparedParameter& p = prepared_[i];
    switch (parameter.type) {
      case ClientType::kString:
        return converted(
            runtime_->textFromClient(ctx_, static_cast<BSTR>(client(i).pointer), &p.text));
      case ClientType::kInArray: {
        auto** reference = static_cast<SAFEARRAY**>(client(i).pointer);
        // A none reference is an argument out of range, refused before any call.
        if (reference == nullptr) return kResultOutOfRange;
        SAFEARRAY* clientArray = *reference;
        if (clientArray == nullptr) {
          MethodResult status = converted(runtime_->emptyClientArray(
              ctx_, kArrayDescriptorTag, p.descriptor, &p.substitute));
          if (failed(status)) return status;
          clientArray = p.substitute;
        }
        return converted(runtime_->arrayFromClient(ctx_, clientArray, kArrayDescriptorTag,
                                                   p.descriptor, 0, &p.array));
      }
      default:
        return kResultOk;
    }
  }

  CallArgument callArgument(int32_t i) {
    const Parameter& parameter = method_.parameters[i];
    PreparedParameter& p = prepared_[i];
    CallArgument argument{};
    argument.argumentKind = argumentKindOf(parameter.type);
    switch (parameter.type) {
      case ClientType::kInt32: argument.value.int32 = client(i).number; break;
      case ClientType::kInt16: argument.value.int16 = static_cast<int16_t>(client(i).number); break;
      case ClientType::kString: argument.value.pointer = p.text; break;
      case ClientType::kInArray: argument.value.pointer = p.array; break;
      case ClientType::kOutArray: argument.value.pointer = &p.array; break;
      case ClientType::kOutInt32: argument.value.pointer = client(i).pointer; break;
      case ClientType::kOutString: argument.value.pointer = &p.text; break;
      case ClientType::kOutBoolean: argument.value.pointer = &p.flag; break;
      case ClientType::kOutDate: argument.value.pointer = &p.dateTime; break;
      case ClientType::kOutObject: argument.value.pointer = &p.object; break;
      default: break;
    }
    return argument;
  }

  // For each input array: the internal array, then the substitute.
  void releaseInputs() {
    for (int32_t i = 0; i < method_.parameterCount; ++i) {
      if (method_.parameters[i].type != ClientType::kInArray) continue;
      PreparedParameter& p = prepared_[i];
      if (p.array != nullptr) {
        runtime_->releaseInternalArray(ctx_, kArrayDescriptorTag, p.descriptor, p.array);
        p.array = nullptr;
      }
      if (p.substitute != nullptr) {
        SafeArrayDestroy(p.substitute);
        p.substitute = nullptr;
      }
    }
  }

  // The client's outputs in parameter order; the first failing conversion
  // ends them and is the call's status.
  MethodResult makeOutputs() {
    for (int32_t i = 0; i < method_.parameterCount; ++i) {
      MethodResult status = makeOutput(i);
      if (failed(status)) {
        withdrawOutputs(i);
        return status;
      }
    }
    return kResultOk;
  }

  // A client frees no output of a failed call, and neither does a marshaller:
  // the arrays, strings and objects already stored for it are destroyed here
  // and their variables left none.
  void withdrawOutputs(int32_t end) {
    for (int32_t i = 0; i < end; ++i) {
      void* target = client(i).pointer;
      switch (method_.parameters[i].type) {
        case ClientType::kOutArray: {
          auto* variable = static_cast<SAFEARRAY**>(target);
          if (*variable != nullptr) SafeArrayDestroy(*variable);
          *variable = nullptr;
          break;
        }
        case ClientType::kOutString: {
          auto* variable = static_cast<BSTR*>(target);
          SysFreeString(*variable);
          *variable = nullptr;
          break;
        }
        case ClientType::kOutObject: {
          auto* variable = static_cast<IUnknown**>(target);
          if (*variable != nullptr) (*variable)->Release();
          *variable = nullptr;
          break;
        }
        default:
          break;
      }
    }
  }

  MethodResult makeOutput(int32_t i) {
    const Parameter& parameter = method_.parameters[i];
    PreparedParameter& p = prepared_[i];
    void* target = client(i).pointer;
    switch (parameter.type) {
      case ClientType::kOutArray: {
        MethodResult status =
            converted(runtime_->arrayToClient(ctx_, kArrayDescriptorTag, p.descriptor, p.array));
        if (succeeded(status)) {
          *static_cast<SAFEARRAY**>(target) =
              p.array != nullptr ? static_cast<SAFEARRAY*>(p.array->clientArray) : nullptr;
        }
        return status;
      }
      case ClientType::kOutString: {
        if (!checkTextResult(p.text, method_.dispatchName)) {
          textCheckFailed_ = true;
          return kStatusGivenUp;
        }
        MethodResult status =
            converted(runtime_->textToClient(ctx_, p.text, static_cast<BSTR*>(target)));
        context::freeText(ctx_, p.text);
        p.text = nullptr;
        return status;
      }
      case ClientType::kOutBoolean:
        *static_cast<VARIANT_BOOL*>(target) = p.flag != 0 ? VARIANT_TRUE : VARIANT_FALSE;
        return kResultOk;
      case ClientType::kOutDate:
        return converted(runtime_->dateToClient(ctx_, p.dateTime, static_cast<DATE*>(target)));
      case ClientType::kOutObject: {
        // The reference passes to the runtime, whatever it answers.
        void* object = p.object;
        p.object = nullptr;
        return converted(
            runtime_->wrapObject(runtime_, ctx_, object, static_cast<void**>(target)));
      }
      default:
        return kResultOk;
    }
  }

  const MethodDescription& method_;
  const ClientArgument* arguments_;
  DualRuntime* runtime_;
  CallContext* ctx_;
  PreparedParameter prepared_[kMaxClientParameters] = {};
  bool textCheckFailed_ = false;
};

}  // namespace

HRESULT callClientMethod(InterfaceObject* self, ClientInterface version,
                         const MethodDescription& method, const ClientArgument* arguments) {
  ComponentManager* manager = checkInterfaceChain(self, version, CheckWording::kPSelf);
  if (manager == nullptr) return E_UNEXPECTED;
  DualRuntime* runtime = checkRuntime(manager);
  if (runtime == nullptr) return E_UNEXPECTED;
  // A client variable that cannot take a result is refused before anything
  // is converted or run.
  for (int32_t i = 0; i < method.parameterCount; ++i) {
    if (!isInput(method.parameters[i].type) && arguments[i].pointer == nullptr) return E_POINTER;
  }

  CallContext context;
  initContext(runtime, &context);
  MethodCall call(method, arguments, runtime, &context);
  MethodResult status = call.prepare();
  if (succeeded(status)) {
    status = call.run(manager->u.compRef, version);
  } else {
    call.abandon();
  }
  HRESULT result = runtime->finishCall(&context, raw(status));
  return call.textCheckFailed() ? E_UNEXPECTED : result;
}

}  // namespace qor
