#include "tests/support/host_fixture.h"

#include "harness/module_source.h"
#include "host/modules/bound_module.h"
#include "host/format_service/format_service.h"
#include "host/engine/table_engine.h"

namespace qor::test {

std::string joinLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// A module linked into the program is bound to the fixture's host through
// its mcn_main, as the host binds one (the tests also call its functions
// directly); a library file is bound by the test that loads it.
void HostFixture::SetUp() {
  ModuleMainEntry linked = harness::moduleSource().linkedEntry();
  if (linked != nullptr) linked(host_.hostBlock(), host::BoundModule::kHostValue);
}

void HostFixture::TearDown() {
  // The host frees a call's error text and call blocks when the call returns.
  ctx_.endCall();
  EXPECT_EQ(host_.liveBlocks(), 0) << "blocks left over:\n" << host_.describeLiveBlocks();
  EXPECT_TRUE(host_.poolMisuse().empty()) << joinLines(host_.poolMisuse());
  EXPECT_TRUE(host_.serviceMisuse().empty()) << joinLines(host_.serviceMisuse());
  EXPECT_EQ(host_.engine().openHandles(), 0) << "table handles left open";
  EXPECT_EQ(host_.formats().liveFormats(), 0) << "loaded formats not released";
  ModuleMainEntry linked = harness::moduleSource().linkedEntry();
  if (linked != nullptr) linked(nullptr, 0);
}

}  // namespace qor::test
