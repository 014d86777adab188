#pragma once
// Entering a component through its reference, as the gates and the class
// delete do: take the reference's lock (its result goes to the context's
// status), find the component, lend the context to it for the call. The
// guard gives back what it took when it goes out of scope, so no exit path
// leaves the lock held or the context lent.
#include <cstdint>

#include "1_host/call_context.h"
#include "1_host/component.h"
#include "1_host/host_vectors.h"
#include "1_host/member_descriptor.h"
#include "1_host/method_result.h"
#include "2_framework/reference_locking.h"

namespace qor {

class EnteredReference {
 public:
  // Takes the lock and stores its result in ctx->status. A reference whose
  // component is gone has its lock released again at once.
  [[gnu::always_inline]] EnteredReference(HostBlock* host, ComponentReference* reference,
                                          CallContext* ctx)
      : host_(host), reference_(reference), ctx_(ctx) {
    int32_t lock = takeReferenceLock(host, &reference->lock);
    ctx->status = lock;
    if (!lockObtained(lock)) return;
    component_ = reference->component;
    if (component_ == nullptr) {
      releaseReferenceLock(host, &reference->lock);
    } else {
      lockHeld_ = true;
    }
  }

  EnteredReference(const EnteredReference&) = delete;
  EnteredReference& operator=(const EnteredReference&) = delete;

  // Restores what lend() changed (the member descriptors only after a -1
  // result), then releases the lock if it is still held.
  [[gnu::always_inline]] ~EnteredReference() {
    if (lent_) {
      ctx_->memoryOwner = callerOwner_;
      if (result_ == kResultErrorText) {
        if (classMemberLent_) ctx_->classMember = callerClassMember_;
        if (interfaceMemberLent_) ctx_->interfaceMember = callerInterfaceMember_;
      }
    }
    releaseLock();
  }

  // The component entered; null when the call ends early with 8 (lock not
  // obtained, or no component), and then nothing is held.
  Component* component() const { return component_; }

  // Runs the rest of the call with the component's memory owner and, when
  // given, the method's class and interface member descriptors.
  [[gnu::always_inline]] void lend(const MemberDescriptor* classMember = nullptr,
                                   const MemberDescriptor* interfaceMember = nullptr) {
    lent_ = true;
    callerOwner_ = ctx_->memoryOwner;
    ctx_->memoryOwner = component_->owner;
    if (classMember != nullptr) {
      classMemberLent_ = true;
      callerClassMember_ = ctx_->classMember;
      ctx_->classMember = classMember;
    }
    if (interfaceMember != nullptr) {
      interfaceMemberLent_ = true;
      callerInterfaceMember_ = ctx_->interfaceMember;
      ctx_->interfaceMember = interfaceMember;
    }
  }

  // Notes the method's result (which decides what is restored) and passes it on.
  MethodResult settle(MethodResult result) {
    result_ = result;
    return result;
  }

  // Releases the lock before the guard ends (the class delete gives back its
  // count after the unlock, while the context is still lent).
  [[gnu::always_inline]] void releaseLock() {
    if (!lockHeld_) return;
    lockHeld_ = false;
    releaseReferenceLock(host_, &reference_->lock);
  }

 private:
  HostBlock* host_;
  ComponentReference* reference_;
  CallContext* ctx_;
  Component* component_ = nullptr;
  bool lockHeld_ = false;
  bool lent_ = false;
  bool classMemberLent_ = false;
  bool interfaceMemberLent_ = false;
  MethodResult result_ = kResultOk;
  MemoryOwner* callerOwner_ = nullptr;
  const MemberDescriptor* callerClassMember_ = nullptr;
  const MemberDescriptor* callerInterfaceMember_ = nullptr;
};

}  // namespace qor
