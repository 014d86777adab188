/*
 * Ties each CallContext to the HostContext behind it and builds test input through the context's
 * own services. The constructor fills the service tables and memory owner, then enters the pair in
 * a process-wide registry; findHostContext and hostContextOf lead from a bare CallContext back to
 * its HostContext, with a per-thread cache in front of the lock. The array builders abort the
 * process when a service fails, so their callers get no error to handle. endCall frees what a call
 * left in the context, and the destructor runs it before the context leaves the registry.
 */
#include "host/contexts/host_context.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "host/contexts/context_services.h"
#include "host/contexts/context_storage.h"

namespace qor::host {

namespace {

// Every live context by its CallContext. `generation` changes with every
// registration and removal, so that a thread's last answer can be reused
// without the lock while it is still current.
struct ContextRegistry {
  // Guards the map. The generation is also changed under it, but is read without it on the fast
  // path.
  std::mutex mutex;
  std::map<const CallContext*, HostContext*> contexts;
  std::atomic<uint64_t> generation{0};
};

// A thread's last lookup.
struct LastContext {
  const CallContext* ctx = nullptr;
  HostContext* context = nullptr;
  uint64_t generation = 0;
};
thread_local LastContext t_lastContext;

ContextRegistry& contextRegistry() {
  // Built on first use, inside the first context's constructor, so it also outlives a context with
  // static lifetime.
  static ContextRegistry registry;
  return registry;
}

// What interfaceOf hands out: one small host record per object, kept for the
// life of the process so that the pointer stays the same.
struct InterfaceRecord {
  void* object;
  uint32_t hostWords[3];
};

[[noreturn]] void helperFailure(const char* what, int32_t code) {
  std::fprintf(stderr, "host: test helper %s failed with 0x%08X\n", what,
               static_cast<unsigned>(code));
  std::abort();
}

void check(const char* what, int32_t code) {
  if (code != 0) helperFailure(what, code);
}

}  // namespace

HostContext::HostContext(Kernel& host, HostOwner* owner)
    : HostContext(host, nullptr, owner) {}

// Null storage selects the CallContext inside this object. Whatever the storage held before is
// overwritten.
HostContext::HostContext(Kernel& host, CallContext* storage, HostOwner* owner)
    : context_(storage != nullptr ? storage : &ownContext_), host_(host) {
  *context_ = CallContext{};
  context_->services = callServiceTable();
  context_->errorServices = errorServiceTable();
  context_->objectServices = objectServiceTable();
  context_->memoryOwner = owner != nullptr ? owner->owner() : host.callOwner().owner();
  // Comes last, so that a lookup from another thread finds the fields already filled.
  registerContext();
}

void HostContext::registerContext() {
  ContextRegistry& registry = contextRegistry();
  std::lock_guard<std::mutex> hold(registry.mutex);
  // emplace leaves an existing entry alone and reports false, which is how a CallContext in double
  // use is noticed.
  bool added = registry.contexts.emplace(context_, this).second;
  registry.generation.fetch_add(1);
  if (!added) {
    // Two live contexts in one CallContext: the services could not tell them apart.
    std::fprintf(stderr, "host: call context %p is already in use\n",
                 static_cast<void*>(context_));
    std::abort();
  }
}

HostContext::~HostContext() {
  // Needs the context still registered, because the services that free the error text find their
  // HostContext through it. It also has to precede the lock: a lookup inside a service may take
  // the same mutex.
  endCall();
  ContextRegistry& registry = contextRegistry();
  std::lock_guard<std::mutex> hold(registry.mutex);
  registry.contexts.erase(context_);
  registry.generation.fetch_add(1);
}

HostContext* findHostContext(const CallContext* ctx) {
  ContextRegistry& registry = contextRegistry();
  LastContext& last = t_lastContext;
  uint64_t generation = registry.generation.load(std::memory_order_acquire);
  // A thread that cached a context at generation 5 misses once another context is registered and
  // the count is 6; it then asks the map and caches the answer with 6. The null test keeps a
  // fresh, empty cache entry from matching.
  if (ctx == last.ctx && generation == last.generation && ctx != nullptr) return last.context;
  std::lock_guard<std::mutex> hold(registry.mutex);
  auto found = registry.contexts.find(ctx);
  HostContext* context = found != registry.contexts.end() ? found->second : nullptr;
  // Read under the mutex, where the count cannot move, so it belongs to the map state just
  // searched. A failed search is cached too, as a null context.
  last = LastContext{ctx, context, registry.generation.load(std::memory_order_relaxed)};
  return context;
}

HostContext& hostContextOf(CallContext* ctx) {
  HostContext* context = findHostContext(ctx);
  if (context == nullptr) {
    std::fprintf(stderr, "host: call context %p was not made by a HostContext\n",
                 static_cast<void*>(ctx));
    std::abort();
  }
  return *context;
}

int64_t liveHostContexts() {
  ContextRegistry& registry = contextRegistry();
  std::lock_guard<std::mutex> hold(registry.mutex);
  return static_cast<int64_t>(registry.contexts.size());
}

void HostContext::setInterfaceLevel(std::optional<int32_t> level) {
  // Only the pointer is dropped; the descriptors keep their old values until the next level is
  // set.
  if (!level) {
    context_->interfaceMember = nullptr;
    return;
  }
  interface_.level = *level;
  // The interface and its single member point at each other and live in this HostContext, so
  // interfaceMember is valid no longer than this object.
  interface_.members = &member_;
  interface_.memberCount = 1;
  member_.interface = &interface_;
  context_->interfaceMember = &member_;
}

std::string HostContext::errorText() const {
  return context_->errorText != nullptr ? std::string(context_->errorText) : std::string();
}

// Both fields end up null, so a second call, such as the destructor's after an explicit endCall,
// frees nothing. The error kind is forgotten, not freed.
void HostContext::clearError() {
  if (context_->errorText != nullptr) context::freeText(context_, context_->errorText);
  context_->errorText = nullptr;
  context_->errorKind = nullptr;
}

void HostContext::endCall() {
  clearError();
  // Each block goes back to the pool recorded with it, since the memory owner may have a different
  // pool by now.
  for (auto& [pool, block] : callBlocks_) pool->release(block, kReleaseAnySize, kReleaseCleared);
  callBlocks_.clear();
}

// The records are shared by all hosts and keyed by address alone, so a later object at the same
// address gets the same pointer. The map is static, hence the lock.
void* HostContext::interfaceOf(void* object) {
  static std::mutex mutex;
  static std::map<void*, std::unique_ptr<InterfaceRecord>> records;
  std::lock_guard<std::mutex> hold(mutex);
  std::unique_ptr<InterfaceRecord>& record = records[object];
  if (!record) record = std::make_unique<InterfaceRecord>(InterfaceRecord{object, {}});
  return record.get();
}

ContextArray* HostContext::texts(const std::vector<std::optional<std::string>>& values) {
  ContextArray* array = nullptr;
  check("texts", raw(context::allocateArray(context_, ElementKind::kText,
                                            static_cast<int32_t>(values.size()), &array)));
  for (size_t i = 0; i < values.size(); ++i) {
    // An absent value leaves the element as allocateArray made it; an empty string still gets a
    // text of its own.
    if (!values[i]) continue;
    char* text = nullptr;
    check("texts",
          raw(context::allocateText(context_, static_cast<int32_t>(values[i]->size()), &text)));
    std::memcpy(text, values[i]->data(), values[i]->size());
    elements<char*>(array)[i] = text;
  }
  return array;
}

namespace {

// The values are copied as raw bytes, so T must have the width elementSize gives for the kind,
// such as int16_t for kShort.
template <typename T>
ContextArray* plainArray(CallContext* ctx, ElementKind kind, const std::vector<T>& values,
                         const char* what) {
  ContextArray* array = nullptr;
  check(what, raw(context::allocateArray(ctx, kind, static_cast<int32_t>(values.size()), &array)));
  // An empty vector may have a null data(), which memcpy must not be given.
  if (!values.empty()) std::memcpy(array->data, values.data(), values.size() * sizeof(T));
  return array;
}

// Takes the values row by row, whatever layout the matrix has. A 2 x 3 matrix needs exactly 6
// values; another count aborts before anything is allocated.
template <typename T>
ContextArray* plainMatrix(CallContext* ctx, ElementKind kind, int32_t rows, int32_t columns,
                          const std::vector<T>& rowMajor, const char* what) {
  if (rowMajor.size() != static_cast<size_t>(rows) * static_cast<size_t>(columns)) {
    helperFailure(what, kHostServiceMisuse);
  }
  ContextArray* array = nullptr;
  check(what, raw(context::allocateMatrix(ctx, kind, rows, columns, &array)));
  for (int32_t r = 0; r < rows; ++r) {
    for (int32_t c = 0; c < columns; ++c) {
      // elementIndex applies the matrix's own layout: in a 2 x 3 matrix, element (1, 0) is read
      // from input 3 and lands at 3 by rows, or at 0 * 2 + 1 = 1 by columns.
      elements<T>(array)[elementIndex(array, r, c)] =
          rowMajor[static_cast<size_t>(r * columns + c)];
    }
  }
  return array;
}

}  // namespace

ContextArray* HostContext::bytes(const std::vector<uint8_t>& values) {
  return plainArray(context_, ElementKind::kByte, values, "bytes");
}

ContextArray* HostContext::shorts(const std::vector<int16_t>& values) {
  return plainArray(context_, ElementKind::kShort, values, "shorts");
}

ContextArray* HostContext::ints(const std::vector<int32_t>& values) {
  return plainArray(context_, ElementKind::kInt, values, "ints");
}

ContextArray* HostContext::doubles(const std::vector<double>& values) {
  return plainArray(context_, ElementKind::kDouble, values, "doubles");
}

// Differs from plainMatrix in that a present value needs a text allocated for its cell; a raw copy
// would not do.
ContextArray* HostContext::textMatrix(
    int32_t rows, int32_t columns, const std::vector<std::optional<std::string>>& rowMajorValues) {
  if (rowMajorValues.size() != static_cast<size_t>(rows) * static_cast<size_t>(columns)) {
    helperFailure("textMatrix", kHostServiceMisuse);
  }
  ContextArray* array = nullptr;
  check("textMatrix",
        raw(context::allocateMatrix(context_, ElementKind::kText, rows, columns, &array)));
  for (int32_t r = 0; r < rows; ++r) {
    for (int32_t c = 0; c < columns; ++c) {
      const auto& value = rowMajorValues[static_cast<size_t>(r * columns + c)];
      if (!value) continue;
      char* text = nullptr;
      check("textMatrix",
            raw(context::allocateText(context_, static_cast<int32_t>(value->size()), &text)));
      std::memcpy(text, value->data(), value->size());
      elements<char*>(array)[elementIndex(array, r, c)] = text;
    }
  }
  return array;
}

ContextArray* HostContext::doubleMatrix(int32_t rows, int32_t columns,
                                        const std::vector<double>& rowMajor) {
  return plainMatrix(context_, ElementKind::kDouble, rows, columns, rowMajor, "doubleMatrix");
}

ContextArray* HostContext::byteMatrix(int32_t rows, int32_t columns,
                                      const std::vector<uint8_t>& rowMajor) {
  return plainMatrix(context_, ElementKind::kByte, rows, columns, rowMajor, "byteMatrix");
}

void HostContext::release(ContextArray* array) {
  if (array == nullptr) return;
  // Has to pass before kindOf and isMatrix, which read the header unchecked. A foreign pointer is
  // recorded and left alone.
  if (poolOfArray(host_, array) == nullptr) {
    host_.recordServiceMisuse("release of a pointer that is not an array of this host");
    return;
  }
  ElementKind kind = kindOf(array);
  if (isMatrix(array)) {
    context::freeMatrix(context_, kind, array);
  } else {
    context::freeArray(context_, kind, array);
  }
}

void HostContext::release(char* text) { context::freeText(context_, text); }

// Like kindOf, reads the header without a test, so the array must be a live one from newArray.
bool HostContext::isMatrix(const ContextArray* array) { return headerOf(array).matrix != 0; }

ElementKind HostContext::kindOf(const ContextArray* array) { return headerOf(array).kind; }

}  // namespace qor::host
