// Teardown of a DataSet's state, run once when its component is destroyed.
#include "3_dataset/teardown.h"

#include "1_host/class_object.h"
#include "2_framework/reference_counting.h"
#include "3_dataset/bind_keys.h"
#include "3_dataset/dataset_state.h"

namespace qor {

namespace {

// Each pointer is tested on its own, so a state that was only partly filled can be released too.
// The state block itself stays allocated, because the caller still reads the container from it.
void releaseBuffers(Component* component, DataSetState* state) {
  MemoryPool* pool = component->pool;
  if (state->columnNumbers != nullptr) poolReleaseCleared(pool, state->columnNumbers);
  if (state->bindKeys != nullptr) {
    // The projections are reachable only through this table here, so they have to go before the
    // table does.
    for (int32_t key = 0; key < kBindKeyTableSize; ++key)
      if (state->bindKeys[key].projection != nullptr)
        releaseProjection(component, state->bindKeys[key].projection);
    poolReleaseCleared(pool, state->bindKeys);
  }
  if (state->recordBuffer != nullptr) poolReleaseCleared(pool, state->recordBuffer);
  if (state->name != nullptr) poolReleaseCleared(pool, state->name);
  if (state->label != nullptr) poolReleaseCleared(pool, state->label);
  if (state->openRequest != nullptr) poolReleaseCleared(pool, state->openRequest);
  // This release passes the buffer's size, so bookmarkLength must still hold the value the
  // bookmark was allocated with.
  if (state->lockedBookmark != nullptr)
    poolRelease(pool, state->lockedBookmark, state->bookmarkLength, kReleasePlain);
}

// Tells the container that this DataSet goes away (its class takes over one
// count on our reference), then gives back the DataSet's count on it.
void leaveContainer(Component* component, CallContext* ctx, ComponentReference* container) {
  ComponentReference* ours = component->reference;
  // Raised before the gate runs, so that the count handed over already exists when the container's
  // class takes it.
  ++ours->referenceCount;
  auto notify = reinterpret_cast<ReferenceGate>(
      container->pClassObject->gateTable[kContainerNotifyGate]);
  notify(container, ctx, ours);
  // Comes after the notification, since giving back the count may end the container that the gate
  // call still needs.
  giveBackReferenceCount(ctx, container);
}

}  // namespace

void releaseLoadedFormats(Component* component) {
  DataSetState* state = component->state;
  if (!state->formatsLoaded && !state->informatsLoaded) return;
  // With no table the loop body never runs, yet the two flags below are still cleared.
  for (int32_t i = 0; state->table != nullptr && i < state->columnCount; ++i) {
    ColumnDescription* description = nullptr;
    // A column that cannot be described is skipped, so the formats of the columns after it are
    // still given back.
    if (failed(columns::describe(state->table, state->columnNumbers[i], &description))) continue;
    // Cleared once given back, so that no later release can give them back twice.
    if (description->displayFormat != nullptr)
      formats::release(component->owner, description->displayFormat);
    description->displayFormat = nullptr;
    if (description->inputFormat != nullptr)
      formats::release(component->owner, description->inputFormat);
    description->inputFormat = nullptr;
  }
  state->formatsLoaded = 0;
  state->informatsLoaded = 0;
}

// The order matters: releasing the formats needs both the open table and columnNumbers, so it
// precedes closeTable and releaseBuffers. The state goes last because every earlier step reads its
// pointers from it. Results of the steps are not examined, so one that fails does not stop the
// rest.
MethodResult dataSetTeardown(Component* component, CallContext* ctx) {
  DataSetState* state = component->state;
  if (state->defineHandle != nullptr) engine::releaseDefinition(state->defineHandle);
  releaseLoadedFormats(component);
  if (state->table != nullptr) engine::closeTable(state->table);
  releaseBuffers(component, state);
  if (state->container != nullptr) leaveContainer(component, ctx, state->container);
  poolReleaseCleared(component->pool, state);
  component->state = nullptr;
  return kResultOk;
}

}  // namespace qor
