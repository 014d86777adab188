/*
 * Lets the functions of a class object be called through a CallBlock. Each forwarder looks up its
 * slot in the target's functionTable at call time, so what runs is whatever that table holds then.
 * writeClassForwarders installs the forwarders under the same slot constants they use for the
 * lookup, which keeps the two tables in step.
 */
#include "4_binding/class_forwarders.h"

#include "4_binding/class_functions.h"
#include "4_binding/class_tables.h"

namespace qor {

namespace {

// Slot `slot` of the target class object's function table, as Function.
template <typename Function>
Function classFunction(const CallBlock* block, int slot) {
  auto* classObject = static_cast<ClassObject*>(block->target);
  return reinterpret_cast<Function>(classObject->functionTable[slot]);
}

// The block's first argument as the class function's third parameter.
template <typename Pointer>
Pointer firstArgument(const CallBlock* block) {
  // A block without arguments yields null, which is passed on to the class function as it is.
  return block->argumentCount < 1 ? nullptr : static_cast<Pointer>(block->arguments[0].value.pointer);
}

ClassObject* targetClass(const CallBlock* block) { return static_cast<ClassObject*>(block->target); }

}  // namespace

void forwardClassAddRef(CallBlock* block) {
  block->result = classFunction<ClassCountFunction>(block, kClassAddRef)(
      targetClass(block), block->context, firstArgument<int32_t*>(block));
}

void forwardClassRelease(CallBlock* block) {
  block->result = classFunction<ClassCountFunction>(block, kClassRelease)(
      targetClass(block), block->context, firstArgument<int32_t*>(block));
}

// Here the argument is the place for a reference pointer, whereas forwardClassDelete passes the
// reference itself.
void forwardClassNew(CallBlock* block) {
  block->result = classFunction<ClassNewFunction>(block, kClassNew)(
      targetClass(block), block->context, firstArgument<ComponentReference**>(block));
}

void forwardClassDelete(CallBlock* block) {
  block->result = classFunction<ClassDeleteFunction>(block, kClassDelete)(
      targetClass(block), block->context, firstArgument<ComponentReference*>(block));
}

void writeClassForwarders(HostEntry (&table)[kClassForwarderCount]) {
  table[kClassAddRef] = tableEntry(&forwardClassAddRef);
  table[kClassRelease] = tableEntry(&forwardClassRelease);
  table[kClassNew] = tableEntry(&forwardClassNew);
  table[kClassDelete] = tableEntry(&forwardClassDelete);
}

}  // namespace qor
