#pragma once
// A prepared statement owned by one object: finalized when it goes, so no
// path can leave one behind to keep the connection from closing.
#include <sqlite3.h>

#include <string_view>
#include <utility>

namespace qor::host::sqlite {

class Statement {
 public:
  Statement() = default;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  Statement(Statement&& other) noexcept : statement_(std::exchange(other.statement_, nullptr)) {}
  Statement& operator=(Statement&& other) noexcept {
    if (this != &other) {
      finalize();
      statement_ = std::exchange(other.statement_, nullptr);
    }
    return *this;
  }
  ~Statement() { finalize(); }

  // SQLite's result code; the statement is empty unless it is SQLITE_OK.
  int prepare(sqlite3* db, std::string_view sql);
  sqlite3_stmt* get() const { return statement_; }
  explicit operator bool() const { return statement_ != nullptr; }
  // Ends a run so the statement holds no read transaction open; bindings stay.
  void reset() {
    if (statement_ != nullptr) sqlite3_reset(statement_);
  }
  void finalize() {
    if (statement_ != nullptr) sqlite3_finalize(std::exchange(statement_, nullptr));
  }

 private:
  sqlite3_stmt* statement_ = nullptr;
};

// Resets a statement when the scope ends, whatever path leaves it.
class ResetAtEnd {
 public:
  explicit ResetAtEnd(Statement& statement) : statement_(statement) {}
  ResetAtEnd(const ResetAtEnd&) = delete;
  ResetAtEnd& operator=(const ResetAtEnd&) = delete;
  ~ResetAtEnd() { statement_.reset(); }

 private:
  Statement& statement_;
};

}  // namespace qor::host::sqlite
