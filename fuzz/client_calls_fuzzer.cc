// A byte stream decoded into a sequence of calls a client program makes on a
// fresh DataSet through the function tables of the interface pointers the
// host hands out: every method slot of V1M0 and V1M1, QueryInterface,
// AddRef and Release kept balanced, the automation slots with any locale,
// interface id, names and parameters, and InterfaceSupportsErrorInfo. The
// client's values are what a client may really pass: strings of any content
// and length (embedded NULs too), arrays of the right or a wrong element type
// and dimension count with any extents and lower bounds, none for a string,
// an array, an input array's reference or an output variable.
//
// After every call the client owns exactly what the call gave it: once it has
// checked and freed those values (and taken the thread's error information),
// the automation library holds as many blocks as before the call, the call
// contexts' pool is empty, no context is open, the host's interface objects
// are the ones the client holds, and no pool or service saw misuse. After the
// last Release and the close nothing is left: no host block, table handle,
// loaded format, client block, wrapped object or type-information reference.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "1_host/class_data.h"
#include "1_host/class_ids.h"
#include "1_host/interface_object.h"
#include "4_binding/method_descriptions.h"
#include "5_interface/client_parameter.h"
#include "fuzz/bookmark_pool.h"
#include "fuzz/byte_stream.h"
#include "fuzz/edge_values.h"
#include "fuzz/fuzz_table.h"
#include "harness/client_calls.h"
#include "harness/dataset_harness.h"
#include "harness/type_library_double.h"
#include "platform/automation.h"
#include "host/runtime/client_interfaces.h"
#include "host/runtime/dual_runtime.h"
#include "host/format_service/format_service.h"
#include "host/contexts/host_context.h"
#include "host/modules/sibling_modules.h"
#include "host/host.h"
#include "host/engine/table_engine.h"

namespace {

using qor::ArrayElement;
using qor::ClientType;
using qor::MethodDescription;
using qor::Parameter;
using qor::fuzz::BookmarkPool;
using qor::fuzz::ByteStream;
using qor::fuzz::edgeShort;
using qor::fuzz::edgeWord;
using qor::fuzz::kFuzzWordCount;
using qor::fuzz::kFuzzWords;
namespace catalog = qor::catalog;

// Each broken expectation in this program ends here. The message goes to stderr first, then
// abort() stops the process, so the fuzzing engine records the current input as a crash. As it
// does not return, code after a failed check may rely on what was checked.
[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "client_calls_fuzzer: %s\n", what.c_str());
  std::abort();
}

// "0x" and eight digits take ten characters and the terminator an eleventh, so sixteen bytes
// always suffice. E_NOINTERFACE, for instance, prints as 0x80004002.
std::string hex(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", value);
  return text;
}

// No bytes are copied: the same record is viewed under the platform's type. This holds only while
// qor::Guid keeps the sixteen-byte layout of GUID, and the reference lives as long as the record
// it was made from.
const GUID& asGuid(const qor::Guid& guid) { return reinterpret_cast<const GUID&>(guid); }

// Locales: neutral, English ones, others, and any word.
LCID someLocale(ByteStream& in) {
  static const LCID kLocales[] = {0, 0x409, 0x809, 9, 0x407, 0x40C, 0x400, 0x800, 0x7F};
  uint8_t choice = in.byte();
  // With nine entries a choice of 100 takes entry 1 (100 % 9), which is 0x409. Only choices of 200
  // and above read four more bytes for an arbitrary locale.
  if (choice < 200) return kLocales[choice % (sizeof kLocales / sizeof kLocales[0])];
  return in.word32();
}

BSTR widen(const std::string& text) {
  std::vector<OLECHAR> units(text.begin(), text.end());
  // Copying a plain char may carry its sign into the wider unit, so every unit is written again
  // from the unsigned byte: 0xE9 becomes 0x00E9, not 0xFFE9. The length is passed on explicitly,
  // which lets embedded NULs survive.
  for (size_t i = 0; i < text.size(); ++i) units[i] = static_cast<uint8_t>(text[i]);
  return SysAllocStringLen(units.data(), static_cast<UINT>(units.size()));
}

// A client string, owned by the caller; none now and then.
BSTR someText(ByteStream& in) {
  // One byte picks the kind: below 16 no string at all, 16 to 179 a word from the fuzz table's
  // list, 180 to 204 a run of X that may be long, and from 205 up to forty arbitrary units.
  uint8_t choice = in.byte();
  if (choice < 16) return nullptr;
  if (choice < 180) return widen(kFuzzWords[choice % kFuzzWordCount]);
  if (choice < 205) {
    uint32_t length = in.count(300);
    // Given no source, the library allocates the units without setting them, so the loop below has
    // to write each one. The length is usually 0 to 300 but can reach 65535.
    BSTR text = SysAllocStringLen(nullptr, length);
    if (text != nullptr) {
      for (uint32_t i = 0; i < length; ++i) text[i] = u'X';
    }
    return text;
  }
  // Any code units, NULs and units above Latin-1 among them.
  uint32_t length = in.byte() % 41;
  std::vector<OLECHAR> units;
  for (uint32_t i = 0; i < length; ++i) {
    uint8_t unit = in.byte();
    // Bytes 0 to 7 and 128 to 135 become NUL, which makes embedded NULs frequent: 130 % 128 is 2,
    // so 130 gives NUL, while 65 stays the letter A. Bytes from 200 on are dropped and the next
    // two bytes form the unit.
    units.push_back(unit < 200 ? static_cast<OLECHAR>(unit % 128 < 8 ? 0 : unit)
                               : static_cast<OLECHAR>(in.word16()));
  }
  return SysAllocStringLen(units.data(), length);
}

// The client element type of each element kind.
VARTYPE clientTypeOf(ArrayElement element) {
  // Both flags and bytes travel as unsigned bytes. The mapping serves two directions: ArrayMaker
  // creates arguments with it, and checkArray() holds the arrays a call returns against it, so a
  // change here moves both.
  switch (element) {
    case ArrayElement::kFlag:
    case ArrayElement::kByte: return VT_UI1;
    case ArrayElement::kShort: return VT_I2;
    case ArrayElement::kInt: return VT_I4;
    case ArrayElement::kDouble: return VT_R8;
    case ArrayElement::kText: return VT_BSTR;
    default: return VT_EMPTY;
  }
}

// Keeps the bytes of a bookmark array the DataSet handed out.
void keepBookmarks(BookmarkPool& pool, SAFEARRAY* array) {
  VARTYPE type = VT_EMPTY;
  // The order of the tests matters: the array must exist before its dimension is asked for, and
  // only a one-dimensional array of bytes has a first extent that equals its size in bytes, which
  // is what keep() expects as length.
  if (array == nullptr || SafeArrayGetDim(array) != 1 || FAILED(SafeArrayGetVartype(array, &type)) ||
      type != VT_UI1) {
    return;
  }
  pool.keep(static_cast<const uint8_t*>(array->pvData), array->rgsabound[0].cElements);
}

// A client array made from the stream: mostly of the element type and
// dimension count the parameter declares, sometimes of another; extents
// small or large, lower bounds anywhere. None when the library has no
// storage for it.
class ArrayMaker {
 public:
  // Only references are stored, so the stream and the pool must outlive the maker. The pool is
  // shared with the client, which adds to it after calls; a bookmark kept from one call can thus
  // turn up in the arguments of a later one.
  ArrayMaker(ByteStream& in, BookmarkPool& bookmarks) : in_(in), bookmarks_(bookmarks) {}

  SAFEARRAY* make(ArrayElement element, int32_t dimensions) {
    VARTYPE type = clientTypeOf(element);
    // This one byte steers the whole array: below 20 the element type is replaced, from 20 to 31
    // the dimension count, and from 160 a one-dimensional byte array is taken from the kept
    // bookmarks if there are any. Everything else keeps the declared shape. The caller owns the
    // result and must destroy it.
    uint8_t shape = in_.byte();
    if (element == ArrayElement::kByte && dimensions == 1 && shape >= 160 &&
        !bookmarks_.empty()) {
      // pick() divides by the number of whole bookmarks, so it may be reached only after the pool
      // was found not empty.
      return bookmark(shape);
    }
    if (shape < 20) {
      static const VARTYPE kOthers[] = {VT_UI1, VT_I2,  VT_I4,    VT_R8,  VT_BSTR, VT_BOOL,
                                        VT_I1,  VT_UI2, VT_VARIANT, VT_R4, VT_DATE, VT_UI4};
      type = kOthers[in_.byte() % (sizeof kOthers / sizeof kOthers[0])];
    }
    UINT count = static_cast<UINT>(dimensions);
    if (shape >= 20 && shape < 32) count = 1 + in_.byte() % 3;
    // There is room for three dimensions. The altered count stays within 1 to 3, and a declared
    // count must do so too, as the loop below writes one bound for each dimension.
    SAFEARRAYBOUND bounds[3] = {};
    uint64_t elements = 1;
    for (UINT d = 0; d < count; ++d) {
      // An extent is normally 0 to 6, so empty arrays are common, and now and then up to 65535.
      // The product is kept in 64 bits, where even three of the largest extents fit without
      // wrapping.
      bounds[d].cElements = in_.count(6);
      bounds[d].lLbound = in_.byte() < 224 ? 0 : edgeWord(in_);
      elements *= bounds[d].cElements;
    }
    // Large enough to cross every size the layers turn on, small enough to stay quick.
    if (elements > 300000) {
      // Reducing each extent to 0 to 6 leaves at most 216 elements in three dimensions. Extents
      // 65535 and 6 give 393210 elements, over the limit, and become 1 and 6. The product is not
      // needed again: fill() works from the finished array's own bounds.
      for (UINT d = 0; d < count; ++d) bounds[d].cElements %= 7;
    }
    SAFEARRAY* array = SafeArrayCreate(type, count, bounds);
    if (array != nullptr) fill(array, type);
    return array;
  }

 private:
  // A position bookmark or a list of them: whole, cut or altered.
  SAFEARRAY* bookmark(uint8_t shape) {
    std::vector<uint8_t> values = bookmarks_.pick(in_, shape, true);
    // A shape divisible by 5, such as 165, gives the list an unusual lower bound while its bytes
    // stay the same.
    LONG lower = shape % 5 == 0 ? edgeWord(in_) : 0;
    SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, lower, static_cast<ULONG>(values.size()));
    // A shape of 248 or above may cut the run down to nothing. The array is then still created,
    // with no elements, and there is nothing to copy.
    if (array != nullptr && !values.empty()) {
      std::memcpy(array->pvData, values.data(), values.size());
    }
    return array;
  }

  // The first elements from the stream; the rest stay zero (none for texts).
  void fill(SAFEARRAY* array, VARTYPE type) {
    uint64_t elements = 1;
    for (USHORT d = 0; d < array->cDims; ++d) elements *= array->rgsabound[d].cElements;
    // Only 512 elements are filled at most, so a large array neither uses up the input nor slows
    // the run. Elements are addressed by their flat position in storage, whatever the dimension
    // count.
    uint64_t filled = elements < 512 ? elements : 512;
    // Read once for the whole array. For bytes, a value below 64 takes each element from the
    // stream; any other gives all filled elements the same small value, so 100 fills them with 1
    // (100 % 3). That makes uniform flag arrays likely, at no cost in input.
    uint8_t pattern = in_.byte();
    for (uint64_t i = 0; i < filled; ++i) {
      switch (type) {
        case VT_UI1:
        case VT_I1:
          static_cast<uint8_t*>(array->pvData)[i] = pattern < 64 ? in_.byte() : pattern % 3;
          break;
        case VT_I2:
        case VT_UI2:
          static_cast<int16_t*>(array->pvData)[i] = edgeShort(in_);
          break;
        case VT_BOOL:
          static_cast<VARIANT_BOOL*>(array->pvData)[i] =
              pattern < 128 ? static_cast<VARIANT_BOOL>(in_.word16()) : VARIANT_TRUE;
          break;
        case VT_I4:
        case VT_UI4:
          static_cast<int32_t*>(array->pvData)[i] = edgeWord(in_);
          break;
        case VT_R4:
          static_cast<float*>(array->pvData)[i] = static_cast<float>(edgeWord(in_));
          break;
        case VT_R8:
        case VT_DATE:
          static_cast<double*>(array->pvData)[i] =
              in_.byte() < 128 ? static_cast<double>(edgeWord(in_)) : in_.number();
          break;
        case VT_BSTR:
          // The array takes over the string, and destroying the array frees it. Some entries are
          // none, as someText() may return no string.
          static_cast<BSTR*>(array->pvData)[i] = someText(in_);
          break;
        case VT_VARIANT: {
          VARIANT& element = static_cast<VARIANT*>(array->pvData)[i];
          // The new array's storage is zeroed, so the variant starts as VT_EMPTY and can be set
          // directly, with nothing to clear first.
          V_VT(&element) = VT_I4;
          V_I4(&element) = edgeWord(in_);
          break;
        }
        default: break;
      }
      // Past the end of the input the stream yields only zeros, so going on would add nothing. The
      // test comes after the write, hence at least one element is set whenever the array has any.
      if (in_.empty()) break;
    }
  }

  ByteStream& in_;
  BookmarkPool& bookmarks_;
};

// Marks a client's output variable the call has not written.
SAFEARRAY untouchedArrayMark{};
OLECHAR untouchedTextUnits[4] = {0, 0, 0, 0};
// A BSTR is preceded by its length in four bytes. Pointing at the third unit leaves two zero units
// in front, so the mark reads as a valid empty string. It was not allocated by the library and
// must never be handed to SysFreeString.
const BSTR kUntouchedText = &untouchedTextUnits[2];
// Used by its address alone: a variable that still holds it after the call was not written. The
// same address, cast, marks the interface and type-information variables as well.
SAFEARRAY* const kUntouchedArray = &untouchedArrayMark;

// One client argument of a method slot: the value passed, or the variable a
// reference points at.
struct Argument {
  // Carries 32-bit and 16-bit integers alike; for the latter the upper half can hold arbitrary
  // bits.
  int32_t number = 0;
  BSTR text = nullptr;
  SAFEARRAY* array = nullptr;
  bool noReference = false;  // a none reference instead of the variable's address
  int32_t outNumber = 0;
  BSTR outText = kUntouchedText;
  // Neither VARIANT_TRUE (-1) nor VARIANT_FALSE (0), so a call that succeeds without writing its
  // flag fails the boolean check in method().
  VARIANT_BOOL outFlag = 0x55;
  DATE outDate = 0;
  // Starts as null, not as a mark, because releaseObject() is run on it after every call and skips
  // null.
  IUnknown* outObject = nullptr;
  SAFEARRAY* outArray = kUntouchedArray;
};

// Turns an Argument into exactly the type the slot declares, chosen at compile time. References
// point into the Argument itself, so it has to stay in place until the call's results were read.
// For an input array there are two kinds of none: no reference at all, or a reference to a
// variable holding null.
template <ClientType kType>
typename qor::ClientParameterOf<kType>::type slotValue(Argument& argument) {
  if constexpr (kType == ClientType::kInt32 || kType == ClientType::kInt16) {
    return argument.number;
  } else if constexpr (kType == ClientType::kString) {
    return argument.text;
  } else if constexpr (kType == ClientType::kInArray) {
    return argument.noReference ? nullptr : &argument.array;
  } else if constexpr (kType == ClientType::kOutInt32) {
    return argument.noReference ? nullptr : &argument.outNumber;
  } else if constexpr (kType == ClientType::kOutString) {
    return argument.noReference ? nullptr : &argument.outText;
  } else if constexpr (kType == ClientType::kOutBoolean) {
    return argument.noReference ? nullptr : &argument.outFlag;
  } else if constexpr (kType == ClientType::kOutDate) {
    return argument.noReference ? nullptr : &argument.outDate;
  } else if constexpr (kType == ClientType::kOutObject) {
    return argument.noReference ? nullptr : &argument.outObject;
  } else {
    // The last branch accepts output arrays only, so a client type added later stops the build
    // here until it gets a branch of its own.
    static_assert(kType == ClientType::kOutArray);
    return argument.noReference ? nullptr : &argument.outArray;
  }
}

// The slot functions take the interface object and the module's own
// identifier records; they are called through exactly their own types.
using Self = qor::InterfaceObject*;

// Slots follow the COM layout: 0 to 2 are QueryInterface, AddRef and Release on every interface.
// On the custom interfaces 3 to 6 are the IDispatch methods, while on ISupportErrorInfo slot 3 is
// InterfaceSupportsErrorInfo. The caller must therefore know which interface the object is before
// asking for a slot above 2.
template <typename Function>
Function slotOf(void* object, int slot) {
  return qor::harness::slotFunction<Function>(object, slot);
}

const qor::Guid* idArgument(const GUID* id) { return reinterpret_cast<const qor::Guid*>(id); }

ULONG addRefThrough(void* object) {
  using Slot = ULONG(STDMETHODCALLTYPE*)(Self);
  return slotOf<Slot>(object, 1)(static_cast<Self>(object));
}

ULONG releaseThrough(void* object) {
  using Slot = ULONG(STDMETHODCALLTYPE*)(Self);
  return slotOf<Slot>(object, 2)(static_cast<Self>(object));
}

using SlotCall = HRESULT (*)(void* self, Argument* arguments);

// Calls method kNumber through its slot of the interface's function table
// with the arguments as the slot's own parameter types.
template <size_t kNumber,
          typename = std::make_index_sequence<static_cast<size_t>(
              catalog::kMethods[kNumber]->parameterCount)>>
struct MethodCaller;

// The index sequence has one entry for each parameter of the description, and expanding it yields
// both the function type and the argument list. The signature used for the call thus comes
// straight from the catalog, and arguments[I] must hold the value for parameter I.
template <size_t kNumber, size_t... I>
struct MethodCaller<kNumber, std::index_sequence<I...>> {
  static constexpr const MethodDescription& kMethod = *catalog::kMethods[kNumber];
  using Slot = HRESULT(STDMETHODCALLTYPE*)(
      Self, typename qor::ClientParameterOf<kMethod.parameters[I].type>::type...);
  static HRESULT call(void* self, Argument* arguments) {
    (void)arguments;
    Slot slot = slotOf<Slot>(self, qor::clientSlot(kMethod));
    return slot(static_cast<Self>(self), slotValue<kMethod.parameters[I].type>(arguments[I])...);
  }
};

template <size_t kNumber>
constexpr SlotCall slotCallOf() {
  // Methods of this kind have no client slot, so their entry is null and must not be called.
  // Testing it with if constexpr also keeps a caller from being instantiated for them.
  if constexpr (catalog::kMethods[kNumber]->interfaces == qor::Interfaces::kCreatorOnly) {
    return nullptr;
  } else {
    return &MethodCaller<kNumber>::call;
  }
}

template <size_t... N>
constexpr std::array<SlotCall, sizeof...(N)> slotCalls(std::index_sequence<N...>) {
  return {slotCallOf<N>()...};
}

// Built at compile time, one entry for each catalog method in catalog order. method() looks
// entries up by method.number, which therefore has to equal the method's position in kMethods.
constexpr std::array<SlotCall, qor::kMethodCount> kSlotCalls =
    slotCalls(std::make_index_sequence<qor::kMethodCount>());

constexpr int kFirstClientMethod = 2;
// The size of the argument array in method(), which is indexed up to parameterCount without
// another test. A described method with more parameters needs a larger value here.
constexpr int kMostParameters = 16;

// The client values of one automation call: the variants, the variables
// by-reference variants point at, and what those held before the call (the
// client's own, freed after the call as well as whatever the call put there).
struct InvokeValues {
  // Resized once before any variant is filled, so references to its elements stay good while the
  // values are made.
  std::vector<VARIANT> arguments;  // rgvarg, last argument first
  // The variables are in deques because variants store pointers to them: appending to a deque
  // leaves earlier elements where they are, while a growing vector would move them and leave those
  // pointers dangling.
  std::deque<VARIANT> inner;       // behind VT_BYREF | VT_VARIANT
  std::deque<SAFEARRAY*> arrays;
  // Runs parallel to arrays: entry i is what variable i held before the call, and a difference
  // afterwards shows that the call stored another array. textsBefore does the same for texts.
  std::vector<SAFEARRAY*> arraysBefore;
  std::deque<BSTR> texts;
  std::vector<BSTR> textsBefore;
  std::deque<int32_t> numbers;
  std::deque<VARIANT_BOOL> flags;
  std::deque<DATE> dates;
  std::deque<IUnknown*> objects;
};

// The client: its interface pointers and the references it holds on each.
struct HeldInterface {
  // One entry stands for one distinct pointer, with all the references the client has on it. An
  // entry whose count drops to zero is removed, so the length of the list is the number of objects
  // the host should have alive.
  void* object;
  LONG references;
};

class Client {
 public:
  Client(ByteStream& in, qor::host::DualRuntimeHost& runtime, qor::host::HostOwner& callOwner,
         void* first)
      : in_(in), runtime_(runtime), callOwner_(callOwner), arrays_(in, bookmarks_) {
    // The client takes over the one reference that came with the first pointer.
    held_.push_back({first, 1});
    // The baseline for settle(): blocks already live now, such as those of earlier set-up, are not
    // charged to any call.
    clientBlocks_ = qorPlatformLiveBlocks();
  }

  // Runs one call; false once the input is used up.
  bool step() {
    if (in_.empty()) return false;
    uint8_t op = in_.byte();
    std::string what;
    HRESULT hr = S_OK;
    // AddRef and Release return counts, so for them hr keeps its initial S_OK without meaning
    // anything. The flag stops settle() from reading that as a success that must leave no error
    // information.
    bool hresult = true;
    // Nine values have a case of their own and the remaining seven, 9 to 15, go to the custom
    // methods; Invoke has two. An op of 43 gives 11 and so calls a method. A helper that finds no
    // fitting interface makes no call and returns S_FALSE, but settle() still runs.
    switch (op % 16) {
      case 0: hr = queryInterface(what); break;
      case 1: addRef(what); hresult = false; break;
      case 2: release(what); hresult = false; break;
      case 3: hr = typeInfoCount(what); break;
      case 4: hr = typeInfo(what); break;
      case 5: hr = idsOfNames(what); break;
      case 6:
      case 7: hr = invoke(what); break;
      case 8: hr = supportsErrorInfo(what); break;
      default: hr = method(what); break;
    }
    settle(what, hresult && hr == S_OK);
    return true;
  }

  // Gives back every reference; the host gives back the type information
  // the interface objects cached as it frees them.
  void releaseAll() {
    for (HeldInterface& held : held_) {
      while (held.references > 0) {
        // Every Release has to report precisely the references still recorded for that one
        // pointer, down to 0 for the last. The object may be gone after that, so the loop does not
        // touch it again.
        ULONG count = releaseThrough(held.object);
        --held.references;
        if (count != static_cast<ULONG>(held.references)) {
          fail("the last Releases answered " + std::to_string(count) + " for " +
               std::to_string(held.references) + " references left");
        }
      }
    }
    held_.clear();
  }

 private:
  // --- choices ---------------------------------------------------------------

  static const qor::Guid& idOf(void* object) {
    // The id is read from the live object rather than stored beside it, so this must not be used
    // on a pointer after its last Release.
    return static_cast<qor::InterfaceObject*>(object)->iid;
  }
  static bool isCustom(void* object) {
    return !qor::sameGuid(idOf(object), qor::kSupportErrorInfoIid);
  }
  static bool isV1M1(void* object) { return qor::sameGuid(idOf(object), qor::IYO_V1M1_IID); }

  // Needs at least one entry, as the list's size is the divisor. release() keeps the last
  // reference for that reason; after releaseAll() no further step may run.
  HeldInterface& anyHeld() { return held_[in_.byte() % held_.size()]; }
  // A held custom interface (V1M1 when `second` is asked); null when none is held.
  HeldInterface* customHeld(bool second) {
    // The candidates are gathered first so that one byte chooses evenly among them; with no
    // candidate no byte is read. The returned pointer refers into held_ and is good only until an
    // entry is added or removed.
    std::vector<HeldInterface*> fitting;
    for (HeldInterface& held : held_) {
      if (isCustom(held.object) && (!second || isV1M1(held.object))) fitting.push_back(&held);
    }
    if (fitting.empty()) return nullptr;
    return fitting[in_.byte() % fitting.size()];
  }

  // Interface ids a client asks for: the DataSet's, the standard ones, the
  // class id, IID_NULL and any sixteen bytes; a none reference now and then.
  const GUID* someInterfaceId() {
    static const GUID* const kIds[] = {&asGuid(qor::IYO_V1M0_IID),  &asGuid(qor::IYO_V1M1_IID),
                                       &asGuid(qor::kSupportErrorInfoIid), &IID_IUnknown,
                                       &IID_IDispatch, &asGuid(qor::IYO_V1M1_CLSID), &IID_NULL};
    uint8_t choice = in_.byte();
    if (choice < 8) return nullptr;
    if (choice < 236) return kIds[choice % (sizeof kIds / sizeof kIds[0])];
    // The bytes go into a member because the caller uses the pointer after this function returns.
    // The next arbitrary id overwrites them, so only one such id can be in use at a time.
    for (uint8_t& b : anyId_.bytes) b = in_.byte();
    return reinterpret_cast<const GUID*>(&anyId_);
  }
  // IID_NULL, which GetIDsOfNames and Invoke take, most of the time.
  const GUID* reservedId() { return in_.byte() < 224 ? &IID_NULL : someInterfaceId(); }

  // Eight byte values of 256, so about one reference in thirty-two is none.
  bool noReference() { return in_.byte() < 8; }

  // --- IUnknown --------------------------------------------------------------

  HRESULT queryInterface(std::string& what) {
    HeldInterface& held = anyHeld();
    const GUID* id = someInterfaceId();
    bool none = noReference();
    void* out = reinterpret_cast<void*>(&untouchedArrayMark);
    using Slot = HRESULT(STDMETHODCALLTYPE*)(Self, const qor::Guid*, void**);
    HRESULT hr = slotOf<Slot>(held.object, 0)(static_cast<Self>(held.object), idArgument(id),
                                                                   none ? nullptr : &out);
    what = "QueryInterface " + hex(static_cast<uint32_t>(hr));
    if (hr == S_OK) {
      // Success must have produced a real pointer. With no variable to write to, S_OK is wrong by
      // itself, and the mark still in place means that the variable was never written.
      if (none || out == nullptr || out == &untouchedArrayMark) fail(what + " gave no interface");
      bool known = false;
      // The same pointer may come back for an interface already held. It then counts as one more
      // reference on the existing entry; a second entry would upset both the expected Release
      // counts and the comparison with the host's live objects.
      for (HeldInterface& other : held_) {
        if (other.object == out) {
          ++other.references;
          known = true;
        }
      }
      if (!known) held_.push_back({out, 1});
    } else if (hr == E_NOINTERFACE && !none && out != nullptr) {
      // COM requires the variable to be set to null when the interface is not supported, so the
      // untouched mark is an error here too, not just a stray pointer.
      fail(what + " left an interface in the client's variable");
    }
    return hr;
  }

  void addRef(std::string& what) {
    HeldInterface& held = anyHeld();
    ULONG count = addRefThrough(held.object);
    // AddRef returns the new count, so the client's own count goes up before the two are compared.
    ++held.references;
    what = "AddRef";
    if (count != static_cast<ULONG>(held.references)) {
      fail("AddRef answered " + std::to_string(count) + " for " +
           std::to_string(held.references) + " references");
    }
  }

  // Never the client's last reference: the sequence keeps one to the end.
  void release(std::string& what) {
    what = "Release";
    HeldInterface& held = anyHeld();
    LONG total = 0;
    for (HeldInterface& each : held_) total += each.references;
    // With a single reference left in total no call is made, and the step does nothing beyond the
    // checks in settle().
    if (total <= 1) return;
    ULONG count = releaseThrough(held.object);
    --held.references;
    if (count != static_cast<ULONG>(held.references)) {
      fail("Release answered " + std::to_string(count) + " for " +
           std::to_string(held.references) + " references left");
    }
    if (held.references == 0) {
      // The pointer is copied out because held refers to an element of the list, and erase_if
      // moves elements while it still evaluates the predicate.
      void* gone = held.object;
      std::erase_if(held_, [gone](const HeldInterface& each) { return each.object == gone; });
    }
  }

  // --- automation ------------------------------------------------------------

  HRESULT typeInfoCount(std::string& what) {
    HeldInterface* held = customHeld(false);
    what = "GetTypeInfoCount";
    if (held == nullptr) return S_FALSE;
    // An arbitrary start value other than 1, the only count accepted on success, so an unwritten
    // variable is noticed.
    UINT count = 7;
    bool none = noReference();
    using Slot = HRESULT(STDMETHODCALLTYPE*)(Self, UINT*);
    HRESULT hr = slotOf<Slot>(held->object, 3)(static_cast<Self>(held->object),
                                               none ? nullptr : &count);
    what += " " + hex(static_cast<uint32_t>(hr));
    if (hr == S_OK && count != 1) fail(what + " counted " + std::to_string(count));
    return hr;
  }

  HRESULT typeInfo(std::string& what) {
    HeldInterface* held = customHeld(false);
    what = "GetTypeInfo";
    if (held == nullptr) return S_FALSE;
    uint8_t choice = in_.byte();
    // Mostly index 0, then 1 for choices 224 to 239, and any 32-bit value above that.
    UINT index = choice < 224 ? 0 : choice < 240 ? 1 : in_.word32();
    LCID lcid = someLocale(in_);
    bool none = noReference();
    ITypeInfo* info = reinterpret_cast<ITypeInfo*>(&untouchedArrayMark);
    using Slot = HRESULT(STDMETHODCALLTYPE*)(Self, UINT, LCID, ITypeInfo**);
    HRESULT hr = slotOf<Slot>(held->object, 4)(static_cast<Self>(held->object), index, lcid,
                                                                   none ? nullptr : &info);
    what += " " + hex(static_cast<uint32_t>(hr));
    if (hr == S_OK) {
      if (none || info == nullptr || info == reinterpret_cast<ITypeInfo*>(&untouchedArrayMark)) {
        fail(what + " gave no type information");
      }
      // The reference passed to the client is returned at once. If it were kept, the type library
      // double would not be fully released at the end of the input.
      info->Release();
    }
    return hr;
  }

  // A name a late-bound client asks for: a member's or a parameter's, in any
  // case, or any text.
  BSTR someName() {
    uint8_t choice = in_.byte();
    if (choice < 200) {
      const MethodDescription& method =
          *catalog::kMethods[static_cast<size_t>(choice) % qor::kMethodCount];
      std::string name = method.dispatchName;
      if (method.parameterCount > 0 && in_.byte() < 64) {
        name = method.parameters[in_.byte() % method.parameterCount].name;
      }
      if (in_.byte() < 32) {
        // Flipping bit 0x20 swaps the case of ASCII letters, so A (0x41) becomes a (0x61). Other
        // characters turn into different ones, which makes such a name an unknown one.
        for (char& c : name) c = static_cast<char>(c ^ 0x20);
      }
      return widen(name);
    }
    BSTR text = someText(in_);
    // Every entry of the name list must be a string, so a none text is replaced by an allocated
    // empty one that is freed like the others.
    return text != nullptr ? text : SysAllocString(u"");
  }

  HRESULT idsOfNames(std::string& what) {
    HeldInterface* held = customHeld(false);
    what = "GetIDsOfNames";
    if (held == nullptr) return S_FALSE;
    const GUID* id = reservedId();
    UINT count = in_.byte() % 5;
    std::vector<BSTR> names;
    for (UINT i = 0; i < count; ++i) names.push_back(someName());
    LCID lcid = someLocale(in_);
    // One element more than the call is told about. Its value 0x5A5A must still be there
    // afterwards, otherwise the call wrote beyond the count it was given.
    std::vector<DISPID> ids(count + 1, 0x5A5A);
    // Below 8 the name list is none, from 8 to 15 the id list is none, and both are passed
    // otherwise; they are never missing together.
    uint8_t shape = in_.byte();
    LPOLESTR* nameList = shape < 8 ? nullptr : names.data();
    DISPID* idList = shape >= 8 && shape < 16 ? nullptr : ids.data();
    using Slot =
        HRESULT(STDMETHODCALLTYPE*)(Self, const qor::Guid*, LPOLESTR*, UINT, LCID, DISPID*);
    HRESULT hr = slotOf<Slot>(held->object, 5)(static_cast<Self>(held->object), idArgument(id),
                                               nameList, count, lcid, idList);
    what += " " + hex(static_cast<uint32_t>(hr));
    for (BSTR name : names) SysFreeString(name);
    if (idList != nullptr && ids[count] != 0x5A5A) fail(what + " wrote past the client's ids");
    return hr;
  }

  // A variant of any kind, for an argument a method does not expect.
  void anyVariant(VARIANT& value, InvokeValues& values) {
    VariantInit(&value);
    switch (in_.byte() % 9) {
      case 0: break;
      case 1: V_VT(&value) = VT_NULL; break;
      case 2:
        V_VT(&value) = VT_I4;
        V_I4(&value) = edgeWord(in_);
        break;
      case 3:
        V_VT(&value) = VT_BSTR;
        V_BSTR(&value) = someText(in_);
        break;
      case 4:
        V_VT(&value) = VT_R8;
        V_R8(&value) = in_.number();
        break;
      case 5:
        V_VT(&value) = VT_BOOL;
        V_BOOL(&value) = VARIANT_TRUE;
        break;
      case 6: {
        // The inner variant lives in the deque, and the outer one only points at it. Clearing a
        // by-reference variant does not free what it points at, so invoke() clears the inner ones
        // in a loop of their own.
        values.inner.emplace_back();
        VARIANT& inner = values.inner.back();
        VariantInit(&inner);
        V_VT(&inner) = VT_I2;
        V_I2(&inner) = edgeShort(in_);
        V_VT(&value) = VT_BYREF | VT_VARIANT;
        value.pvarVal = &inner;
        break;
      }
      case 7: {
        values.numbers.push_back(edgeWord(in_));
        V_VT(&value) = VT_BYREF | VT_I4;
        value.plVal = reinterpret_cast<LONG*>(&values.numbers.back());
        break;
      }
      default: {
        static const ArrayElement kKinds[] = {ArrayElement::kByte, ArrayElement::kShort,
                                              ArrayElement::kInt, ArrayElement::kDouble,
                                              ArrayElement::kText};
        SAFEARRAY* array = arrays_.make(kKinds[in_.byte() % 5], 1 + in_.byte() % 2);
        if (array == nullptr) break;
        VARTYPE type = VT_EMPTY;
        // make() may have chosen another element type than the one asked for, so the tag is taken
        // from the array itself. A tag that disagrees with the array would describe its elements
        // wrongly.
        SafeArrayGetVartype(array, &type);
        V_VT(&value) = static_cast<VARTYPE>(VT_ARRAY | type);
        V_ARRAY(&value) = array;
        break;
      }
    }
  }

  // The variant a late-bound client passes for a parameter: mostly of the
  // parameter's type, by value or by reference as it takes it.
  void parameterVariant(const Parameter& parameter, VARIANT& value, InvokeValues& values) {
    VariantInit(&value);
    // About one argument in eleven (24 of 256) ignores the declared type. The early return also
    // skips the wrapping at the end of this function, so a variant reference never leads to
    // another variant reference.
    if (in_.byte() < 24) {
      anyVariant(value, values);
      return;
    }
    switch (parameter.type) {
      case ClientType::kInt32:
      case ClientType::kInt16:
        if (in_.byte() < 200) {
          V_VT(&value) = parameter.type == ClientType::kInt32 ? VT_I4 : VT_I2;
          if (parameter.type == ClientType::kInt32) {
            V_I4(&value) = std::strcmp(parameter.name, "bindKey") == 0 ? bindKey() : edgeWord(in_);
          } else {
            V_I2(&value) = edgeShort(in_);
          }
        } else {
          V_VT(&value) = VT_BSTR;
          // The integer is passed as its decimal text, so the call has to convert it or refuse it.
          V_BSTR(&value) = widen(std::to_string(edgeWord(in_)));
        }
        break;
      case ClientType::kString:
        V_VT(&value) = VT_BSTR;
        V_BSTR(&value) = someText(in_);
        break;
      case ClientType::kInArray:
      case ClientType::kOutArray: {
        bool input = parameter.type == ClientType::kInArray;
        // An input array is always made. An output variable mostly starts as none, but in one case
        // of eight it already holds an array, so that the call meets a variable in use.
        SAFEARRAY* array = input || in_.byte() < 32
                               ? arrays_.make(parameter.element, parameter.dimensions)
                               : nullptr;
        VARTYPE type = clientTypeOf(parameter.element);
        if (array != nullptr) SafeArrayGetVartype(array, &type);
        if (input && in_.byte() < 128) {
          if (array == nullptr) break;  // no array by value: VT_EMPTY
          V_VT(&value) = static_cast<VARTYPE>(VT_ARRAY | type);
          V_ARRAY(&value) = array;
        } else {
          // The variable and its earlier value are recorded together, even when it is none, to
          // keep the two lists the same length. By value, in contrast, the variant itself owns the
          // array and VariantClear frees it.
          values.arrays.push_back(array);
          values.arraysBefore.push_back(array);
          V_VT(&value) = static_cast<VARTYPE>(VT_BYREF | VT_ARRAY | type);
          value.pparray = &values.arrays.back();
        }
        break;
      }
      case ClientType::kOutInt32:
        values.numbers.push_back(0);
        V_VT(&value) = VT_BYREF | VT_I4;
        value.plVal = reinterpret_cast<LONG*>(&values.numbers.back());
        break;
      case ClientType::kOutString: {
        BSTR before = in_.byte() < 32 ? someText(in_) : nullptr;
        values.texts.push_back(before);
        // Remembers the earlier text so that invoke() can tell a replaced string from an untouched
        // one and does not free the same string twice.
        values.textsBefore.push_back(before);
        V_VT(&value) = VT_BYREF | VT_BSTR;
        value.pbstrVal = &values.texts.back();
        break;
      }
      case ClientType::kOutBoolean:
        values.flags.push_back(0);
        V_VT(&value) = VT_BYREF | VT_BOOL;
        value.pboolVal = &values.flags.back();
        break;
      case ClientType::kOutDate:
        values.dates.push_back(0);
        V_VT(&value) = VT_BYREF | VT_DATE;
        value.pdate = &values.dates.back();
        break;
      case ClientType::kOutObject:
        values.objects.push_back(nullptr);
        V_VT(&value) = VT_BYREF | VT_UNKNOWN;
        value.ppunkVal = &values.objects.back();
        break;
      default: break;
    }
    // The same variable behind a variant reference, as script clients pass it.
    if (V_VT(&value) != VT_EMPTY && in_.byte() < 16) {
      // The variant is copied bit by bit and value is then initialised anew without being cleared,
      // so whatever it owned now belongs to the inner one alone. Clearing value at this point
      // would free a string or array that is still in use.
      values.inner.push_back(value);
      VariantInit(&value);
      V_VT(&value) = VT_BYREF | VT_VARIANT;
      value.pvarVal = &values.inner.back();
    }
  }

  HRESULT invoke(std::string& what) {
    HeldInterface* held = customHeld(false);
    what = "Invoke";
    if (held == nullptr) return S_FALSE;
    bool second = isV1M1(held->object);
    int32_t offered = second ? 27 : 24;
    // On V1M1 the choice covers catalog entries 2 to 28, on V1M0 only 2 to 25, so the described
    // member always lies in the range used for the held interface.
    const MethodDescription& method =
        *catalog::kMethods[kFirstClientMethod + in_.byte() % offered];
    uint8_t choice = in_.byte();
    DISPID member = choice < 232 ? method.interfaceMember : edgeWord(in_);
    WORD flags = 0;
    switch (method.invokeKind) {
      case qor::InvokeKind::kMethod: flags = DISPATCH_METHOD; break;
      case qor::InvokeKind::kPropertyGet:
        // An odd choice passes the property-get flag alone, an even one adds the method flag, a
        // combination clients use when their syntax does not tell the two apart.
        flags = choice % 2 ? DISPATCH_PROPERTYGET : DISPATCH_METHOD | DISPATCH_PROPERTYGET;
        break;
      case qor::InvokeKind::kPropertyPut: flags = DISPATCH_PROPERTYPUT; break;
    }
    // Choices 224 to 231 pair the right member with arbitrary flags; from 232 on the member id is
    // arbitrary as well.
    if (choice >= 224) flags = in_.word16();
    const GUID* id = reservedId();
    LCID lcid = someLocale(in_);
    what += " " + std::string(method.name);

    InvokeValues values;
    const bool get = method.invokeKind == qor::InvokeKind::kPropertyGet;
    // A property's value comes back through the result variant, so its output parameter is not
    // among the arguments. In one case of sixteen the count is replaced by 0 to 10, too few or too
    // many.
    int32_t count = method.parameterCount - (get ? 1 : 0);
    if (in_.byte() < 16) count = in_.byte() % 11;
    values.arguments.resize(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
      // DISPPARAMS lists arguments from last to first: with three arguments, parameter 0 goes into
      // element 2. The parameters themselves are still made in declared order.
      VARIANT& value = values.arguments[static_cast<size_t>(count - 1 - i)];
      if (i < method.parameterCount) {
        parameterVariant(method.parameters[i], value, values);
      } else {
        anyVariant(value, values);
      }
    }
    DISPID propertyPut = DISPID_PROPERTYPUT;
    DISPPARAMS parameters{};
    parameters.rgvarg = values.arguments.empty() ? nullptr : values.arguments.data();
    parameters.cArgs = static_cast<UINT>(count);
    uint8_t shape = in_.byte();
    // A property put must name its value with DISPID_PROPERTYPUT. The comparison does this for
    // puts when shape is 16 or more; for a smaller shape it turns the rule round, so a put lacks
    // the name and any other call carries it.
    if ((method.invokeKind == qor::InvokeKind::kPropertyPut) != (shape < 16)) {
      parameters.rgdispidNamedArgs = &propertyPut;
      parameters.cNamedArgs = count > 0 ? 1 : 0;
    }
    VARIANT result;
    VariantInit(&result);
    EXCEPINFO exception{};
    UINT argumentError = 0;
    using Slot = HRESULT(STDMETHODCALLTYPE*)(Self, DISPID, const qor::Guid*, LCID, WORD,
                                             DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*);
    // The same shape byte leaves out one pointer at a time. A shape of 33 passes no DISPPARAMS (33
    // % 32 is 1), 34 no result (34 % 8 is 2), 35 no exception record and 36 no argument-error
    // variable.
    HRESULT hr = slotOf<Slot>(held->object, 6)(
        static_cast<Self>(held->object), member, idArgument(id), lcid, flags, shape % 32 == 1 ? nullptr : &parameters,
        shape % 8 == 2 ? nullptr : &result, shape % 4 == 3 ? nullptr : &exception,
        shape % 4 == 0 ? nullptr : &argumentError);
    what += " " + hex(static_cast<uint32_t>(hr));

    // The client frees what it passed and what it got back.
    if (FAILED(VariantClear(&result))) fail(what + " gave a result the client cannot clear");
    SysFreeString(exception.bstrSource);
    SysFreeString(exception.bstrDescription);
    SysFreeString(exception.bstrHelpFile);
    // Arguments remain the client's after the call. This frees strings and arrays passed by value,
    // but nothing behind a reference; the loops below deal with those.
    for (VARIANT& value : values.arguments) VariantClear(&value);
    for (VARIANT& value : values.inner) VariantClear(&value);
    for (size_t i = 0; i < values.arrays.size(); ++i) {
      // A different pointer means that the call stored a new array, which is now the client's to
      // free in addition to the old one. Equal pointers are destroyed just once, by the line after
      // it.
      if (values.arrays[i] != values.arraysBefore[i]) checkAndFreeArray(values.arrays[i], what);
      SafeArrayDestroy(values.arraysBefore[i]);
    }
    for (size_t i = 0; i < values.texts.size(); ++i) {
      if (values.texts[i] != values.textsBefore[i]) SysFreeString(values.texts[i]);
      SysFreeString(values.textsBefore[i]);
    }
    for (IUnknown* object : values.objects) releaseObject(object, what);
    return hr;
  }

  HRESULT supportsErrorInfo(std::string& what) {
    what = "InterfaceSupportsErrorInfo";
    HeldInterface* held = nullptr;
    for (HeldInterface& each : held_) {
      if (!isCustom(each.object)) held = &each;
    }
    if (held == nullptr) return S_FALSE;
    const GUID* id = someInterfaceId();
    using Slot = HRESULT(STDMETHODCALLTYPE*)(Self, const qor::Guid*);
    HRESULT hr = slotOf<Slot>(held->object, 3)(static_cast<Self>(held->object), idArgument(id));
    what += " " + hex(static_cast<uint32_t>(hr));
    // Only the two DataSet interface ids may be answered with S_OK. Every other id, a none
    // reference included, has to give S_FALSE.
    bool dataSetId = id != nullptr && (*id == asGuid(qor::IYO_V1M0_IID) ||
                                       *id == asGuid(qor::IYO_V1M1_IID));
    if (hr != (dataSetId ? S_OK : S_FALSE)) fail(what + " for the wrong id");
    // The answer was judged above, so step() gets a result that does not count as success, and
    // settle() makes no demand on error information for it.
    return S_FALSE;
  }

  // --- methods ---------------------------------------------------------------

  int32_t bindKey() {
    uint8_t choice = in_.byte();
    // A key returned by an earlier successful call is reused for part of the choices, so that
    // later calls reach a real binding. While no key is known, the same choices fall through to 0
    // to 5.
    if (choice < 100 && lastKey_ >= 0) return lastKey_;
    if (choice < 230) return choice % 6;
    return edgeWord(in_);
  }

  HRESULT method(std::string& what) {
    uint8_t choice = in_.byte();
    const MethodDescription& method = *catalog::kMethods[kFirstClientMethod + choice % 27];
    bool second = method.interfaces == qor::Interfaces::kV1M1Only || in_.byte() < 128;
    HeldInterface* held = customHeld(second);
    // When V1M1 was wanted but is not held, any custom interface will do. If that is V1M0 and the
    // method exists on V1M1 only, the step ends without a call, because V1M0 has no slot for it.
    if (held == nullptr) held = customHeld(false);
    what = method.name;
    if (held == nullptr) return S_FALSE;
    if (!isV1M1(held->object) && method.interfaces == qor::Interfaces::kV1M1Only) return S_FALSE;

    Argument arguments[kMostParameters];
    for (int32_t i = 0; i < method.parameterCount; ++i) {
      const Parameter& parameter = method.parameters[i];
      Argument& argument = arguments[i];
      switch (parameter.type) {
        case ClientType::kInt32:
          if (std::strcmp(parameter.name, "bindKey") == 0) {
            argument.number = bindKey();
          } else if (std::strcmp(parameter.name, "mode") == 0) {
            uint8_t mode = in_.byte();
            argument.number = mode < 200 ? mode % 2 : edgeWord(in_);
          } else {
            argument.number = edgeWord(in_);
          }
          break;
        case ClientType::kInt16: {
          // Only the low half of the slot counts; the high half is anything.
          uint16_t high = in_.byte() < 200 ? 0 : in_.word16();
          // The short is cast to unsigned first; otherwise the sign of a negative value would fill
          // the upper half. With a high half of 0, -1 becomes 0x0000FFFF.
          argument.number = static_cast<int32_t>(static_cast<uint32_t>(high) << 16 |
                                                 static_cast<uint16_t>(edgeShort(in_)));
          break;
        }
        case ClientType::kString: argument.text = someText(in_); break;
        case ClientType::kInArray: {
          uint8_t shape = in_.byte();
          // Below 8 there is no reference, from 8 to 23 a reference to a variable holding none,
          // and from 24 a reference to a made array. The array stays null in the first two cases,
          // and destroying null later is harmless.
          argument.noReference = shape < 8;
          if (shape >= 24) argument.array = arrays_.make(parameter.element, parameter.dimensions);
          break;
        }
        default: argument.noReference = noReference(); break;
      }
    }
    HRESULT hr = kSlotCalls[static_cast<size_t>(method.number)](held->object, arguments);
    what += std::string(isV1M1(held->object) ? " on V1M1 " : " on V1M0 ") +
            hex(static_cast<uint32_t>(hr));

    for (int32_t i = 0; i < method.parameterCount; ++i) {
      const Parameter& parameter = method.parameters[i];
      Argument& argument = arguments[i];
      switch (parameter.type) {
        case ClientType::kString: SysFreeString(argument.text); break;
        case ClientType::kInArray: SafeArrayDestroy(argument.array); break;
        case ClientType::kOutInt32:
          if (SUCCEEDED(hr) && std::strcmp(parameter.name, "bindKey") == 0) {
            lastKey_ = argument.outNumber;
          }
          break;
        case ClientType::kOutArray:
          if (argument.noReference) break;
          // A failed call may leave the variable alone, a successful one may not. The mark is no
          // real array, so this test must come before anything that inspects or destroys it.
          if (argument.outArray == kUntouchedArray) {
            if (SUCCEEDED(hr)) fail(what + " left " + parameter.name + " unwritten");
            break;
          }
          // The bytes are copied into the pool before the array is destroyed just below.
          if (std::strcmp(parameter.name, "bookmarks") == 0) keepBookmarks(bookmarks_, argument.outArray);
          checkArray(argument.outArray, parameter, what);
          checkAndFreeArray(argument.outArray, what);
          break;
        case ClientType::kOutString:
          if (argument.noReference) break;
          if (argument.outText == kUntouchedText) {
            if (SUCCEEDED(hr)) fail(what + " gave no text");
            break;
          }
          if (argument.outText == nullptr && SUCCEEDED(hr)) fail(what + " gave a none text");
          SysFreeString(argument.outText);
          break;
        case ClientType::kOutBoolean:
          if (!argument.noReference && SUCCEEDED(hr) && argument.outFlag != VARIANT_TRUE &&
              argument.outFlag != VARIANT_FALSE) {
            fail(what + " gave the boolean " + std::to_string(argument.outFlag));
          }
          break;
        case ClientType::kOutObject:
          if (!argument.noReference && SUCCEEDED(hr) && argument.outObject == nullptr) {
            fail(what + " gave no object");
          }
          releaseObject(argument.outObject, what);
          break;
        default: break;
      }
    }
    return hr;
  }

  // An array the call gave has the declared dimension count and element type.
  static void checkArray(SAFEARRAY* array, const Parameter& parameter, const std::string& what) {
    // A none array passes; only an array that exists is compared with the description.
    if (array == nullptr) return;
    VARTYPE type = VT_EMPTY;
    if (SafeArrayGetDim(array) != static_cast<UINT>(parameter.dimensions) ||
        FAILED(SafeArrayGetVartype(array, &type)) || type != clientTypeOf(parameter.element)) {
      fail(what + " gave " + parameter.name + " of another shape or element type");
    }
  }

  static void checkAndFreeArray(SAFEARRAY* array, const std::string& what) {
    // Destroying fails, for instance, for an array that is still locked, so a lock the call forgot
    // to undo shows up here.
    if (array != nullptr && FAILED(SafeArrayDestroy(array))) {
      fail(what + " gave an array the client cannot destroy");
    }
  }

  static void releaseObject(IUnknown* object, const std::string& what) {
    if (object == nullptr) return;
    // The client received a single reference, so its one Release has to bring the count to zero.
    if (object->Release() != 0) fail(what + " gave an object with references the client lacks");
  }

  // --- after every call --------------------------------------------------------

  void settle(const std::string& what, bool succeeded) {
    // QOR_FUZZ_TRACE=1 lists the calls of an input, for reading a reproducer.
    static const bool trace = std::getenv("QOR_FUZZ_TRACE") != nullptr;
    if (trace) std::fprintf(stderr, "%s\n", what.c_str());
    IErrorInfo* error = nullptr;
    // Fetching the error information also removes it from the thread, so what a call left is not
    // blamed on the next one. Its presence is wrong only after a call that returned exactly S_OK.
    if (GetErrorInfo(0, &error) == S_OK && error != nullptr) {
      error->Release();
      if (succeeded) fail(what + " succeeded and left error information");
    }
    // The helpers have freed all their arguments and results by now, so the count must equal the
    // baseline exactly; fewer blocks, meaning something freed that should not have been, fail as
    // well.
    if (qorPlatformLiveBlocks() != clientBlocks_) {
      fail(what + " left the client " + std::to_string(qorPlatformLiveBlocks() - clientBlocks_) +
           " automation blocks it does not know of");
    }
    if (callOwner_.pool().liveBlocks() != 0) {
      fail(what + " left blocks in the call contexts' pool:\n" +
           qor::host::Host::current().describeLiveBlocks());
    }
    if (runtime_.openContexts() != 0) fail(what + " left a call context open");
    qor::host::Host& host = qor::host::Host::current();
    if (!host.poolMisuse().empty()) fail(what + ": pool misuse: " + host.poolMisuse().front());
    if (!host.serviceMisuse().empty()) {
      fail(what + ": service misuse: " + host.serviceMisuse().front());
    }
    // Works because held_ has one entry for each distinct pointer: an object too many was leaked
    // by the host, one too few was freed while the client still holds it.
    if (runtime_.interfaces().liveObjects() != static_cast<int64_t>(held_.size())) {
      fail(what + ": the host has " + std::to_string(runtime_.interfaces().liveObjects()) +
           " interface objects for the client's " + std::to_string(held_.size()));
    }
    if (qor::host::WrappedObject::live() != 0) fail(what + " left a wrapped object alive");
  }

  ByteStream& in_;
  qor::host::DualRuntimeHost& runtime_;
  qor::host::HostOwner& callOwner_;
  // Declared before arrays_, which is constructed with a reference to it; members are initialised
  // in the order of declaration.
  BookmarkPool bookmarks_;
  ArrayMaker arrays_;
  std::vector<HeldInterface> held_;
  LONG clientBlocks_ = 0;
  // Negative while no call has returned a key; bindKey() reuses it only from 0 upwards.
  int32_t lastKey_ = -1;
  struct {
    uint8_t bytes[16];
  } anyId_{};
};

// The fatal report ends the run: no call a client can make reaches it.
void WINAPI fatalReport(void*, QorFatalReportCall call, LPCSTR text, LPCSTR, UINT) {
  // Only the debug-string report ends the run, as it carries the text; other report calls are let
  // through. The text may be null.
  if (call == QOR_REPORT_OUTPUT_DEBUG_STRING) fail(std::string("fatal report: ") + (text ? text : ""));
}

// State shared by all inputs of the run. The members depend on one another in declaration order:
// the owners, the context and the runtime are all made from the host, so it has to come first.
struct Process {
  qor::host::Host host;
  qor::host::HostOwner& caller = host.makeOwner("caller");
  qor::host::HostOwner& calls = host.makeOwner("client calls");
  qor::host::HostContext ctx{host, &caller};
  qor::harness::TypeLibraryDouble library;
  // One runtime with one dispatcher thread serves every input: each runtime
  // adds an owner to the host for good.
  qor::host::DualRuntimeHost runtime{host, 1};
  Process() {
    host.recordCalls(false);
    // Call contexts get an owner of their own, separate from the caller that opens the DataSet.
    // That is what allows settle() to require this pool to be empty after each call while the
    // DataSet still has blocks elsewhere.
    runtime.setContextOwner(calls);
    qorPlatformSetFatalReportHook(&fatalReport, nullptr);
  }
};

Process& theProcess() {
  // Made on the first input and deliberately never deleted, so neither the host nor the dispatcher
  // thread is torn down while the program exits.
  static Process* made = new Process();
  return *made;
}

}  // namespace

// Sets up a table and a DataSet, lets one client run its calls, then takes everything down in
// reverse and checks for leftovers. The inner blocks fix that order: the client's references go
// first, then the DataSet, then the type library registration, and only after that do the totals
// have to match.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Process& process = theProcess();
  qor::host::Host& host = process.host;
  qor::host::TableEngine& engine = host.engine();
  qor::fuzz::createFuzzTable(engine);
  // Taken before the registration and the DataSet exist, so it also covers what those two
  // allocate. It is a different baseline from the client's own, which is taken once both are in
  // place.
  const LONG clientBlocks = qorPlatformLiveBlocks();
  ByteStream in(data, size);
  // One byte sets three options: a multiple of 8 leaves the type library unregistered, 200 and
  // above opens for reading only, and bit 0x10 turns on trimming. A header of 0xD0 (208) does all
  // three.
  uint8_t header = in.byte();
  {
    // Most clients find the type library registered; some do not.
    std::unique_ptr<qor::harness::TypeLibraryRegistration> registration;
    if (header % 8 != 0) {
      registration = std::make_unique<qor::harness::TypeLibraryRegistration>(process.library, 0);
    }
    qor::harness::DataSetHarness dataset(host.callOwner());
    qor::harness::OpenSpec opening;
    opening.member = "FUZZ";
    opening.openMode = header < 200 ? qor::kModeUpdate : qor::kModeRead;
    opening.trimCharacterValues = (header & 0x10) != 0;
    if (dataset.open(process.ctx, opening) != 0) fail("the table does not open");
    process.ctx.endCall();
    {
      qor::host::DualRuntimeHost& runtime = process.runtime;
      runtime.forgetRecords();
      void* first = nullptr;
      if (runtime.offerInterface(process.ctx.get(), dataset.reference(), &first) != 0 ||
          first == nullptr) {
        fail("the host offers no interface");
      }
      process.ctx.endCall();
      {
        Client client(in, runtime, process.calls, first);
        // At most 32 calls are made however long the input is; shorter inputs end the loop through
        // step().
        for (int calls = 0; calls < 32 && client.step(); ++calls) {
        }
        // Has to be called explicitly, since Client has no destructor that returns its references.
        // The check below runs while the DataSet is still open, so it covers only what the
        // interface objects themselves leave.
        client.releaseAll();
      }
      if (runtime.interfaces().liveObjects() != 0 || runtime.interfaces().liveManagers() != 0) {
        fail("interface objects left after the client's last Release");
      }
    }
    dataset.close(process.ctx);
    process.ctx.endCall();
  }
  if (host.liveBlocks() != 0) fail("blocks left after close:\n" + host.describeLiveBlocks());
  if (engine.openHandles() != 0) fail("table handles left open after close");
  if (host.formats().liveFormats() != 0) fail("formats left loaded after close");
  if (!host.poolMisuse().empty()) fail("pool misuse: " + host.poolMisuse().front());
  if (!host.serviceMisuse().empty()) fail("service misuse: " + host.serviceMisuse().front());
  if (qorPlatformLiveBlocks() != clientBlocks) fail("client blocks left after close");
  if (!process.library.allReleased()) fail("type information references left after close");
  // The process goes on to the next input, so error information left on this thread and in the
  // context is cleared here; otherwise it could show up in the first call of that input.
  SetErrorInfo(0, nullptr);
  process.ctx.clearError();
  host.siblings().clear();  // the notices of this input's teardown, kept bounded
  return 0;
}
