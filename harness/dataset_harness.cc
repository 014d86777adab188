/*
 * Makes a DataSet component through its module's class and drives it through gates, class
 * functions and call blocks. One counted ComponentReference ties the methods together: the
 * constructor obtains it, calls pass it on, and holdsReference_ records whether the harness still
 * owes its count. Closing or deleting can empty the reference's component while the reference
 * itself lives on, so giving back the count is a separate step, run as a call block.
 */
#include "harness/dataset_harness.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "4_binding/call_block_entries.h"
#include "4_binding/class_functions.h"
#include "host/contexts/component_references.h"
#include "host/host.h"

namespace qor::harness {

namespace {

[[noreturn]] void harnessFailure(const char* what, int32_t code) {
  std::fprintf(stderr, "harness: %s failed with 0x%08X\n", what, static_cast<unsigned>(code));
  std::abort();
}

}  // namespace

// Members are initialised in declaration order, so module_ is ready when class_ takes it; keep
// that order in the header.
DataSetHarness::DataSetHarness(host::HostOwner& owner)
    : owner_(owner),
      module_(host::Host::current(), moduleSource()),
      class_(host::Host::current().monitor(), host::Host::current().classInformation(), module_) {
  host::HostContext ctx(host::Host::current(), &owner_);
  int32_t rc = class_.newComponent(ctx.get(), &reference_);
  if (rc != 0) harnessFailure("DataSetClassNew", rc);
  holdsReference_ = true;
  // The host's own words of the handle are never zero in practice; a fill
  // shows any entry that reads them instead of the fields it may use.
  std::memset(handle_.hostWords, kHostGarbage, sizeof handle_.hostWords);
  handle_.referenceCount = 1;
  handle_.componentReference = reference_;
}

// A refused Close that leaves the component in place aborts the program; an error code with the
// component gone is let pass. After a completed close the last call finds nothing to release.
DataSetHarness::~DataSetHarness() {
  host::HostContext ctx(host::Host::current(), &owner_);
  if (close(ctx) != 0 && component() != nullptr) harnessFailure("Close", ctx->status);
  releaseReference(ctx);
}

int32_t DataSetHarness::open(host::HostContext& ctx, const OpenSpec& opening) {
  request_ = DataSetOpenRequest{};
  request_.readOnly = opening.readOnly ? 1 : 0;
  request_.updateNeedsLock = opening.updateNeedsLock ? 1 : 0;
  request_.trimCharacterValues = opening.trimCharacterValues ? 1 : 0;
  // These pointers lead into the strings of `opening`, so the texts in lastRequest() must not be
  // read once `opening` is gone.
  request_.libraryName = opening.library ? opening.library->c_str() : nullptr;
  request_.memberName = opening.member ? opening.member->c_str() : nullptr;
  request_.options = opening.options ? opening.options->c_str() : nullptr;
  request_.secondaryName = opening.secondaryName ? opening.secondaryName->c_str() : nullptr;
  request_.openMode = opening.openMode;
  request_.container = opening.withContainer ? container_.reference() : nullptr;
  ContextArray* qualifiers = opening.qualifiers ? ctx.texts(*opening.qualifiers) : nullptr;
  request_.openQualifiers = qualifiers;
  int32_t rc = callGate<InitMethod>(ctx, &request_);
  if (qualifiers != nullptr) ctx.release(qualifiers);
  // The array has been given back, so the kept request must not point at it.
  request_.openQualifiers = nullptr;
  return rc;
}

int32_t DataSetHarness::close(host::HostContext& ctx) {
  int32_t rc = raw(kResultOk);
  if (component() != nullptr) {
    rc = callGate<CloseMethod>(ctx);
    if (component() != nullptr) return rc;  // refused: the DataSet stays open
  }
  releaseReference(ctx);
  return rc;
}

int32_t DataSetHarness::deleteThroughClass(host::HostContext& ctx) {
  host::CallBracket bracket(host::Kernel::current().callBrackets());
  auto classDelete = class_.classFunction<ClassDeleteFunction>(kClassDelete);
  int32_t rc = classDelete(classObject(), ctx.get(), reference_);
  // A delete that took the component also gave back our count, which may
  // have been the reference's last.
  const host::ReferenceStore& references = host::Host::current().references();
  // The store is asked first because reference_ may already be freed; its component is read only
  // when the store still knows the reference.
  if (!references.madeHere(reference_) || reference_->component == nullptr) {
    holdsReference_ = false;
  }
  return rc;
}

int32_t DataSetHarness::deleteThroughComponent(host::HostContext& ctx) {
  auto remove =
      class_.classFunction<DeleteThroughComponentFunction>(kClassDeleteThroughComponent);
  int32_t rc;
  {
    // The inner scope ends this bracket before releaseReference opens its own through
    // runCallBlock.
    host::CallBracket bracket(host::Kernel::current().callBrackets());
    rc = remove(classObject(), ctx.get(), component());
  }
  if (component() == nullptr) releaseReference(ctx);
  return rc;
}

void DataSetHarness::releaseReference(host::HostContext& ctx) {
  if (!holdsReference_) return;
  // Cleared before the call, so a repeated release does nothing and component() reports null from
  // here on.
  holdsReference_ = false;
  std::vector<CallArgument> none;
  runCallBlock(ctx, kCallBlockRelease, 0, 0, none);
}

// The entry gets its input through the block and leaves its code in block.result. The block points
// into the caller's vector, so whatever the entry writes to an argument is visible there
// afterwards.
int32_t DataSetHarness::runCallBlock(host::HostContext& ctx, int tableEntry,
                                     int interfaceNumber, int memberNumber,
                                     std::vector<CallArgument>& arguments) {
  CallBlock block{};
  block.entry = callBlockEntry(tableEntry);
  block.target = reference_;
  block.interfaceNumber = interfaceNumber;
  block.memberNumber = memberNumber;
  block.context = ctx.get();
  block.argumentCount = static_cast<int32_t>(arguments.size());
  block.arguments = arguments.empty() ? nullptr : arguments.data();
  host::CallBracket bracket(host::Kernel::current().callBrackets());
  block.entry(&block);
  return block.result;
}

// The argument stores the address alone, so the value must outlive the call.
CallArgument pointerArgument(ArgumentKind kind, const void* value) {
  CallArgument argument{};
  argument.argumentKind = kind;
  argument.value.pointer = const_cast<void*>(value);
  return argument;
}

CallArgument intArgument(int32_t value) {
  CallArgument argument{};
  argument.argumentKind = kArgumentIntIn;
  argument.value.int32 = value;
  return argument;
}

CallArgument shortArgument(int16_t value) {
  CallArgument argument{};
  argument.argumentKind = kArgumentShortIn;
  argument.value.int16 = value;
  return argument;
}

}  // namespace qor::harness
