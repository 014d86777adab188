#pragma once
// Taking a DataSet component down: the class delete through the reference,
// the delete through the component, the common path DataSetDeleteFunc with
// the component destructor CompDtor, and Close (method 3).
#include <cstdint>

#include "1_host/call_context.h"
#include "1_host/class_object.h"
#include "1_host/component.h"
#include "1_host/link_block.h"

namespace qor {

// Entry 29 of the component method table.
using CompDtorEntry = int32_t (*)(Component* component, CallContext* ctx);

// Deletes the reference's component under the reference's lock and gives
// back the caller's count on the reference. 8 when the lock is not obtained
// or the component is gone; the host's refusal from beginComponentDelete;
// otherwise DataSetDeleteFunc's result.
int32_t iyoV1m1ClassDelete(ClassObject* classObject, CallContext* ctx,
                           ComponentReference* reference);

// Deletes the component without taking a lock (its caller holds what the
// host requires). The host's refusal from beginComponentDelete ends it with
// the component in place and the reference's count as it was.
int32_t deleteThroughComponent(ClassObject* classObject, CallContext* ctx, Component* component);

// Runs CompDtor, gives back the component's count on its class object and
// releases the component. CompDtor's result, or the class Release's when
// CompDtor's is 0.
int32_t DataSetDeleteFunc(Component* component, CallContext* ctx);

// The component destructor (method table entry 29): the DataSet teardown,
// the sibling modules, the link block, the creator tag, and the component's
// count on its reference. The teardown's result.
int32_t CompDtor(Component* component, CallContext* ctx);

// Method 3: deletes the component through its class object (class function
// 4) and answers what that answers.
MethodResult Close(Component* component, CallContext* ctx);

// Calls the attachment's handler (while the block still holds its back
// reference), then gives back the block's count on the reference. The
// block's storage stays with its owner.
void destroyLinkBlock(CallContext* ctx, LinkBlock* block);

}  // namespace qor
