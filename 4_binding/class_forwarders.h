#pragma once
// The class object's call-block entries (the interfaceForwarder table):
// entry k runs class function k of the block's target class object with the
// block's context and first argument, and stores the result in the block.
#include "1_host/call_block.h"

namespace qor {

void forwardClassAddRef(CallBlock* block);
void forwardClassRelease(CallBlock* block);
void forwardClassNew(CallBlock* block);
void forwardClassDelete(CallBlock* block);

}  // namespace qor
