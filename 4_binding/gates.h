#pragma once
// The three ways into a component method, written once for every method of
// the catalog (method_catalog.h):
//   - the component-reference gate: takes the reference's lock, prepares the
//     context, writes trace lines, calls the method, restores, unlocks;
//   - the interface gate: the same without trace lines, also setting the
//     context's interface member;
//   - the call-block entry: prepares the context from a CallBlock, writes
//     trace lines, calls the method and stores its result; no lock, nothing
//     restored.
// The method itself is always reached through the component's method table.
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "1_host/call_block.h"
#include "1_host/call_context.h"
#include "1_host/class_object.h"
#include "1_host/component.h"
#include "1_host/custom_handle.h"
#include "2_framework/entered_reference.h"
#include "2_framework/trace_line.h"
#include "2_framework/trace_values.h"
#include "4_binding/method_description.h"
#include "4_binding/method_lines.h"

namespace qor {

namespace gate {

// Entry `entry` of the class member table of the reference's class.
inline const MemberDescriptor* classMember(const ComponentReference* reference, int entry) {
  return &reference->pClassObject->classInformation->classMembers[entry];
}

// Entry `entry` of the member table of the class's interface `interfaceNumber`
// (0 for V1M0, 1 for V1M1).
inline const MemberDescriptor* interfaceMember(const ComponentReference* reference,
                                               int interfaceNumber, int entry) {
  return &reference->pClassObject->classInformation->interfaces[interfaceNumber]
              .descriptor->members[entry];
}

// A CallArgument's value as the method's parameter type. A 16-bit client
// value fills only the low half of its word, so it is read as 16 bits and
// widened with its sign for the methods that take 32.
template <typename T, ClientType kType>
T argumentValue(const CallArgument& argument) {
  if constexpr (std::is_pointer_v<T>) {
    return static_cast<T>(argument.value.pointer);
  } else if constexpr (kType == ClientType::kInt16) {
    return static_cast<T>(argument.value.int16);
  } else {
    static_assert(std::is_same_v<T, int32_t>, "no call-block argument of this type");
    return argument.value.int32;
  }
}

// Interface numbers of the call-block and interface gates.
constexpr int kV1M0 = 0;
constexpr int kV1M1 = 1;

}  // namespace gate

// The gates and the call-block entry of catalog method M, each with the
// method's own arguments after the reference (or handle) and the context.
template <typename M, typename Function = std::remove_const_t<decltype(M::kFunction)>>
struct Gates;

template <typename M, typename... Args>
struct Gates<M, MethodResult (*)(Component*, CallContext*, Args...)> {
  using Method = MethodResult (*)(Component*, CallContext*, Args...);
  static constexpr const MethodLines& kLines = M::kLines;

  static Method method(const Component* component) {
    return reinterpret_cast<Method>(component->methodTable[M::kNumber]);
  }

  // Component-reference gate.
  static int32_t referenceGate(ComponentReference* reference, CallContext* ctx, Args... args) {
    HostBlock* host = boundHostBlock();
    if constexpr (kLines.callLineBeforeLock) {
      if (trace::enabled(host)) trace::write(kLines.gateCall, trace::address(reference));
    }
    EnteredReference entered(host, reference, ctx);
    Component* component = entered.component();
    if (component == nullptr) {
      if (trace::enabled(host)) {
        trace::write(kLines.gateEarly, trace::code(kResultNotEntered), trace::address(reference));
      }
      return raw(kResultNotEntered);
    }
    entered.lend(gate::classMember(reference, M::kClassMember));
    if constexpr (!kLines.callLineBeforeLock) {
      if (trace::enabled(host)) {
        M::callValues(
            [&](auto... values) {
              trace::write(kLines.gateCall, trace::address(reference), trace::address(component),
                           values...);
            },
            args...);
      }
    }
    MethodResult result = method(component)(component, ctx, args...);
    if (trace::enabled(host)) writeGateReturn(result, reference, component, ctx, args...);
    return raw(entered.settle(result));
  }

  // Interface gate of interface kInterface (gate::kV1M0 or gate::kV1M1).
  template <int kInterface>
  static int32_t interfaceGate(CustomHandle* handle, CallContext* ctx, Args... args) {
    ComponentReference* reference = handle->componentReference;
    EnteredReference entered(boundHostBlock(), reference, ctx);
    Component* component = entered.component();
    if (component == nullptr) return raw(kResultNotEntered);
    entered.lend(gate::classMember(reference, M::kClassMember),
                 gate::interfaceMember(reference, kInterface, M::kInterfaceMember));
    return raw(entered.settle(method(component)(component, ctx, args...)));
  }

  // Call-block entry. A block that carries fewer arguments than the method
  // takes or an argument of another kind than the method's parameter, or
  // whose reference has lost its component, is not run (result 5 and 8);
  // the host never builds such a block for a live DataSet.
  static void callBlockEntry(CallBlock* block) {
    if (block->argumentCount < static_cast<int32_t>(sizeof...(Args)) ||
        !argumentKindsMatch(block, std::index_sequence_for<Args...>{})) {
      block->result = raw(kResultOutOfRange);
      return;
    }
    unpackArguments(block, std::index_sequence_for<Args...>{});
  }

 private:
  static constexpr ClientType parameterType(size_t i) {
    return M::kDescription.parameters[i].type;
  }

  template <size_t... I>
  static bool argumentKindsMatch(const CallBlock* block, std::index_sequence<I...>) {
    return ((block->arguments[I].argumentKind == argumentKindOf(parameterType(I))) && ...);
  }

  template <size_t... I>
  static void unpackArguments(CallBlock* block, std::index_sequence<I...>) {
    runBlock(block, gate::argumentValue<Args, parameterType(I)>(block->arguments[I])...);
  }

  static void runBlock(CallBlock* block, Args... args) {
    HostBlock* host = boundHostBlock();
    auto* reference = static_cast<ComponentReference*>(block->target);
    Component* component = reference->component;
    if (component == nullptr) {
      block->result = raw(kResultNotEntered);
      return;
    }
    CallContext* ctx = block->context;
    ctx->memoryOwner = component->owner;
    ctx->interfaceMember =
        gate::interfaceMember(reference, block->interfaceNumber, block->memberNumber);
    ctx->classMember = gate::classMember(reference, M::kClassMember);
    uint32_t comp = trace::address(component);
    if (trace::enabled(host)) {
      if constexpr (kLines.callLineBeforeLock) {
        trace::write(kLines.blockCall, comp);
      } else {
        M::callValues([&](auto... values) { trace::write(kLines.blockCall, comp, values...); },
                      args...);
      }
    }
    MethodResult result = method(component)(component, ctx, args...);
    block->result = raw(result);
    if (trace::enabled(host)) writeBlockReturn(result, comp, ctx, args...);
  }

  static void writeGateReturn(MethodResult result, ComponentReference* reference,
                              Component* component, const CallContext* ctx, Args... args) {
    uint32_t ref = trace::address(reference);
    uint32_t comp = trace::address(component);
    if (succeeded(result)) {
      if constexpr (M::kWritesSuccessLines) {
        M::okValues([&](auto... values) { trace::write(kLines.gateOk, ref, comp, values...); },
                    args...);
      } else {
        trace::write(kLines.gateFail, trace::code(result), ref, comp);
      }
    } else if (trace::showsErrorText(ctx)) {
      trace::Text text(ctx->errorText);
      trace::write(kLines.gateFailText, trace::code(result), ref, comp, text.length(),
                   text.chars());
    } else {
      trace::write(kLines.gateFail, trace::code(result), ref, comp);
    }
  }

  static void writeBlockReturn(MethodResult result, uint32_t comp, const CallContext* ctx,
                               Args... args) {
    if (succeeded(result)) {
      if constexpr (!M::kWritesSuccessLines) {
        trace::write(kLines.blockFail, trace::code(result), comp);
      } else {
        M::blockOkValues(
            [&](auto... values) { trace::write(kLines.blockOk, comp, values...); }, args...);
      }
    } else if (trace::showsErrorText(ctx)) {
      trace::Text text(ctx->errorText);
      trace::write(kLines.blockFailText, trace::code(result), comp, text.length(), text.chars());
    } else {
      trace::write(kLines.blockFail, trace::code(result), comp);
    }
  }
};

}  // namespace qor
