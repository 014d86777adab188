#include "demo/demo_steps.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "4_binding/method_catalog.h"
#include "demo/demo_records.h"
#include "standin/bound_module.h"

namespace qor::demo {

namespace {

// Engine date-times are seconds since 1 January 1960.
std::string dateTime(double seconds) {
  constexpr int64_t kUnixFrom1960 = 315619200;  // seconds from 1960 to 1970
  std::time_t t = static_cast<std::time_t>(static_cast<int64_t>(seconds) - kUnixFrom1960);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &tm);
  return text;
}

std::string textAt(const ContextArray* array, int32_t i) {
  const char* text = elements<char*>(array)[i];
  return text ? text : "";
}

// The characters of a zero-padded or blank-padded field of the module's blocks.
template <size_t N>
std::string field(const char (&characters)[N]) {
  return std::string(characters, strnlen(characters, N));
}

}  // namespace

Demo::Demo(standin::StandInHost& host, standin::Table& table, DemoOptions options)
    : host_(host),
      table_(table),
      options_(options),
      owner_(host.makeOwner("demo")),
      ctx_(host, &owner_) {
  host_.setTraceSwitch(options_.trace);
  dataset_.emplace(owner_);
}

bool Demo::check(const char* what, int32_t rc) {
  if (rc == 0) return true;
  std::printf("  %s failed: %" PRId32 " (0x%08" PRIx32 ")%s%s\n", what, rc,
              static_cast<uint32_t>(rc), ctx_.errorText().empty() ? "" : " ",
              ctx_.errorText().c_str());
  ++failures_;
  return false;
}

void Demo::showModule() {
  const standin::BoundModule& module = dataset_->module();
  const ImageInformation& image = *module.image();
  const ModuleTable& table = *module.moduleTable();
  const ClassData& classData = *dataset_->classData();
  std::printf("Module %s loaded and bound through mcn_main\n", harness::moduleLibraryPath());
  std::printf("  %-22s %s %s, built %s\n", "Image", field(image.version).c_str(),
              field(image.releaseLevel).c_str(), field(image.buildDate).c_str());
  std::printf("  %-22s \"%.8s\", class entry from the module table\n", "Module table",
              table.moduleName);
  std::printf("  %-22s %s.%s, %" PRId32 " interfaces, %d gates\n", "Class data",
              field(classData.namespaceName).c_str(), field(classData.className).c_str(),
              classData.interfaceCount, kMethodCount);
}

bool Demo::open() {
  const standin::TableSpec& described = table_.spec();
  std::printf("\nOpening %s.%s for reading (init through its gate)\n", described.library.c_str(),
              described.member.c_str());
  harness::OpenSpec open;
  open.library = described.library;
  open.member = described.member;
  open.readOnly = true;
  open.trimCharacterValues = true;
  return check("init", dataset_->open(ctx_, open));
}

void Demo::showProperties() {
  harness::DataSetHarness& d = *dataset_;
  std::printf("\nTable properties\n");
  struct TextProperty {
    const char* label;
    int32_t (harness::DataSetHarness::*getter)(standin::HostContext&, char**&&);
  };
  const TextProperty properties[] = {
      {"Name", &harness::DataSetHarness::callGate<NameGetMethod, char**>},
      {"Label", &harness::DataSetHarness::callGate<LabelGetMethod, char**>},
      {"Type", &harness::DataSetHarness::callGate<TypeGetMethod, char**>},
      {"Compression routine",
       &harness::DataSetHarness::callGate<CompressionRoutineGetMethod, char**>},
  };
  for (const TextProperty& p : properties) {
    char* value = nullptr;
    if (!check(p.label, (d.*p.getter)(ctx_, &value))) continue;
    std::printf("  %-22s %s\n", p.label, value[0] ? value : "(none)");
    ctx_.release(value);
  }
  double created = 0, modified = 0;
  int32_t recordLength = 0, bookmarkLength = 0, logical = 0, physical = 0;
  uint8_t indexed = 0, addressable = 0;
  check("DateCreatedGet", d.callGate<DateCreatedGetMethod>(ctx_, &created));
  check("DateModifiedGet", d.callGate<DateModifiedGetMethod>(ctx_, &modified));
  check("RecordLengthGet", d.callGate<RecordLengthGetMethod>(ctx_, &recordLength));
  check("BookmarkLengthGet", d.callGate<BookmarkLengthGetMethod>(ctx_, &bookmarkLength));
  check("IsIndexedGet", d.callGate<IsIndexedGetMethod>(ctx_, &indexed));
  check("IsOffsetAddressableGet", d.callGate<IsOffsetAddressableGetMethod>(ctx_, &addressable));
  check("GetRecordCounts", d.callGate<GetRecordCountsMethod>(ctx_, &logical, &physical));
  std::printf("  %-22s %s\n", "Created", dateTime(created).c_str());
  std::printf("  %-22s %s\n", "Modified", dateTime(modified).c_str());
  std::printf("  %-22s %" PRId32 " bytes\n", "Record length", recordLength);
  std::printf("  %-22s %" PRId32 " bytes\n", "Bookmark length", bookmarkLength);
  std::printf("  %-22s %s\n", "Indexed", indexed ? "yes" : "no");
  std::printf("  %-22s %s\n", "Offset-addressable", addressable ? "yes" : "no");
  std::printf("  %-22s %" PRId32 " live of %" PRId32 " stored\n", "Records", logical, physical);
}

void Demo::showColumns() {
  ContextArray* a[12] = {};
  int32_t columns = 0;
  ContextArray* mask = ctx_.bytes({});
  int32_t rc = dataset_->callGate<GetColumnDefsMethod>(ctx_, mask, &columns, &a[0], &a[1], &a[2],
                                                       &a[3], &a[4], &a[5], &a[6], &a[7], &a[8],
                                                       &a[9], &a[10], &a[11]);
  ctx_.release(mask);
  if (!check("GetColumnDefs", rc)) return;
  std::printf("\nColumns (%" PRId32 " visible of %" PRId32 " in the table)\n", columns,
              table_.columnCount());
  std::printf("  %-2s %-8s %-4s %3s  %-14s %-10s %6s %-10s %s\n", "#", "Name", "Type", "Len",
              "Label", "Format", "Shown", "Informat", "Sorted");
  for (int32_t i = 0; i < columns; ++i) {
    auto format = [&](ContextArray* names, ContextArray* widths, ContextArray* decimals) {
      std::string name = textAt(names, i);
      int16_t width = elements<int16_t>(widths)[i];
      int16_t places = elements<int16_t>(decimals)[i];
      if (name.empty() && width == 0) return std::string("-");
      return name + (width ? std::to_string(width) : "") + "." + (places ? std::to_string(places) : "");
    };
    std::printf("  %-2" PRId32 " %-8s %-4s %3" PRId32 "  %-14s %-10s %6d %-10s %u\n", i + 1,
                textAt(a[0], i).c_str(), elements<int32_t>(a[1])[i] ? "char" : "num",
                elements<int32_t>(a[2])[i], textAt(a[3], i).c_str(),
                format(a[4], a[5], a[6]).c_str(), elements<int16_t>(a[7])[i],
                format(a[8], a[9], a[10]).c_str(), elements<uint8_t>(a[11])[i]);
  }
  for (ContextArray* array : a) ctx_.release(array);
}

void Demo::close() {
  int32_t rc = dataset_->close(ctx_);
  check("Close", rc);
  dataset_.reset();  // the class object and the class data end with it
  std::printf("\nClosed (Close through its gate) and the class ended; %" PRId64
              " blocks left in the host's pools, %" PRId32 " table handles open\n",
              host_.liveBlocks(), host_.engine().openHandles());
  if (host_.liveBlocks() != 0 || host_.engine().openHandles() != 0) ++failures_;
}

void Demo::showTrace() {
  if (!options_.trace) return;
  std::printf("\nTrace lines (%zu)\n", host_.traceLines().size());
  for (const std::string& line : host_.traceLines()) std::printf("  %s\n", line.c_str());
}

int Demo::run() {
  std::printf("qoryhr2 DataSet demo, over the stand-in host\n\n");
  showModule();
  if (open()) {
    showProperties();
    showColumns();
    failures_ += showReads(*dataset_, ctx_);
    failures_ += showWrites(host_, owner_, ctx_, table_);
  }
  close();
  showTrace();
  return failures_ == 0 ? 0 : 1;
}

}  // namespace qor::demo
