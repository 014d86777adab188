#pragma once
// A component method table for tests of the framework's entries: method m's
// entry records that it ran, with the context as it saw it, and answers a
// chosen result. Built from the method catalog, so every entry has its
// method's own signature; entry 29 is the class's real CompDtor.
#include <array>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "1_host/call_context.h"
#include "1_host/class_data.h"
#include "1_host/component.h"
#include "4_binding/method_catalog.h"
#include "harness/entry_types.h"
#include "tests/support/result_words.h"

namespace qor::test {

// What a recorded method saw.
struct RecordedCall {
  int method;
  Component* component;
  MemoryOwner* memoryOwner;
  const MemberDescriptor* classMember;
  const MemberDescriptor* interfaceMember;
  LockNode* lockOwner;  // the owner node of the component's reference lock
  std::vector<int32_t> numbers;  // the method's int32 and int16 arguments, in order
};

struct MethodRecorder {
  static std::vector<RecordedCall>& calls() {
    static std::vector<RecordedCall> recorded;
    return recorded;
  }
  // What every recording method answers.
  static int32_t& result() {
    static int32_t answer = 0;
    return answer;
  }
};

template <typename M, typename Function = harness::MethodFunction<M>>
struct RecordingMethod;

template <typename M, typename... Args>
struct RecordingMethod<M, MethodResult (*)(Component*, CallContext*, Args...)> {
  static MethodResult run(Component* component, CallContext* ctx, Args... args) {
    std::vector<int32_t> numbers;
    (
        [&] {
          if constexpr (std::is_integral_v<Args>) numbers.push_back(static_cast<int32_t>(args));
        }(),
        ...);
    MethodRecorder::calls().push_back({M::kNumber, component, ctx->memoryOwner, ctx->classMember,
                                       ctx->interfaceMember,
                                       component->reference->lock.ownerNode, numbers});
    return methodResult(MethodRecorder::result());
  }
};

template <typename... Methods>
std::array<HostEntry, kMethodCount + 1> recordingTable(const ClassData* classData,
                                                       MethodList<Methods...>) {
  std::array<HostEntry, kMethodCount + 1> table{};
  ((table[Methods::kNumber] = reinterpret_cast<HostEntry>(&RecordingMethod<Methods>::run)), ...);
  table[kCompDtorEntry] = classData->componentMethodTable[kCompDtorEntry];
  return table;
}

// Calls an entry whose arguments after the first two are all zero (null
// pointers, 0 numbers).
template <typename Entry>
struct ZeroArguments;

template <typename First, typename... Args>
struct ZeroArguments<int32_t (*)(First, CallContext*, Args...)> {
  static int32_t call(int32_t (*entry)(First, CallContext*, Args...), First first,
                      CallContext* ctx) {
    return entry(first, ctx, Args{}...);
  }
};

template <typename Entry, typename First>
int32_t callWithZeros(Entry entry, First first, CallContext* ctx) {
  return ZeroArguments<Entry>::call(entry, first, ctx);
}

// The number of arguments method M takes after the component and the context.
template <typename Function>
struct MethodArity;
template <typename... Args>
struct MethodArity<MethodResult (*)(Component*, CallContext*, Args...)> {
  static constexpr int32_t kValue = sizeof...(Args);
};
template <typename M>
constexpr int32_t kArity = MethodArity<harness::MethodFunction<M>>::kValue;

// Call-block arguments for method M: each of the kind its catalog entry
// gives, with value 0 (a null pointer).
template <typename M>
std::vector<CallArgument> zeroArguments() {
  std::vector<CallArgument> arguments(static_cast<size_t>(kArity<M>));
  for (int32_t i = 0; i < kArity<M>; ++i) {
    arguments[static_cast<size_t>(i)].argumentKind =
        argumentKindOf(M::kDescription.parameters[i].type);
  }
  return arguments;
}

// Calls `visit.template operator()<M>()` for every method M of the list.
template <typename... Methods, typename Visit>
void forEachMethod(MethodList<Methods...>, Visit&& visit) {
  (visit.template operator()<Methods>(), ...);
}

}  // namespace qor::test
