#include "demo/demo_steps.h"

#include <cinttypes>
#include <cstdio>
#include <ctime>

#include "dataset/dataset_methods.h"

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

}  // namespace

Demo::Demo(standin::StandInHost& host, standin::Table& table)
    : host_(host),
      table_(table),
      owner_(host.makeOwner("demo")),
      ctx_(host, &owner_),
      dataset_(owner_) {}

bool Demo::check(const char* what, int32_t rc) {
  if (rc == 0) return true;
  std::printf("  %s failed: %" PRId32 " (0x%08" PRIx32 ")%s%s\n", what, rc,
              static_cast<uint32_t>(rc), ctx_.errorText().empty() ? "" : " ",
              ctx_.errorText().c_str());
  ++failures_;
  return false;
}

bool Demo::open() {
  const standin::TableSpec& spec = table_.spec();
  std::printf("Opening %s.%s for reading\n", spec.library.c_str(), spec.member.c_str());
  harness::OpenSpec open;
  open.library = spec.library;
  open.member = spec.member;
  open.readOnly = true;
  open.trimCharacterValues = true;
  return check("init", dataset_.open(ctx_, open));
}

void Demo::showProperties() {
  Component* c = dataset_.component();
  CallContext* call = ctx_.get();
  std::printf("\nTable properties\n");
  struct TextProperty {
    const char* label;
    int32_t (*getter)(Component*, CallContext*, char**);
  };
  for (const TextProperty& p : {TextProperty{"Name", &NameGet}, TextProperty{"Label", &LabelGet},
                                TextProperty{"Type", &TypeGet},
                                TextProperty{"Compression routine", &CompressionRoutineGet}}) {
    char* value = nullptr;
    if (!check(p.label, p.getter(c, call, &value))) continue;
    std::printf("  %-22s %s\n", p.label, value[0] ? value : "(none)");
    ctx_.release(value);
  }
  double created = 0, modified = 0;
  int32_t recordLength = 0, bookmarkLength = 0, logical = 0, physical = 0;
  uint8_t indexed = 0, addressable = 0;
  check("DateCreatedGet", DateCreatedGet(c, call, &created));
  check("DateModifiedGet", DateModifiedGet(c, call, &modified));
  check("RecordLengthGet", RecordLengthGet(c, call, &recordLength));
  check("BookmarkLengthGet", BookmarkLengthGet(c, call, &bookmarkLength));
  check("IsIndexedGet", IsIndexedGet(c, call, &indexed));
  check("IsOffsetAddressableGet", IsOffsetAddressableGet(c, call, &addressable));
  check("GetRecordCounts", GetRecordCounts(c, call, &logical, &physical));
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
  int32_t rc = GetColumnDefs(dataset_.component(), ctx_.get(), mask, &columns, &a[0], &a[1],
                             &a[2], &a[3], &a[4], &a[5], &a[6], &a[7], &a[8], &a[9], &a[10],
                             &a[11]);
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
  dataset_.close(ctx_);
  std::printf("\nClosed; %" PRId64 " blocks left in the host's pools, %" PRId32
              " table handles open\n",
              host_.liveBlocks(), host_.engine().openHandles());
  if (host_.liveBlocks() != 0 || host_.engine().openHandles() != 0) ++failures_;
}

int Demo::run() {
  std::printf("qoryhr2 DataSet demo, over the stand-in host\n\n");
  if (open()) {
    showProperties();
    showColumns();
  }
  close();
  return failures_ == 0 ? 0 : 1;
}

}  // namespace qor::demo
