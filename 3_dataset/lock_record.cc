// LockRecord: a one-record read whose record becomes the DataSet's locked record.
#include <cstring>

#include "2_framework/error_report.h"
#include "3_dataset/dataset_state.h"
#include "3_dataset/read_records.h"

namespace qor {

namespace {

// What the lock read made, given back when LockRecord leaves: all of it on a
// failure, only the private bookmarks once the values are handed out.
class HeldRead {
 public:
  explicit HeldRead(CallContext* ctx) : ctx_(ctx) {}
  ~HeldRead() {
    release(ElementKind::kText, result.characterValues);
    release(ElementKind::kDouble, result.numericValues);
    release(ElementKind::kByte, result.missingNumericValues);
    release(ElementKind::kByte, result.bookmarks);
  }
  HeldRead(const HeldRead&) = delete;
  HeldRead& operator=(const HeldRead&) = delete;

  // The value arrays now belong to the caller.
  void keepValues() {
    result.characterValues = nullptr;
    result.numericValues = nullptr;
    result.missingNumericValues = nullptr;
  }

  ReadResult result;

 private:
  void release(ElementKind kind, ContextArray* array) {
    if (array != nullptr) context::freeArray(ctx_, kind, array);
  }

  CallContext* ctx_;
};

}  // namespace

MethodResult LockRecord(Component* component, CallContext* ctx, int32_t flags, int32_t bindKey,
                        const ContextArray* positionBookmark, ContextArray** characterValues,
                        ContextArray** numericValues, ContextArray** missingNumericValues) {
  DataSetState* state = component->state;
  // The locked record's bookmark is the one the engine gives at the fetch,
  // however the start was chosen; the routine copies it there, into its
  // private bookmarks array.
  HeldRead held(ctx);
  const ReadResult& result = held.result;
  MethodResult rc = readRoutine(component, ctx, flags | kReadBookmarks, bindKey, positionBookmark,
                                1, 0, ReadForm::kLock, &held.result);
  if (failed(rc)) return rc;

  // No record found: nothing to lock and no values to give. A failure tells
  // the caller so; values and a lock it could not tell from real ones would not.
  if (result.rowsRead != 1) return raiseCode(ctx, engineCodeFor(kNoRecord));
  if (state->lockedBookmark == nullptr) {
    state->lockedBookmark =
        static_cast<uint8_t*>(poolAllocate(component->pool, state->bookmarkLength, kPoolPlain));
    if (state->lockedBookmark == nullptr) return raiseCode(ctx, kResultNoStorage);
  }
  std::memcpy(state->lockedBookmark, elements<uint8_t>(result.bookmarks),
              static_cast<size_t>(state->bookmarkLength));
  state->recordLocked = 1;
  *characterValues = result.characterValues;
  *numericValues = result.numericValues;
  *missingNumericValues = result.missingNumericValues;
  held.keepValues();
  return kResultOk;
}

}  // namespace qor
