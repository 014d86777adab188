#pragma once
// The entry the module calls for an engine slot, written once for every slot:
// it records the call, answers a planned failure, looks up the open handle,
// and only then runs the slot's own work.
#include <cstdint>

#include "host/engine/engine_slots.h"

namespace qor::host {

// What the module passes for a parameter of the slot's work, and how the work
// gets it: as given, except that an open handle arrives as the module's table
// pointer (null when the engine does not know it).
template <typename Parameter>
struct SlotArgument {
  using FromModule = Parameter;
  static Parameter take(FromModule given) { return given; }
};

template <>
struct SlotArgument<OpenHandle*> {
  using FromModule = EngineTableHandle*;
  static OpenHandle* take(FromModule given) { return handleOf(given); }
};

template <auto Work>
struct EngineSlotEntry;

// The entry for `Work`: the vector and slot numbers first, then the module's
// arguments, as every typed call passes them.
template <typename... Parameters, int32_t (*Work)(Parameters...)>
struct EngineSlotEntry<Work> {
  static int32_t entry(uint32_t vector, uint32_t slot,
                       typename SlotArgument<Parameters>::FromModule... given) {
    Kernel& host = Kernel::current();
    if (auto code = host.enter(vector, slot)) return *code;
    // A slot called outside any call (a test's own engine call) is a call of its own.
    if (!host.callBrackets().inCall()) [[unlikely]] {
      CallBracket bracket(host.callBrackets());
      return Work(SlotArgument<Parameters>::take(given)...);
    }
    return Work(SlotArgument<Parameters>::take(given)...);
  }
};

// Puts the entry for `Work` into a slot.
template <auto Work>
void putEngineSlot(Kernel& host, uint32_t vector, uint32_t slot) {
  putSlot(host, vector, slot, &EngineSlotEntry<Work>::entry);
}

}  // namespace qor::host
