#pragma once
// The read routine shared by ReadRecords, ReadRecords_2 and LockRecord.
#include <cstdint>

#include "framework/call_context.h"
#include "framework/component.h"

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

struct ReadResult {
  ContextArray* characterValues = nullptr;
  ContextArray* numericValues = nullptr;
  ContextArray* missingNumericValues = nullptr;
  ContextArray* bookmarks = nullptr;
  int32_t status = 0;
  int32_t rowsRead = 0;
  // The engine's bookmark of the last record fetched (valid until the next engine call).
  const uint8_t* lastBookmark = nullptr;
};

// Positions, fetches and converts the records; on a non-zero result every
// array made is given back and nothing is stored in the result.
int32_t readRoutine(Component* component, CallContext* ctx, int32_t flags, int32_t bindKey,
                    const ContextArray* positionBookmark, int32_t numberRowsToRead,
                    int32_t rowsOffset, ReadForm form, ReadResult* result);

int32_t ReadRecords(Component* component, CallContext* ctx, int32_t flags, int32_t bindKey,
                    const ContextArray* positionBookmark, int32_t numberRowsToRead,
                    int32_t rowsOffset, ContextArray** characterValues,
                    ContextArray** numericValues, ContextArray** missingNumericValues,
                    ContextArray** bookmarks, int32_t* status);

int32_t ReadRecords_2(Component* component, CallContext* ctx, int32_t flags, int32_t bindKey,
                      const ContextArray* positionBookmark, int32_t numberRowsToRead,
                      int32_t rowsOffset, ContextArray** characterValues,
                      ContextArray** numericValues, ContextArray** missingNumericValues,
                      ContextArray** bookmarks, int32_t* status);

// Fetches one record and holds it as the DataSet's locked record.
int32_t LockRecord(Component* component, CallContext* ctx, int32_t flags, int32_t bindKey,
                   const ContextArray* positionBookmark, ContextArray** characterValues,
                   ContextArray** numericValues, ContextArray** missingNumericValues);

}  // namespace qor
