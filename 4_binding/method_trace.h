#pragma once
// A method's trace lines, derived from its catalog description: the line
// formats, composed at compile time from the method's name and the names and
// types of its parameters, and the values each line shows.
#include <array>
#include <cstddef>
#include <cstdint>
#include <tuple>
#include <type_traits>

#include "2_framework/trace_line.h"
#include "2_framework/trace_values.h"
#include "4_binding/method_description.h"
#include "4_binding/method_lines.h"

namespace qor::trace {

enum class Line : uint8_t {
  kGateCall,
  kGateEarly,
  kGateOk,
  kGateFailText,
  kGateFail,
  kBlockCall,
  kBlockOk,
  kBlockFailText,
  kBlockFail,
};

namespace compose {

// Appends text at out[at...] (when out is not none) and gives the new length.
constexpr size_t append(char* out, size_t at, const char* text) {
  for (; *text != '\0'; ++text, ++at) {
    if (out != nullptr) out[at] = *text;
  }
  return at;
}

// The placeholder of a parameter in a CALL or WOIOK suffix.
constexpr const char* placeholder(const Parameter& parameter, bool blockLine) {
  switch (parameter.type) {
    case ClientType::kInt32:
    case ClientType::kInt16:
    case ClientType::kOutInt32:
    case ClientType::kOutBoolean: return "%d";
    case ClientType::kString:
    case ClientType::kOutString:
    case ClientType::kDefinitionBlock: return "%.*s";
    case ClientType::kInArray:
    case ClientType::kOutArray: return parameter.dimensions == 2 ? "[%d %d ]" : "[%d ]";
    case ClientType::kOutObject: return "{%x}";
    // The gate's line names the date but shows no value.
    case ClientType::kOutDate: return blockLine ? "%ul" : "";
    case ClientType::kOpenRequest: return "";
  }
  return "";
}

constexpr bool shown(const Parameter& parameter) {
  return parameter.type != ClientType::kOpenRequest;
}

// ":", then "  name=placeholder" per shown input (or output), then a blank;
// a gate's date value ends the suffix without its blank.
constexpr size_t suffix(const MethodDescription& method, bool outputs, bool blockLine, char* out,
                        size_t at) {
  at = append(out, at, ":");
  bool endsBare = false;
  for (int32_t i = 0; i < method.parameterCount; ++i) {
    const Parameter& parameter = method.parameters[i];
    if (isInput(parameter.type) == outputs || !shown(parameter)) continue;
    at = append(out, at, "  ");
    at = append(out, at, parameter.name);
    at = append(out, at, "=");
    at = append(out, at, placeholder(parameter, blockLine));
    endsBare = parameter.type == ClientType::kOutDate && !blockLine;
  }
  return endsBare ? at : append(out, at, " ");
}

// Whether a method writes the line at all (the setters have no success lines).
constexpr bool exists(const MethodDescription& method, Line line) {
  return !(method.traceForm == TraceForm::kSetterForm &&
           (line == Line::kGateOk || line == Line::kBlockOk));
}

// Writes the line's format to out (when not none) and gives its length.
constexpr size_t format(const MethodDescription& method, Line line, char* out) {
  const bool shortForm = method.traceForm == TraceForm::kShortForm;
  size_t at = 0;
  auto named = [&](const char* head) {
    at = append(out, at, head);
    at = append(out, at, method.name);
    at = append(out, at, "()");
  };
  switch (line) {
    case Line::kGateCall:
      named(shortForm ? "WOI COMPREF-CALL {compRef:%x}->DataSet::"
                      : "WOI COMPREF-CALL {compRef:%x,comp:%x}->DataSet::");
      if (!shortForm) at = suffix(method, false, false, out, at);
      break;
    case Line::kGateEarly:
      named(shortForm ? "WOI COMPREF-RETURN (early) %x={compRef:%x}->DataSet::"
                      : "WOI COMPREF-RETN (Early) %x={compRef:%x}->DataSet::");
      break;
    case Line::kGateOk:
      named("WOI COMPREF-RETURN WOIOK={compRef:%x,comp:%x}->DataSet::");
      at = suffix(method, true, false, out, at);
      break;
    case Line::kGateFailText:
      named(method.traceForm == TraceForm::kSetterForm
                ? "WOI COMPREF-RETURN %x={compRef:%x, comp:%x}->DataSet::"
                : "WOI COMPREF-RETURN %x={compRef:%x,comp:%x}->DataSet::");
      at = append(out, at, " : text=%.*s");
      break;
    case Line::kGateFail:
      named("WOI COMPREF-RETURN %x={compRef:%x,comp:%x}->DataSet::");
      break;
    case Line::kBlockCall:
      named("WOI COMP-CALL {%x}->DataSet::");
      if (!shortForm) at = suffix(method, false, true, out, at);
      break;
    case Line::kBlockOk:
      named("WOI COMP-RETURN WOIOK={%x}->DataSet::");
      at = suffix(method, true, true, out, at);
      break;
    case Line::kBlockFailText:
      named("WOI COMP-RETURN %x={%x}->DataSet::");
      at = append(out, at, " : text=%.*s");
      break;
    case Line::kBlockFail:
      named("WOI COMP-RETURN %x={%x}->DataSet::");
      break;
  }
  return at;
}

}  // namespace compose

// One line of one method as a constant, NUL-terminated format.
template <const MethodDescription& kMethod, Line kLine>
struct ComposedLine {
  static constexpr size_t kLength = compose::format(kMethod, kLine, nullptr);
  static constexpr std::array<char, kLength + 1> kFormat = [] {
    std::array<char, kLength + 1> text{};
    compose::format(kMethod, kLine, text.data());
    return text;
  }();
  static constexpr const char* text() {
    return compose::exists(kMethod, kLine) ? kFormat.data() : nullptr;
  }
};

// The nine formats of a method.
template <const MethodDescription& kMethod>
constexpr MethodLines methodLines() {
  return MethodLines{
      .callLineBeforeLock = kMethod.traceForm == TraceForm::kShortForm,
      .gateCall = ComposedLine<kMethod, Line::kGateCall>::text(),
      .gateEarly = ComposedLine<kMethod, Line::kGateEarly>::text(),
      .gateOk = ComposedLine<kMethod, Line::kGateOk>::text(),
      .gateFailText = ComposedLine<kMethod, Line::kGateFailText>::text(),
      .gateFail = ComposedLine<kMethod, Line::kGateFail>::text(),
      .blockCall = ComposedLine<kMethod, Line::kBlockCall>::text(),
      .blockOk = ComposedLine<kMethod, Line::kBlockOk>::text(),
      .blockFailText = ComposedLine<kMethod, Line::kBlockFailText>::text(),
      .blockFail = ComposedLine<kMethod, Line::kBlockFail>::text(),
  };
}

// Hands `emit` the values of a CALL line (kOutputs false: the inputs as
// passed) or of a WOIOK line (the outputs as the method left them), in the
// order of the line's placeholders. Texts are copied into buffers that live
// until emit returns.
template <const MethodDescription& kMethod, bool kOutputs, bool kBlockLine, size_t I = 0,
          typename Emit, typename Arguments, typename... Shown>
void emitValues(Emit& emit, const Arguments& arguments, Shown... shown) {
  if constexpr (I == std::tuple_size_v<Arguments>) {
    emit(shown...);
  } else {
    constexpr Parameter parameter = kMethod.parameters[I];
    auto next = [&](auto... more) {
      emitValues<kMethod, kOutputs, kBlockLine, I + 1>(emit, arguments, shown..., more...);
    };
    const auto& argument = std::get<I>(arguments);
    if constexpr (isInput(parameter.type) != !kOutputs) {
      next();
    } else if constexpr (parameter.type == ClientType::kInt32 ||
                         parameter.type == ClientType::kInt16) {
      next(static_cast<int32_t>(argument));
    } else if constexpr (parameter.type == ClientType::kString) {
      Text text(argument);
      next(text.length(), text.chars());
    } else if constexpr (parameter.type == ClientType::kDefinitionBlock) {
      // Ten arrays, not a text: shown as a text that cannot be transcoded.
      Text text(nullptr);
      next(text.length(), text.chars());
    } else if constexpr (parameter.type == ClientType::kInArray) {
      if constexpr (parameter.dimensions == 2) {
        next(count(argument), secondCount(argument));
      } else {
        next(count(argument));
      }
    } else if constexpr (parameter.type == ClientType::kOutArray) {
      const ContextArray* array = output(argument);
      if constexpr (parameter.dimensions == 2) {
        next(count(array), secondCount(array));
      } else {
        next(count(array));
      }
    } else if constexpr (parameter.type == ClientType::kOutInt32) {
      next(number(argument));
    } else if constexpr (parameter.type == ClientType::kOutBoolean) {
      next(flag(argument));
    } else if constexpr (parameter.type == ClientType::kOutString) {
      Text text(argument ? *argument : nullptr);
      next(text.length(), text.chars());
    } else if constexpr (parameter.type == ClientType::kOutObject) {
      next(address(argument ? *argument : nullptr));
    } else if constexpr (parameter.type == ClientType::kOutDate) {
      if constexpr (kBlockLine) {
        next(dateLow32(argument));
      } else {
        next();
      }
    } else {
      next();
    }
  }
}

}  // namespace qor::trace
