#pragma once
// What the catalog says of one DataSet method: its numbers, the interfaces
// that offer it, how a late-bound client names and invokes it, and each of
// its parameters with the form it takes on the client's side and inside the
// module. The class tables, the gates, the call-block entries, the trace
// lines and the client function tables are all derived from these records.
#include <cstdint>

#include "1_host/call_block.h"

namespace qor {

// A parameter's type as the client passes it, which also fixes its
// internal form (the component method's parameter type) and its argument
// kind in a call block.
enum class ClientType : uint8_t {
  kInt32,        // int32 by value
  kInt16,        // int16 by value, in a 32-bit slot of which only the low half counts
  kString,       // a client string in; the method gets a single-byte text
  kInArray,      // a reference to the client's array; the method gets a ContextArray
  kOutInt32,     // the client's own int32, written by the method
  kOutString,    // a client string out; the method gives a text
  kOutBoolean,   // the client's 16-bit boolean; the method gives a byte
  kOutDate,      // the client's date; the method gives a double
  kOutObject,    // the client's interface pointer; the method gives an object interface
  kOutArray,     // the client's array variable; the method gives a ContextArray
  kOpenRequest,  // init's open request: the creator's record, never a client's
  kDefinitionBlock,  // defineVariables' block of ten arrays: likewise
};

// The element kind codes of array descriptors, and the internal element each
// stands for.
enum class ArrayElement : int32_t {
  kNone = 0,
  kFlag = 2,    // one byte per element, non-zero = set
  kByte = 3,
  kShort = 4,
  kInt = 5,
  kDouble = 7,
  kText = 8,
};

// One parameter, after the component and the context.
struct Parameter {
  const char* name;
  ClientType type;
  ArrayElement element;  // arrays only
  int32_t dimensions;    // arrays only: 1 or 2
};

constexpr bool isArray(ClientType type) {
  return type == ClientType::kInArray || type == ClientType::kOutArray;
}

// Inputs are converted before the call and shown on the CALL line; outputs
// are converted after a successful call and shown on the WOIOK line.
constexpr bool isInput(ClientType type) {
  switch (type) {
    case ClientType::kInt32:
    case ClientType::kInt16:
    case ClientType::kString:
    case ClientType::kInArray:
    case ClientType::kOpenRequest:
    case ClientType::kDefinitionBlock:
      return true;
    default:
      return false;
  }
}

// The argument kind of a parameter in a call block (creator records have none).
constexpr ArgumentKind argumentKindOf(ClientType type) {
  switch (type) {
    case ClientType::kInt32: return kArgumentIntIn;
    case ClientType::kInt16: return kArgumentShortIn;
    case ClientType::kString: return kArgumentTextIn;
    case ClientType::kInArray:
    case ClientType::kOutArray: return kArgumentArray;
    case ClientType::kOutInt32: return kArgumentIntOut;
    case ClientType::kOutString: return kArgumentTextOut;
    case ClientType::kOutBoolean: return kArgumentBooleanOut;
    case ClientType::kOutDate: return kArgumentDateTimeOut;
    case ClientType::kOutObject: return kArgumentObjectOut;
    default: return ArgumentKind{0};
  }
}

// Which client interfaces offer a method.
enum class Interfaces : uint8_t {
  kCreatorOnly,  // init and defineVariables: the creator's gate table only
  kV1M0AndV1M1,
  kV1M1Only,
};

// How a late-bound client invokes a method.
enum class InvokeKind : uint8_t { kMethod, kPropertyGet, kPropertyPut };

// Which set of gate trace lines a method writes: the getters name only the
// reference before the lock; the label and type setters have no success
// line; every other method writes its full CALL line after the lock.
enum class TraceForm : uint8_t { kShortForm, kFullForm, kSetterForm };

struct MethodDescription {
  int32_t number;           // index in the component method and gate tables
  const char* name;         // as the trace lines and the type library give it
  int32_t classMember;      // entry of the class member table
  int32_t interfaceMember;  // entry of the interface member tables; 0 without an interface
  Interfaces interfaces;
  InvokeKind invokeKind;
  const char* dispatchName;  // the member name of a late-bound client
  TraceForm traceForm;
  const Parameter* parameters;
  int32_t parameterCount;
};

// The slot of a client method in the V1M0 and V1M1 function tables: after
// the three IUnknown and four IDispatch slots, in method order from 2.
constexpr int32_t clientSlot(const MethodDescription& method) { return method.number + 5; }

}  // namespace qor
