#pragma once
// A CallContext made by the host, with every call, error and object
// service the module uses. Texts and arrays come from the pool of the
// context's memory owner at the time of the call, so pool counts show what a
// method leaves behind.
//
// Storage layout (the host's choice): a text is one zero-filled pool block of
// n + 1 bytes (so a text and a kPoolCleared block of the same owner are
// interchangeable); an array is one pool block holding a header, the
// ContextArray record and the elements. Freeing a text array frees
// its element texts; shrinking one frees the texts that fall off. Layouts of
// matrices follow setColumnMajor().
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "1_host/call_context.h"
#include "1_host/component.h"
#include "1_host/custom_handle.h"
#include "host/kernel/kernel.h"

namespace qor::host {

class HostContext {
 public:
  // A context whose memory owner is `owner` (the host's call owner by default).
  explicit HostContext(Kernel& host, HostOwner* owner = nullptr);
  // A context that lives in `storage`, which it fills; the storage must stay
  // in place until the context is destroyed.
  HostContext(Kernel& host, CallContext* storage, HostOwner* owner);
  ~HostContext();
  HostContext(const HostContext&) = delete;
  HostContext& operator=(const HostContext&) = delete;

  CallContext* get() { return context_; }
  CallContext* operator->() { return context_; }
  Kernel& host() { return host_; }

  // Matrices made from now on put element (r, c) at c * rows + r.
  void setColumnMajor(bool columnMajor) { columnMajor_ = columnMajor; }
  bool columnMajor() const { return columnMajor_; }

  // interfaceMember: a member of an interface with this level; nullopt: none.
  void setInterfaceLevel(std::optional<int32_t> level);

  // Codes given to raiseStatus, in order.
  const std::vector<int32_t>& raisedCodes() const { return raised_; }
  // The error text as set by the module (empty when none).
  std::string errorText() const;
  // Frees the error text and forgets the error kind.
  void clearError();
  // What the host does when a call returns: frees the error text and the
  // blocks allocateBlock gave the call. Also done on destruction.
  void endCall();
  // Blocks allocateBlock gave the call that endCall has not yet freed.
  int64_t callBlocks() const { return static_cast<int64_t>(callBlocks_.size()); }

  // Results the object services give; defaults are 0.
  void setBeginDeleteResult(int32_t result) { beginDeleteResult_ = result; }
  void setObjectInterfaceResult(int32_t result) { objectInterfaceResult_ = result; }
  const std::vector<int32_t>& objectCountAdjustments() const { return adjustments_; }
  const std::vector<ComponentReference*>& destroyedReferences() const { return destroyed_; }
  // destroyInterfaceLink: every handle it was given, in order, and what it answers.
  void setDestroyInterfaceLinkResult(int32_t result) { destroyLinkResult_ = result; }
  const std::vector<CustomHandle*>& destroyedInterfaceLinks() const { return destroyedLinks_; }
  // Objects getObjectInterface was asked about, with the interface id.
  struct InterfaceRequest {
    void* object;
    Guid iid;
  };
  const std::vector<InterfaceRequest>& interfaceRequests() const { return interfaceRequests_; }
  // The interface pointer getObjectInterface gives for an object.
  static void* interfaceOf(void* object);

  // Input arrays for tests, made through the context's own services (so they
  // are counted like any other). Texts: nullopt is an absent element.
  ContextArray* texts(const std::vector<std::optional<std::string>>& values);
  ContextArray* bytes(const std::vector<uint8_t>& values);
  ContextArray* shorts(const std::vector<int16_t>& values);
  ContextArray* ints(const std::vector<int32_t>& values);
  ContextArray* doubles(const std::vector<double>& values);
  ContextArray* textMatrix(int32_t rows, int32_t columns,
                           const std::vector<std::optional<std::string>>& rowMajorValues);
  ContextArray* doubleMatrix(int32_t rows, int32_t columns, const std::vector<double>& rowMajor);
  ContextArray* byteMatrix(int32_t rows, int32_t columns, const std::vector<uint8_t>& rowMajor);
  // Frees any array made by this host's context services, whatever its kind.
  void release(ContextArray* array);
  void release(char* text);

  // Kind and dimensions of an array made by the services.
  static bool isMatrix(const ContextArray* array);
  static ElementKind kindOf(const ContextArray* array);

 private:
  void registerContext();
  CallContext ownContext_{};
  CallContext* context_;
  Kernel& host_;
  bool columnMajor_ = false;
  std::vector<int32_t> raised_;
  int32_t beginDeleteResult_ = 0;
  int32_t objectInterfaceResult_ = 0;
  std::vector<int32_t> adjustments_;
  std::vector<ComponentReference*> destroyed_;
  int32_t destroyLinkResult_ = 0;
  std::vector<CustomHandle*> destroyedLinks_;
  std::vector<InterfaceRequest> interfaceRequests_;
  InterfaceDescriptor interface_{};
  MemberDescriptor member_{};
  std::vector<std::pair<CountedPool*, void*>> callBlocks_;  // from allocateBlock

  friend struct ContextServices;
};

// The HostContext that owns a CallContext made by this host; aborts for any other.
HostContext& hostContextOf(CallContext* ctx);
// The same, or null when no live HostContext owns ctx.
HostContext* findHostContext(const CallContext* ctx);
// Live HostContexts over every host.
int64_t liveHostContexts();

}  // namespace qor::host
