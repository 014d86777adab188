#pragma once
// How the demo shows a client call that failed.
#include "platform/automation.h"

namespace qor::demo {

// Prints a failed client call: its HRESULT in hex and the error
// information's description. 1 when the call failed, else 0.
int reportFailure(const char* what, HRESULT hr);

}  // namespace qor::demo
