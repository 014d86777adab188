#pragma once
// A HostFixture for the table engine's tests: a sample table and helpers that
// open tables and move through them with the module's typed engine calls.
#include <functional>
#include <string>
#include <vector>

#include "1_host/engine_services.h"
#include "host/engine/table_engine.h"
#include "tests/support/host_fixture.h"

namespace qor::test {

class EngineFixture : public HostFixture {
 protected:
  // Closes what open() opened and the test left open; checks no column
  // definition is left.
  void TearDown() override;

  host::TableEngine& engine() { return host_.engine(); }

  // WORK.TOWN: NAME $8 'Given name', AGE (F3.), HEIGHT (F5.1), CITY $10
  // (hidden), BORN (DATE9.). Record n: NAME "P<n>", AGE 20+n, HEIGHT
  // 1.5+n/10, CITY "C<n>", BORN 20000+n. `adjust` may change the TableSpec first.
  host::Table& makeTown(int32_t records = 6,
                           const std::function<void(host::TableSpec&)>& adjust = {});

  // Opens through slot 76 (slot 84 first when options are given), then slot
  // 59 when the open succeeds; the engine's answer. `control` is the request's
  // word 456 (8: every fetch locks its record).
  int32_t open(const std::string& library, const std::string& member, int32_t mode,
               EngineTableHandle** handle, const char* options = nullptr, int16_t control = 0);
  // Opens WORK.TOWN; fails the test when the engine refuses.
  EngineTableHandle* openTown(int32_t mode = kModeRead);
  // Closes through slot 11 and expects it to succeed.
  void close(EngineTableHandle* handle);

  // A zero-filled cursor request.
  static CursorRequest cursor(EngineTableHandle* handle, int32_t mode, int32_t count = 0,
                              int32_t intent = kIntentRead);
  // Slot 12; *number gets word 5 after the call.
  int32_t move(EngineTableHandle* handle, int32_t mode, int32_t count = 0,
               int32_t intent = kIntentRead, int32_t* number = nullptr);
  // Record numbers fetched by mode 11 until the engine stops answering 0.
  std::vector<int32_t> readOn(EngineTableHandle* handle);
  // Slot 35 into a buffer of `length` characters.
  std::string storedText(EngineTableHandle* handle, int32_t column, int32_t length);
  // Slot 39; NaN when the engine refuses.
  double numeric(EngineTableHandle* handle, int32_t column);

 private:
  std::vector<EngineTableHandle*> opened_;
};

// A blank-padded 8-character field.
std::string padded8(const std::string& text);

}  // namespace qor::test
