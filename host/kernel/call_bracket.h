#pragma once
// The host's bracket around one DataSet call it makes or serves (a gate
// call, a call-block entry the dispatcher runs): what the call writes is
// kept as one unit when the bracket ends. Brackets do not nest: an inner
// one (a gate called inside a served call) joins the outer.
#include <atomic>

namespace qor::host {

// Told when the outermost bracket begins and ends (the table engine).
class CallListener {
 public:
  virtual ~CallListener() = default;
  virtual void callBegins() = 0;
  // False when what the call wrote could not be kept.
  virtual bool callEnds() = 0;
};

class CallBrackets {
 public:
  void setListener(CallListener* listener) { listener_ = listener; }
  bool inCall() const { return depth_.load(std::memory_order_relaxed) > 0; }
  void begin() {
    if (depth_.fetch_add(1) == 0 && listener_ != nullptr) listener_->callBegins();
  }
  // False when the outermost bracket ended and its writes could not be kept.
  bool end() {
    if (depth_.fetch_sub(1) != 1 || listener_ == nullptr) return true;
    return listener_->callEnds();
  }

 private:
  std::atomic<int> depth_{0};
  CallListener* listener_ = nullptr;
};

// A bracket for the life of the object; end() ends it early with its answer.
class CallBracket {
 public:
  explicit CallBracket(CallBrackets& brackets) : brackets_(&brackets) { brackets.begin(); }
  ~CallBracket() { end(); }
  CallBracket(const CallBracket&) = delete;
  CallBracket& operator=(const CallBracket&) = delete;
  bool end() {
    if (brackets_ == nullptr) return true;
    CallBrackets* brackets = brackets_;
    brackets_ = nullptr;
    return brackets->end();
  }

 private:
  CallBrackets* brackets_;
};

}  // namespace qor::host
