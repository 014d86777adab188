#pragma once
// The DataSet's component methods in method order: the one table from which
// the method table, the gate table, the call-block table and the interface
// method tables of the class data are all built.
#include "framework/methods_open_close.h"
#include "framework/methods_properties.h"
#include "framework/methods_records.h"

namespace qor {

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

// Methods 2 to 28: those with interface gates and call-block entries.
using ClientMethods =
    MethodList<ContainerGetMethod, CloseMethod, NameGetMethod, LabelGetMethod, LabelSetMethod,
               TypeGetMethod, TypeSetMethod, DateCreatedGetMethod, DateModifiedGetMethod,
               RecordLengthGetMethod, CompressionRoutineGetMethod, BookmarkLengthGetMethod,
               IsIndexedGetMethod, IsOffsetAddressableGetMethod, GetRecordCountsMethod,
               LockRecordMethod, GetColumnDefsMethod, ProjectColumnsMethod, ReadRecordsMethod,
               AddRecordsMethod, UpdateRecordsMethod, AlterColumnDefMethod, DeleteRecordsMethod,
               ChangeModeMethod, GetRecordCounts2Method, ReadRecords2Method,
               AlterColumnDef2Method>;

// Each list holds its methods in method order, without gaps.
template <int First, typename... Methods>
constexpr bool inMethodOrder(MethodList<Methods...>) {
  int expected = First;
  return ((Methods::kNumber == expected++) && ...);
}
static_assert(inMethodOrder<0>(DataSetMethods{}));
static_assert(inMethodOrder<2>(ClientMethods{}));

}  // namespace qor
