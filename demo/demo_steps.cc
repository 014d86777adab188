/*
 * Takes one DataSet through its whole life and counts what goes wrong on the way. run() prints the
 * bound module's details, opens the table, obtains the client interface, reads and changes records
 * through it, then closes and looks for leftovers. The steps share two pieces of state: v1m1_,
 * which is null whenever there is no interface to call, and failures_, which decides the final
 * result. The property, late-bound, column and record steps need both open() and offerInterface()
 * to have succeeded, while close() and showTrace() run in either case.
 */
#include "demo/demo_steps.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "4_binding/method_catalog.h"
#include "4_binding/method_descriptions.h"
#include "demo/client_failure.h"
#include "harness/client_values.h"
#include "demo/demo_records.h"
#include "harness/client_calls.h"
#include "harness/type_library_double.h"
#include "host/modules/bound_module.h"

namespace qor::demo {

using harness::ClientText;
using harness::ClientArray;
using harness::narrow;

using harness::callClient;

namespace {

// A client DATE (days since 30 December 1899) as a date-time; the engine's
// 1 January 1960 is day 21916.
std::string dateTime(DATE date) {
  constexpr int64_t kUnixFrom1960 = 315619200;  // seconds from 1960 to 1970
  // Rounds because a time of day is seldom an exact binary fraction, and truncation could show a
  // second too few. Example: 25569.5 is 3653.5 days after day 21916, which is 315662400 seconds;
  // less 315619200 that leaves 43200, printed as 1970-01-01 12:00:00.
  const int64_t seconds1960 = std::llround((date - 21916.0) * 86400.0);
  std::time_t t = static_cast<std::time_t>(seconds1960 - kUnixFrom1960);
  std::tm tm{};
  // A DATE carries no time zone, so the conversion is done in UTC; local time would shift the
  // printed hour.
  gmtime_r(&t, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &tm);
  return text;
}

// The characters of a zero-padded or blank-padded field of the module's blocks.
template <size_t N>
std::string field(const char (&characters)[N]) {
  // The length stops at the first zero byte or at N, so a field filled to its last character needs
  // no terminator. Padding blanks are kept.
  return std::string(characters, strnlen(characters, N));
}

constexpr LCID kEnglishUS = 0x409;

}  // namespace

// Members are initialised in the order the class declares them, so host_ has to stay ahead of
// owner_, which is made from it, and owner_ ahead of ctx_, which takes its address. The trace
// switch is set before the harness is built, so that it already applies while the harness is
// constructed.
Demo::Demo(host::Host& host, host::Table& table, DemoOptions options)
    : host_(host),
      table_(table),
      options_(options),
      owner_(host.makeOwner("demo")),
      ctx_(host, &owner_) {
  host_.setTraceSwitch(options_.trace);
  dataset_.emplace(owner_);
  runtime_ = std::make_unique<host::DualRuntimeHost>(host_, 2);
}

// Returns true on success, so a caller can skip the output that depends on the call. Callers that
// ignore the result still have the failure counted.
bool Demo::check(const char* what, HRESULT hr) {
  if (reportFailure(what, hr) == 0) return true;
  ++failures_;
  return false;
}

void Demo::showModule() {
  const host::BoundModule& module = dataset_->module();
  const ImageInformation& image = *module.image();
  const ModuleTable& table = *module.moduleTable();
  const ClassData& classData = *dataset_->classData();
  std::printf("Module %s loaded and bound through mcn_main\n", harness::moduleLibraryPath());
  std::printf("  %-22s %s %s, built %s\n", "Image", field(image.version).c_str(),
              field(image.releaseLevel).c_str(), field(image.buildDate).c_str());
  // The precision limits the read to eight characters, so a module name that fills them needs no
  // terminator.
  std::printf("  %-22s \"%.8s\", class entry from the module table\n", "Module table",
              table.moduleName);
  std::printf("  %-22s %s.%s, %" PRId32 " interfaces, %d gates\n", "Class data",
              field(classData.namespaceName).c_str(), field(classData.className).c_str(),
              classData.interfaceCount, kMethodCount);
}

bool Demo::open() {
  const host::TableSpec& described = table_.spec();
  std::printf("\nOpening %s.%s for reading (init through its gate)\n", described.library.c_str(),
              described.member.c_str());
  harness::OpenSpec open;
  open.library = described.library;
  open.member = described.member;
  open.readOnly = true;
  open.trimCharacterValues = true;
  int32_t rc = dataset_->open(ctx_, open);
  if (rc == 0) return true;
  // The code is printed in both forms because failure codes with the top bit set are negative as
  // int32_t: 0x80000803 shows as -2147481597 in decimal.
  std::printf("  init failed: %" PRId32 " (0x%08" PRIx32 ")%s%s\n", rc, static_cast<uint32_t>(rc),
              ctx_.errorText().empty() ? "" : " ", ctx_.errorText().c_str());
  // The same context serves later calls, among them the harness's close, so this error text must
  // not stay in it.
  ctx_.clearError();
  ++failures_;
  return false;
}

bool Demo::offerInterface() {
  int32_t rc = runtime_->offerInterface(ctx_.get(), dataset_->reference(), &v1m1_);
  if (rc != 0 || v1m1_ == nullptr) {
    std::printf("  offering the V1M1 interface failed: %" PRId32 "\n", rc);
    // Also covers a failing call that stored a pointer: close() takes a non-null v1m1_ as an
    // interface it must close and release.
    v1m1_ = nullptr;
    ++failures_;
    return false;
  }
  std::printf("  the client's V1M1 interface from the dual-interface runtime: every call\n"
              "  from here on goes through its function table\n");
  return true;
}

void Demo::showProperties() {
  std::printf("\nTable properties\n");
  struct TextProperty {
    const char* label;
    const char* method;
    HRESULT (*getter)(void*, BSTR*);
  };
  const TextProperty properties[] = {
      {"Name", "NameGet", &callClient<catalog::kNameGet, BSTR*>},
      {"Label", "LabelGet", &callClient<catalog::kLabelGet, BSTR*>},
      {"Type", "TypeGet", &callClient<catalog::kTypeGet, BSTR*>},
      {"Compression routine", "CompressionRoutineGet",
       &callClient<catalog::kCompressionRoutineGet, BSTR*>},
  };
  for (const TextProperty& p : properties) {
    ClientText value;
    // A property that fails loses only its own line; the loop goes on with the others.
    if (!check(p.method, p.getter(v1m1_, value.out()))) continue;
    std::string text = value.narrow();
    std::printf("  %-22s %s\n", p.label, text.empty() ? "(none)" : text.c_str());
  }
  // The starting values matter because the lines below are printed even when a getter fails. A
  // creation date left at 0 would appear as 1899-12-30 00:00:00, below the reported failure.
  DATE created = 0, modified = 0;
  int32_t recordLength = 0, bookmarkLength = 0, logical = 0, physical = 0;
  VARIANT_BOOL indexed = VARIANT_FALSE, addressable = VARIANT_FALSE;
  check("DateCreatedGet", callClient<catalog::kDateCreatedGet>(v1m1_, &created));
  check("DateModifiedGet", callClient<catalog::kDateModifiedGet>(v1m1_, &modified));
  check("RecordLengthGet", callClient<catalog::kRecordLengthGet>(v1m1_, &recordLength));
  check("BookmarkLengthGet", callClient<catalog::kBookmarkLengthGet>(v1m1_, &bookmarkLength));
  check("IsIndexedGet", callClient<catalog::kIsIndexedGet>(v1m1_, &indexed));
  check("IsOffsetAddressableGet",
        callClient<catalog::kIsOffsetAddressableGet>(v1m1_, &addressable));
  check("GetRecordCounts_2", callClient<catalog::kGetRecordCounts2>(v1m1_, &logical, &physical));
  std::printf("  %-22s %s\n", "Created", dateTime(created).c_str());
  std::printf("  %-22s %s\n", "Modified", dateTime(modified).c_str());
  std::printf("  %-22s %" PRId32 " bytes\n", "Record length", recordLength);
  std::printf("  %-22s %" PRId32 " bytes\n", "Bookmark length", bookmarkLength);
  // VARIANT_TRUE is -1, not 1, so the flag is compared with the constant.
  std::printf("  %-22s %s\n", "Indexed", indexed == VARIANT_TRUE ? "yes" : "no");
  std::printf("  %-22s %s\n", "Offset-addressable", addressable == VARIANT_TRUE ? "yes" : "no");
  std::printf("  %-22s %" PRId32 " live of %" PRId32 " stored\n", "Records", logical, physical);
}

void Demo::showLateBound() {
  std::printf("\nA late-bound call by name (GetIDsOfNames and Invoke on the V1M1 interface)\n");
  // A named local, so that the registration lasts through the call below; a temporary would end
  // with its own statement.
  harness::TypeLibraryRegistration registration(typeLibrary_, 0);
  if (check("registering the type library", registration.result())) callNameByName();
}

// Finds the member's number by its name, then invokes that number as a property read. It needs the
// type library registration that showLateBound() holds.
void Demo::callNameByName() {
  DISPID member = 0;
  HRESULT hr = harness::clientGetIDOfName(v1m1_, u"Name", kEnglishUS, &member);
  if (check("GetIDsOfNames", hr)) {
    DISPPARAMS none{};
    VARIANT result;
    // Makes the variant valid before the call, so that the VariantClear below is correct even when
    // Invoke fails without storing a result.
    VariantInit(&result);
    hr = harness::clientInvoke(v1m1_, member, kEnglishUS, DISPATCH_PROPERTYGET, &none, &result);
    if (check("Invoke", hr)) {
      if (result.vt == VT_BSTR) {
        std::printf("  late-bound: Name (member %" PRId32 ") = %s\n",
                    static_cast<int32_t>(member), narrow(result.bstrVal).c_str());
      } else {
        std::printf("  late-bound: Name (member %" PRId32 ") gave a variant of type %u\n",
                    static_cast<int32_t>(member), static_cast<unsigned>(result.vt));
        // Success with another variant type still counts as a failure, since Name has to arrive as
        // a string.
        ++failures_;
      }
    }
    // Frees the string the variant owns, which close() would otherwise count among the client
    // strings left.
    VariantClear(&result);
  }
}

void Demo::showColumns() {
  SAFEARRAY* everyColumn = nullptr;  // no inclusion mask: every visible column
  int32_t columns = 0;
  ClientArray names, types, lengths, labels, formats, formatWidths, formatDecimals, shown,
      informats, informatWidths, informatDecimals, sortedBy;
  // One call fills parallel arrays in which index i describes the same column throughout. If it
  // fails, nothing is printed from them.
  HRESULT hr = callClient<catalog::kGetColumnDefs>(
      v1m1_, &everyColumn, &columns, names.out(), types.out(), lengths.out(), labels.out(),
      formats.out(), formatWidths.out(), formatDecimals.out(), shown.out(), informats.out(),
      informatWidths.out(), informatDecimals.out(), sortedBy.out());
  if (!check("GetColumnDefs", hr)) return;
  std::printf("\nColumns (%" PRId32 " visible of %" PRId32 " in the table)\n", columns,
              table_.columnCount());
  std::printf("  %-2s %-8s %-4s %3s  %-14s %-10s %6s %-10s %s\n", "#", "Name", "Type", "Len",
              "Label", "Format", "Shown", "Informat", "Sorted");
  for (int32_t i = 0; i < columns; ++i) {
    // Joins name, width and decimals into the usual written form, leaving out zero numbers:
    // DOLLAR, 8 and 2 give DOLLAR8.2; an empty name with width 5 and no decimals gives "5."; an
    // empty name with width 0 gives "-", whatever the decimals.
    auto format = [&](const ClientArray& formatNames, const ClientArray& widths,
                      const ClientArray& decimals) {
      std::string name = formatNames.text(i);
      int16_t width = widths.at<int16_t>(i);
      int16_t places = decimals.at<int16_t>(i);
      if (name.empty() && width == 0) return std::string("-");
      return name + (width ? std::to_string(width) : "") + "." +
             (places ? std::to_string(places) : "");
    };
    std::printf("  %-2" PRId32 " %-8s %-4s %3" PRId32 "  %-14s %-10s %6d %-10s %u\n", i + 1,
                names.text(i).c_str(), types.at<int32_t>(i) ? "char" : "num",
                lengths.at<int32_t>(i), labels.text(i).c_str(),
                format(formats, formatWidths, formatDecimals).c_str(), shown.at<int16_t>(i),
                format(informats, informatWidths, informatDecimals).c_str(),
                sortedBy.at<uint8_t>(i));
  }
}

// Runs after a failed open() or offerInterface() too, with v1m1_ null in both cases. The order
// matters: the interface goes first, then the runtime is checked while it still exists, then the
// DataSet and its class end, and only then are the remaining blocks and handles counted.
void Demo::close() {
  const char* how = "Close through its gate";
  if (v1m1_ != nullptr) {
    how = "Close through its V1M1 slot, the interface released";
    check("Close", callClient<catalog::kClose>(v1m1_));
    // The release returns the references that remain; anything but 0 means that somebody still
    // holds the interface.
    ULONG left = harness::clientRelease(v1m1_);
    v1m1_ = nullptr;
    if (left != 0) {
      std::printf("  the interface still holds %u references\n", static_cast<unsigned>(left));
      ++failures_;
    }
  }
  if (runtime_->interfaces().liveObjects() != 0 || runtime_->interfaces().liveManagers() != 0 ||
      runtime_->openContexts() != 0) {
    std::printf("  the dual-interface runtime still holds interface objects or contexts\n");
    ++failures_;
  }
  // The interface object kept the type information the late-bound call
  // loaded; the host gave it back as it freed the object.
  if (!typeLibrary_.allReleased()) {
    std::printf("  the type library's references are not all given back\n");
    ++failures_;
  }
  runtime_.reset();
  // After a client's Close the harness finds the DataSet closed and only
  // gives back its count on the reference.
  int32_t rc = dataset_->close(ctx_);
  if (rc != 0 || !dataset_->closed()) {
    std::printf("  the harness's close failed: %" PRId32 "\n", rc);
    ++failures_;
  }
  dataset_.reset();  // the class object and the class data end with it
  // Drops the thread's current error object, which a failed client call may have left, before the
  // leftovers are counted.
  SetErrorInfo(0, nullptr);
  std::printf("\nClosed (%s) and the class ended; %" PRId64
              " blocks left in the host's pools, %" PRId32 " table handles open\n",
              how, host_.liveBlocks(), host_.engine().openHandles());
  std::printf("  %d client strings and arrays left\n",
              static_cast<int>(qorPlatformLiveBlocks()));
  // All three counts must be zero, but together they add at most one failure.
  if (host_.liveBlocks() != 0 || host_.engine().openHandles() != 0 ||
      qorPlatformLiveBlocks() != 0)
    ++failures_;
}

// Called after close(), so the list also holds what was traced while closing. The lines are kept
// by the host and outlast the DataSet.
void Demo::showTrace() {
  if (!options_.trace) return;
  std::printf("\nTrace lines (%zu)\n", host_.traceLines().size());
  for (const std::string& line : host_.traceLines()) std::printf("  %s\n", line.c_str());
}

int Demo::run() {
  std::printf("qoryhr2 DataSet demo, over the host\n\n");
  showModule();
  // The && keeps offerInterface() from running on a DataSet that did not open.
  if (open() && offerInterface()) {
    showProperties();
    showLateBound();
    showColumns();
    failures_ += showReads(v1m1_);
    failures_ += showWrites(host_, owner_, ctx_, *runtime_, table_);
  }
  close();
  showTrace();
  // main() returns this as the exit status, of which POSIX systems pass on just the low eight
  // bits: a plain count of 256 failures would look like success.
  return failures_ == 0 ? 0 : 1;
}

}  // namespace qor::demo
