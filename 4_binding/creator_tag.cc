/*
 * Copies the running thread's record into a tag and gives that copy back, with the bytes pointer
 * showing whether there is a copy to release.
 */
#include "4_binding/creator_tag.h"

#include <cstring>

#include "1_host/host_vectors.h"

namespace qor {

bool copyCreatorTag(MemoryPool* pool, CreatorTag* tag) {
  ThreadRecord record{};
  if (kernel::threadRecord(currentThreadId(), &record) != 0) return true;
  tag->identifier = record.identifier;
  tag->length = record.length;
  if (record.length == 0) return true;
  tag->bytes = static_cast<uint8_t*>(poolAllocate(pool, record.length, kPoolPlain));
  // The length is already set here, so only the null bytes pointer marks the missing copy.
  if (tag->bytes == nullptr) return false;
  std::memcpy(tag->bytes, record.bytes, static_cast<size_t>(record.length));
  return true;
}

void releaseCreatorTag(MemoryPool* pool, CreatorTag* tag) {
  if (tag->bytes == nullptr) return;
  poolRelease(pool, tag->bytes, tag->length, kReleasePlain);
  tag->bytes = nullptr;
}

}  // namespace qor
