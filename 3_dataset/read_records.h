#pragma once
// The read routine shared by ReadRecords, ReadRecords_2 and LockRecord.
#include <cstdint>

#include "1_host/call_context.h"
#include "1_host/component.h"

namespace qor {

// Read flags.
constexpr int32_t kReadBookmarks = 1;
constexpr int32_t kReadMissingCodes = 2;
constexpr int32_t kReadFromFirst = 4;
constexpr int32_t kReadFromLast = 8;
constexpr int32_t kReadSkip = 16;

// Read status outputs.
constexpr int32_t kReadEndedAtBeginning = 2;
constexpr int32_t kReadEndedAtEnd = 3;

// A block read gives two-dimensional arrays (rows x columns); a lock read
// gives one-dimensional arrays of one record.
enum class ReadForm { kBlock, kLock };

// What a read made. Every array holds exactly the rows read: bookmarks too,
// each copied at its fetch, since the engine's own copy lasts only until its
// next call.
struct ReadResult {
  ContextArray* characterValues = nullptr;
  ContextArray* numericValues = nullptr;
  ContextArray* missingNumericValues = nullptr;
  ContextArray* bookmarks = nullptr;
  int32_t status = 0;
  int32_t rowsRead = 0;
};

// Positions, fetches and converts the records; on a non-zero result every
// array made is given back and nothing is stored in the result. Answers
// kResultNotEntered without a table, and kResultOutOfRange for a row count
// whose arrays cannot be sized in 32 bits, both before anything is allocated.
MethodResult readRoutine(Component* component, CallContext* ctx, int32_t flags, int32_t bindKey,
                         const ContextArray* positionBookmark, int32_t numberRowsToRead,
                         int32_t rowsOffset, ReadForm form, ReadResult* result);

// A block of records through the bind key, in two-dimensional arrays.
MethodResult ReadRecords(Component* component, CallContext* ctx, int32_t flags, int32_t bindKey,
                         const ContextArray* positionBookmark, int32_t numberRowsToRead,
                         int32_t rowsOffset, ContextArray** characterValues,
                         ContextArray** numericValues, ContextArray** missingNumericValues,
                         ContextArray** bookmarks, int32_t* status);

// The same read through the newer interface.
MethodResult ReadRecords_2(Component* component, CallContext* ctx, int32_t flags, int32_t bindKey,
                           const ContextArray* positionBookmark, int32_t numberRowsToRead,
                           int32_t rowsOffset, ContextArray** characterValues,
                           ContextArray** numericValues, ContextArray** missingNumericValues,
                           ContextArray** bookmarks, int32_t* status);

// Fetches one record and holds it as the DataSet's locked record. When no
// record is found it raises 0x8001F80B, stores nothing and locks nothing.
MethodResult LockRecord(Component* component, CallContext* ctx, int32_t flags, int32_t bindKey,
                        const ContextArray* positionBookmark, ContextArray** characterValues,
                        ContextArray** numericValues, ContextArray** missingNumericValues);

}  // namespace qor
