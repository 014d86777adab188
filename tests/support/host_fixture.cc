#include "tests/support/host_fixture.h"

#include "1_host/host_vectors.h"
#include "standin/format_service.h"
#include "standin/table_engine.h"

namespace qor::test {

std::string joinLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

void HostFixture::SetUp() { bindHostBlock(host_.hostBlock()); }

void HostFixture::TearDown() {
  // The host frees a call's error text and call blocks when the call returns.
  ctx_.endCall();
  EXPECT_EQ(host_.liveBlocks(), 0) << "blocks left over:\n" << host_.describeLiveBlocks();
  EXPECT_TRUE(host_.poolMisuse().empty()) << joinLines(host_.poolMisuse());
  EXPECT_TRUE(host_.serviceMisuse().empty()) << joinLines(host_.serviceMisuse());
  EXPECT_EQ(host_.engine().openHandles(), 0) << "table handles left open";
  EXPECT_EQ(host_.formats().liveFormats(), 0) << "loaded formats not released";
  bindHostBlock(nullptr);
}

}  // namespace qor::test
