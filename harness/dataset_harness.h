#pragma once
// A DataSet component made and destroyed the way its class object does it,
// so that tests and the demo can call the DataSet's methods directly with a
// context of the stand-in host.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "dataset/dataset_state.h"
#include "dataset/open_request.h"
#include "framework/component.h"
#include "standin/container_object.h"
#include "standin/host_context.h"

namespace qor::harness {

// What a creator passes to init.
struct OpenSpec {
  std::optional<std::string> library = "WORK";
  std::optional<std::string> member;
  std::optional<std::string> options;
  std::optional<std::string> secondaryName;
  int32_t openMode = kModeRead;
  bool readOnly = false;
  bool updateNeedsLock = false;
  bool trimCharacterValues = false;
  std::optional<std::vector<std::optional<std::string>>> qualifiers;
  bool withContainer = true;
};

class DataSetHarness {
 public:
  // A component with a zero-filled state, from the owner's pool.
  explicit DataSetHarness(standin::HostOwner& owner);
  ~DataSetHarness();
  DataSetHarness(const DataSetHarness&) = delete;
  DataSetHarness& operator=(const DataSetHarness&) = delete;

  Component* component() { return component_; }
  DataSetState* state() { return component_ ? component_->state : nullptr; }
  standin::ContainerObject& container() { return container_; }
  ComponentReference* reference() { return &reference_; }
  // The request init was given (its table field is init's output).
  const DataSetOpenRequest& lastRequest() const { return request_; }

  // Calls init with a request built from spec.
  int32_t open(standin::HostContext& ctx, const OpenSpec& spec);
  // Runs the teardown and releases the component; a second call does nothing.
  void close(standin::HostContext& ctx);
  bool closed() const { return component_ == nullptr; }

 private:
  standin::HostOwner& owner_;
  Component* component_ = nullptr;
  ComponentReference reference_{};
  standin::ContainerObject container_;
  DataSetOpenRequest request_{};
};

}  // namespace qor::harness
