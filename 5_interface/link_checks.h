#pragma once
// The proof, at the start of every client interface function, that the
// pointer it was called through is a live interface of a DataSet: the chain
// interface object, link, component manager, component reference, class
// object, each checked for its pointer, eye-catcher, type or identifier. A
// failed check is reported as a fatal error (fatal_report.h), never as an
// error result, and nothing is read through the pointer that failed.
#include "1_host/dual_runtime.h"
#include "1_host/interface_object.h"
#include "5_interface/client_interface.h"

namespace qor {

// The texts name the checked pointer pSelf in every function except Invoke,
// which names it self.
enum class CheckWording { kPSelf, kSelf };

// The component manager at the end of a sound chain; null when a check failed
// and its report returned.
ComponentManager* checkInterfaceChain(const InterfaceObject* self, ClientInterface version,
                                      CheckWording wording);

// AddRef and Release: the link exists and its count is between 1 and
// 0x7FFFFFFF, before the count changes.
bool checkLinkCount(const InterfaceLink* link);

// The method functions: the manager's object type once more; the manager's
// runtime, or null when the check failed and its report returned.
DualRuntime* checkRuntime(const ComponentManager* manager);

// The text getters: a successful method returned a text. `property` names it
// in the report ("Name" for NameGet).
bool checkTextResult(const char* text, const char* property);

}  // namespace qor
