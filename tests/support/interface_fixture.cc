/*
 * Drives the loaded module through its client function tables and gathers the fatal reports it
 * makes. A Face picks an interface id text, which is parsed to a Guid and looked up in the class
 * object's interface table; chain() joins the table found there with the data set's reference and
 * the double's record. SetUp needs the base fixture and a data set before the double and the hook,
 * and TearDown undoes them in reverse.
 */
#include "tests/support/interface_fixture.h"

#include <cstring>

#include "1_host/class_object.h"
#include "1_host/interface_table_entry.h"
#include "tests/support/guid_bytes.h"

namespace qor::test {

const char kV1M0IidText[] = "{CBFB3DC1-4BAA-11D1-9AC7-00C04FB94656}";
const char kV1M1IidText[] = "{8E6F3C30-5768-11D4-87B7-00C04F422C57}";
const char kClassIdText[] = "{8E6F3C32-5768-11D4-87B7-00C04F422C57}";
const char kSupportErrorInfoIidText[] = "{DF0B3D60-548F-101B-8E65-08002B2BD119}";

Guid registryGuid(const std::string& text) {
  std::vector<uint8_t> bytes = registryGuidBytes(text);
  Guid guid{};
  // The text must hold 32 hex digits, since the copy takes sizeof guid bytes whatever the vector's
  // length.
  std::memcpy(&guid, bytes.data(), sizeof guid);
  return guid;
}

const char* faceName(Face face) {
  switch (face) {
    case Face::kV1M0: return "V1M0";
    case Face::kV1M1: return "V1M1";
    case Face::kSupportErrorInfo: return "SupportErrorInfo";
  }
  return "?";
}

namespace {

const char* idTextOf(Face face) {
  switch (face) {
    case Face::kV1M0: return kV1M0IidText;
    case Face::kV1M1: return kV1M1IidText;
    case Face::kSupportErrorInfo: return kSupportErrorInfoIidText;
  }
  return "";
}

void WINAPI recordReport(void* context, QorFatalReportCall call, LPCSTR text, LPCSTR caption,
                         UINT style) {
  // The context is the fixture's reports_, as SetUp registered it; a null text or caption is kept
  // as an empty string.
  static_cast<std::vector<ReportCall>*>(context)->push_back(
      {call, text != nullptr ? text : "", caption != nullptr ? caption : "", style});
}

}  // namespace

void InterfaceFixture::SetUp() {
  DataSetFixture::SetUp();
  newDataSet();
  fake_.emplace(host_);
  qorPlatformSetFatalReportHook(&recordReport, &reports_);
}

void InterfaceFixture::TearDown() {
  // The hook goes first because it points into reports_, which dies with the fixture.
  qorPlatformSetFatalReportHook(nullptr, nullptr);
  EXPECT_TRUE(fake_->misuse().empty()) << joinLines(fake_->misuse());
  EXPECT_EQ(fake_->openContexts(), 0) << "contexts whose call never ended";
  EXPECT_EQ(fake_->liveTexts(), 0) << "texts from textFromClient not freed";
  EXPECT_EQ(fake_->liveInputArrays(), 0) << "internal input arrays not released";
  // The double was built on host_, so it is destroyed before the base fixture is torn down.
  fake_.reset();
  DataSetFixture::TearDown();
}

const HostEntry* InterfaceFixture::functionTable(Face face) const {
  Guid iid = registryGuid(idTextOf(face));
  // The table has no count; an entry with a null iid ends it.
  for (const InterfaceTableEntry* entry = dataset_->classObject()->interfaceTable;
       entry->iid != nullptr; ++entry) {
    if (sameGuid(*entry->iid, iid)) return entry->functionTable;
  }
  ADD_FAILURE() << "the module lists no function table for " << faceName(face);
  return nullptr;
}

std::unique_ptr<ClientChain> InterfaceFixture::chain(Face face) {
  return std::make_unique<ClientChain>(
      functionTable(face), registryGuid(idTextOf(face)),
      face == Face::kSupportErrorInfo ? kLinkTypeSupportErrorInfo : kLinkTypeCustom,
      dataset_->reference(), fake_->record());
}

std::vector<std::string> InterfaceFixture::reportedTexts() {
  std::vector<std::string> texts;
  EXPECT_EQ(reports_.size() % 3, 0u) << "a report is three calls";
  // An incomplete last group is left out: with four calls only i = 0 is visited, and the check
  // above has already failed.
  for (size_t i = 0; i + 2 < reports_.size(); i += 3) {
    const ReportCall& output = reports_[i];
    const ReportCall& box = reports_[i + 1];
    const ReportCall& stop = reports_[i + 2];
    EXPECT_EQ(output.call, QOR_REPORT_OUTPUT_DEBUG_STRING);
    EXPECT_EQ(box.call, QOR_REPORT_MESSAGE_BOX);
    EXPECT_EQ(box.text, output.text) << "the box shows the debugger line";
    EXPECT_EQ(box.caption, "QOR DRX fatal error");
    EXPECT_EQ(box.style, 0x10u);
    EXPECT_EQ(stop.call, QOR_REPORT_DEBUG_BREAK);
    texts.push_back(output.text);
  }
  return texts;
}

std::string literalPattern(const std::string& text) {
  std::string pattern;
  for (char c : text) {
    // Each special character gets a backslash, so a.b(1) becomes a\.b\(1\).
    if (std::strchr("\\^$.|?*+()[]{}", c) != nullptr) pattern += '\\';
    pattern += c;
  }
  return pattern;
}

}  // namespace qor::test
