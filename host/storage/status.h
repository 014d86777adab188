#pragma once
// What a storage operation answers: 0, or an engine code (engine_codes.h)
// with a reason for people. The engine hands the module only the code.
#include <cstdint>
#include <string>
#include <utility>

namespace qor::host {

class Status {
 public:
  Status() = default;
  static Status error(int32_t code, std::string reason) { return Status(code, std::move(reason)); }

  bool ok() const { return code_ == 0; }
  int32_t code() const { return code_; }
  const std::string& reason() const { return reason_; }

 private:
  Status(int32_t code, std::string reason) : code_(code), reason_(std::move(reason)) {}
  int32_t code_ = 0;
  std::string reason_;
};

}  // namespace qor::host
