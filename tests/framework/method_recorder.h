#pragma once
// A component method table for tests of the framework's entries: method m's
// entry records that it ran, with the context as it saw it, and answers a
// chosen result. Built from the method catalog, so every entry has its
// method's own signature; entry 29 is the class's real CompDtor.
#include <array>
#include <cstdint>
#include <vector>

#include "framework/call_context.h"
#include "framework/class_data.h"
#include "framework/component.h"
#include "framework/method_catalog.h"
#include "harness/entry_types.h"

namespace qor::test {

// What a recorded method saw.
struct RecordedCall {
  int method;
  Component* component;
  MemoryOwner* memoryOwner;
  const MemberDescriptor* classMember;
  const MemberDescriptor* interfaceMember;
  LockNode* lockOwner;  // the owner node of the component's reference lock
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
struct RecordingMethod<M, int32_t (*)(Component*, CallContext*, Args...)> {
  static int32_t run(Component* component, CallContext* ctx, Args...) {
    MethodRecorder::calls().push_back({M::kNumber, component, ctx->memoryOwner, ctx->classMember,
                                       ctx->interfaceMember,
                                       component->reference->lock.ownerNode});
    return MethodRecorder::result();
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
struct MethodArity<int32_t (*)(Component*, CallContext*, Args...)> {
  static constexpr int32_t kValue = sizeof...(Args);
};
template <typename M>
constexpr int32_t kArity = MethodArity<harness::MethodFunction<M>>::kValue;

// Calls `visit.template operator()<M>()` for every method M of the list.
template <typename... Methods, typename Visit>
void forEachMethod(MethodList<Methods...>, Visit&& visit) {
  (visit.template operator()<Methods>(), ...);
}

}  // namespace qor::test
