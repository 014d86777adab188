#pragma once
// The DataSet's component methods bound to their catalog descriptions: the
// one list from which the method table, the gate table, the call-block table
// and the interface method tables of the class data are all built. Each
// entry checks at compile time that the method's parameters are the internal
// forms of the parameters its description lists.
#include <cstdint>
#include <tuple>
#include <type_traits>

#include "3_dataset/bind_keys.h"
#include "3_dataset/dataset_methods.h"
#include "3_dataset/read_records.h"
#include "3_dataset/write_methods.h"
#include "4_binding/component_deletion.h"
#include "4_binding/method_descriptions.h"
#include "4_binding/method_trace.h"

namespace qor {

// Whether T is how a component method takes a parameter of this client type.
template <typename T>
constexpr bool isInternalForm(ClientType type) {
  switch (type) {
    case ClientType::kInt32: return std::is_same_v<T, int32_t>;
    // Widened with its sign by the methods that take 32 bits.
    case ClientType::kInt16: return std::is_same_v<T, int16_t> || std::is_same_v<T, int32_t>;
    case ClientType::kString: return std::is_same_v<T, const char*>;
    case ClientType::kInArray: return std::is_same_v<T, const ContextArray*>;
    case ClientType::kOutInt32: return std::is_same_v<T, int32_t*>;
    case ClientType::kOutString: return std::is_same_v<T, char**>;
    case ClientType::kOutBoolean: return std::is_same_v<T, uint8_t*>;
    case ClientType::kOutDate: return std::is_same_v<T, double*>;
    case ClientType::kOutObject: return std::is_same_v<T, void**>;
    case ClientType::kOutArray: return std::is_same_v<T, ContextArray**>;
    case ClientType::kOpenRequest: return std::is_same_v<T, DataSetOpenRequest*>;
    case ClientType::kDefinitionBlock: return std::is_same_v<T, const DefineVariablesBlock*>;
  }
  return false;
}

template <const MethodDescription& kMethod, typename Function>
struct FunctionMatches : std::false_type {};

template <const MethodDescription& kMethod, typename... Args>
struct FunctionMatches<kMethod, MethodResult (*)(Component*, CallContext*, Args...)> {
  static constexpr bool value = [] {
    if (static_cast<int32_t>(sizeof...(Args)) != kMethod.parameterCount) return false;
    int32_t i = 0;
    return (isInternalForm<Args>(kMethod.parameters[i++].type) && ... && true);
  }();
};

// A catalog entry: the description and the component method it describes.
template <const MethodDescription& kMethod, auto kMethodFunction>
struct CatalogMethod {
  static constexpr const MethodDescription& kDescription = kMethod;
  static constexpr int kNumber = kMethod.number;
  static constexpr int kClassMember = kMethod.classMember;
  static constexpr int kInterfaceMember = kMethod.interfaceMember;
  static constexpr auto kFunction = kMethodFunction;
  static constexpr MethodLines kLines = trace::methodLines<kMethod>();
  // Whether result 0 has its own WOIOK lines (the setters write the plain
  // line with 0 instead).
  static constexpr bool kWritesSuccessLines =
      trace::compose::exists(kMethod, trace::Line::kGateOk);
  static_assert(FunctionMatches<kMethod, std::remove_const_t<decltype(kMethodFunction)>>::value,
                "the method's parameters are not those its description lists");

  // The CALL line's values: the inputs as passed.
  template <typename... Args>
  static void callValues(auto emit, Args... args) {
    trace::emitValues<kMethod, false, false>(emit, std::tuple<Args...>(args...));
  }
  // The WOIOK line's values of the gate and of the call-block entry: the
  // outputs as the method left them.
  template <typename... Args>
  static void okValues(auto emit, Args... args) {
    trace::emitValues<kMethod, true, false>(emit, std::tuple<Args...>(args...));
  }
  template <typename... Args>
  static void blockOkValues(auto emit, Args... args) {
    trace::emitValues<kMethod, true, true>(emit, std::tuple<Args...>(args...));
  }
};

struct InitMethod : CatalogMethod<catalog::kInit, &init> {};
struct DefineVariablesMethod : CatalogMethod<catalog::kDefineVariables, &defineVariables> {};
struct ContainerGetMethod : CatalogMethod<catalog::kContainerGet, &ContainerGet> {};
struct CloseMethod : CatalogMethod<catalog::kClose, &Close> {};
struct NameGetMethod : CatalogMethod<catalog::kNameGet, &NameGet> {};
struct LabelGetMethod : CatalogMethod<catalog::kLabelGet, &LabelGet> {};
struct LabelSetMethod : CatalogMethod<catalog::kLabelSet, &LabelSet> {};
struct TypeGetMethod : CatalogMethod<catalog::kTypeGet, &TypeGet> {};
struct TypeSetMethod : CatalogMethod<catalog::kTypeSet, &TypeSet> {};
struct DateCreatedGetMethod : CatalogMethod<catalog::kDateCreatedGet, &DateCreatedGet> {};
struct DateModifiedGetMethod : CatalogMethod<catalog::kDateModifiedGet, &DateModifiedGet> {};
struct RecordLengthGetMethod : CatalogMethod<catalog::kRecordLengthGet, &RecordLengthGet> {};
struct CompressionRoutineGetMethod
    : CatalogMethod<catalog::kCompressionRoutineGet, &CompressionRoutineGet> {};
struct BookmarkLengthGetMethod
    : CatalogMethod<catalog::kBookmarkLengthGet, &BookmarkLengthGet> {};
struct IsIndexedGetMethod : CatalogMethod<catalog::kIsIndexedGet, &IsIndexedGet> {};
struct IsOffsetAddressableGetMethod
    : CatalogMethod<catalog::kIsOffsetAddressableGet, &IsOffsetAddressableGet> {};
struct GetRecordCountsMethod : CatalogMethod<catalog::kGetRecordCounts, &GetRecordCounts> {};
struct LockRecordMethod : CatalogMethod<catalog::kLockRecord, &LockRecord> {};
struct GetColumnDefsMethod : CatalogMethod<catalog::kGetColumnDefs, &GetColumnDefs> {};
struct ProjectColumnsMethod : CatalogMethod<catalog::kProjectColumns, &ProjectColumns> {};
struct ReadRecordsMethod : CatalogMethod<catalog::kReadRecords, &ReadRecords> {};
struct AddRecordsMethod : CatalogMethod<catalog::kAddRecords, &AddRecords> {};
struct UpdateRecordsMethod : CatalogMethod<catalog::kUpdateRecords, &UpdateRecords> {};
struct AlterColumnDefMethod : CatalogMethod<catalog::kAlterColumnDef, &AlterColumnDef> {};
struct DeleteRecordsMethod : CatalogMethod<catalog::kDeleteRecords, &DeleteRecords> {};
struct ChangeModeMethod : CatalogMethod<catalog::kChangeMode, &ChangeMode> {};
struct GetRecordCounts2Method : CatalogMethod<catalog::kGetRecordCounts2, &GetRecordCounts_2> {};
struct ReadRecords2Method : CatalogMethod<catalog::kReadRecords2, &ReadRecords_2> {};
struct AlterColumnDef2Method : CatalogMethod<catalog::kAlterColumnDef2, &AlterColumnDef_2> {};

// A list of catalog entries.
template <typename... Methods>
struct MethodList {};

// Methods 0 to 28.
using DataSetMethods =
    MethodList<InitMethod, DefineVariablesMethod, ContainerGetMethod, CloseMethod, NameGetMethod,
               LabelGetMethod, LabelSetMethod, TypeGetMethod, TypeSetMethod, DateCreatedGetMethod,
               DateModifiedGetMethod, RecordLengthGetMethod, CompressionRoutineGetMethod,
               BookmarkLengthGetMethod, IsIndexedGetMethod, IsOffsetAddressableGetMethod,
               GetRecordCountsMethod, LockRecordMethod, GetColumnDefsMethod, ProjectColumnsMethod,
               ReadRecordsMethod, AddRecordsMethod, UpdateRecordsMethod, AlterColumnDefMethod,
               DeleteRecordsMethod, ChangeModeMethod, GetRecordCounts2Method, ReadRecords2Method,
               AlterColumnDef2Method>;

// Each list holds its methods in method order, without gaps.
template <int First, typename... Methods>
constexpr bool inMethodOrder(MethodList<Methods...>) {
  int expected = First;
  return ((Methods::kNumber == expected++) && ...);
}
static_assert(inMethodOrder<0>(DataSetMethods{}));

// The methods of a list that a client interface offers (methods 2 to 28).
template <typename Kept, typename Rest>
struct ClientMethodsOf;
template <typename... Kept>
struct ClientMethodsOf<MethodList<Kept...>, MethodList<>> {
  using type = MethodList<Kept...>;
};
template <typename... Kept, typename M, typename... Rest>
struct ClientMethodsOf<MethodList<Kept...>, MethodList<M, Rest...>> {
  using type = typename ClientMethodsOf<
      std::conditional_t<M::kDescription.interfaces != Interfaces::kCreatorOnly,
                         MethodList<Kept..., M>, MethodList<Kept...>>,
      MethodList<Rest...>>::type;
};

// Methods 2 to 28: those with interface gates and call-block entries.
using ClientMethods = ClientMethodsOf<MethodList<>, DataSetMethods>::type;
static_assert(inMethodOrder<2>(ClientMethods{}));

}  // namespace qor
