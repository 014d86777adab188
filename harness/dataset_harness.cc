#include "harness/dataset_harness.h"

#include <cstdlib>
#include <cstring>

#include "dataset/dataset_methods.h"
#include "dataset/teardown.h"

namespace qor::harness {

DataSetHarness::DataSetHarness(standin::HostOwner& owner) : owner_(owner) {
  MemoryPool* pool = owner.owner()->pool;
  component_ = static_cast<Component*>(poolAllocate(pool, sizeof(Component), kPoolPlain));
  if (component_ == nullptr) std::abort();
  std::memset(component_, 0, sizeof(Component));
  std::memcpy(component_->eye, "COMP", 4);
  component_->owner = owner.owner();
  component_->pool = pool;
  component_->reference = &reference_;
  std::memcpy(reference_.eye, "CREF", 4);
  reference_.referenceCount = 1;
  reference_.component = component_;
  component_->state =
      static_cast<DataSetState*>(poolAllocate(pool, sizeof(DataSetState), kPoolCleared));
  if (component_->state == nullptr) std::abort();
}

DataSetHarness::~DataSetHarness() {
  if (component_ == nullptr) return;
  standin::HostContext ctx(standin::StandInHost::current(), &owner_);
  close(ctx);
}

int32_t DataSetHarness::open(standin::HostContext& ctx, const OpenSpec& spec) {
  request_ = DataSetOpenRequest{};
  request_.readOnly = spec.readOnly ? 1 : 0;
  request_.updateNeedsLock = spec.updateNeedsLock ? 1 : 0;
  request_.trimCharacterValues = spec.trimCharacterValues ? 1 : 0;
  request_.libraryName = spec.library ? spec.library->c_str() : nullptr;
  request_.memberName = spec.member ? spec.member->c_str() : nullptr;
  request_.options = spec.options ? spec.options->c_str() : nullptr;
  request_.secondaryName = spec.secondaryName ? spec.secondaryName->c_str() : nullptr;
  request_.openMode = spec.openMode;
  request_.container = spec.withContainer ? container_.reference() : nullptr;
  ContextArray* qualifiers = spec.qualifiers ? ctx.texts(*spec.qualifiers) : nullptr;
  request_.openQualifiers = qualifiers;
  ctx->memoryOwner = component_->owner;
  int32_t rc = init(component_, ctx.get(), &request_);
  if (qualifiers != nullptr) ctx.release(qualifiers);
  request_.openQualifiers = nullptr;
  return rc;
}

void DataSetHarness::close(standin::HostContext& ctx) {
  if (component_ == nullptr) return;
  ctx->memoryOwner = component_->owner;
  if (component_->state != nullptr) dataSetTeardown(component_, ctx.get());
  reference_.component = nullptr;
  poolRelease(component_->pool, component_, sizeof(Component), kReleasePlain);
  component_ = nullptr;
}

}  // namespace qor::harness
