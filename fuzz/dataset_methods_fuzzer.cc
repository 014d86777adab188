// A byte stream decoded into a sequence of calls through the gates of one
// live DataSet, opened on a small table made afresh for every input. Arrays
// and texts are made as the host makes them (the host context's
// services), of the declared kinds and dimension counts in any extents and
// either layout: short, empty, more than needed, extents that disagree. After every call the caller's pool holds nothing (what the
// DataSet keeps lives in its component's owner), neither pool nor call
// services saw misuse, and after the sequence the closed DataSet leaves no
// block, handle or format behind.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "1_host/engine_services.h"
#include "4_binding/method_catalog.h"
#include "fuzz/bookmark_pool.h"
#include "fuzz/byte_stream.h"
#include "fuzz/edge_values.h"
#include "fuzz/fuzz_table.h"
#include "harness/dataset_harness.h"
#include "host/format_service/format_service.h"
#include "host/contexts/host_context.h"
#include "host/host.h"
#include "host/engine/table_engine.h"

namespace {

using qor::ContextArray;
using qor::fuzz::BookmarkPool;
using qor::fuzz::ByteStream;
using qor::fuzz::edgeShort;
using qor::fuzz::edgeWord;
using qor::fuzz::kFuzzWordCount;
using qor::fuzz::kFuzzWords;
using qor::host::HostContext;

// Prints the reason and aborts, because libFuzzer counts an abort as a crash and saves the input
// that led to it. Being noreturn, it lets the checks below run on without an error path.
[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "dataset_methods_fuzzer: %s\n", what.c_str());
  std::abort();
}

// One byte picks the sort of text: below 16 none at all, 16 to 199 a word from the shared list (20
// % 18 = 2 gives CITY), 200 to 219 a run of X, and the rest raw bytes of the input.
std::optional<std::string> someText(ByteStream& in) {
  uint8_t choice = in.byte();
  if (choice < 16) return std::nullopt;
  if (choice < 200) return std::string(kFuzzWords[choice % kFuzzWordCount]);
  if (choice < 220) return std::string(static_cast<size_t>(in.count(300)), 'X');
  return in.rawText(40);
}

// Keeps the bytes of a bookmark array the DataSet handed out.
void keepBookmarks(BookmarkPool& pool, const ContextArray* array) {
  // A call that fails may leave its output null, and an output of another element kind holds no
  // bookmarks; both are passed over.
  if (array == nullptr || HostContext::kindOf(array) != qor::ElementKind::kByte) return;
  // A one-dimensional array counts as one column, so its second extent is not read. The product is
  // taken in 64 bits: 3 rows of 8 bytes give 24.
  int64_t length = static_cast<int64_t>(array->firstExtent) *
                   (HostContext::isMatrix(array) ? array->secondExtent : 1);
  pool.keep(static_cast<const uint8_t*>(array->data), length);
}

// Drives one open DataSet through the calls that one input spells out. Arrays and texts made for a
// call live until step has finished it, while the bookmarks and the last projection key carry
// over, so later calls can use what earlier ones returned. The context, DataSet and stream are
// borrowed and must outlive the session.
class Session {
 public:
  Session(HostContext& ctx, qor::harness::DataSetHarness& dataset, ByteStream& in)
      : ctx_(ctx), dataset_(dataset), in_(in) {}

  ~Session() {
    // A completed step has already emptied the list, so this finds arrays only when a step was
    // left before its own release loop.
    for (ContextArray* array : inputs_) ctx_.release(array);
  }

  // An input array of the kind and dimension count the method declares (the
  // host converts every client array to its descriptor), in any extents and
  // either layout; null now and then.
  ContextArray* array(qor::ElementKind kind, bool matrix) {
    // One byte settles two things: below 12 there is no array, otherwise its low bit sets the
    // layout, so 13 is column-major and 14 is not. The layout is set on the context and therefore
    // has to come before the array is made.
    uint8_t shape = in_.byte();
    if (shape < 12) return nullptr;
    ctx_.setColumnMajor((shape & 1) != 0);
    int32_t rows = static_cast<int32_t>(in_.count(6));
    int32_t columns = matrix ? static_cast<int32_t>(in_.count(6)) : 1;
    // Caps an array at 64 * 64 = 4096 elements. The product is widened first so that the test
    // itself cannot overflow. A vector over the cap also ends up with 4096 elements, since the
    // count below is taken from both numbers.
    if (static_cast<int64_t>(rows) * columns > 4096) rows = columns = 64;
    bool asMatrix = matrix;
    int32_t elements = rows * columns;
    ContextArray* made = nullptr;
    switch (kind) {
      case qor::ElementKind::kByte: {
        std::vector<uint8_t> values(static_cast<size_t>(elements));
        fillBytes(values);
        made = asMatrix ? ctx_.byteMatrix(rows, columns, values) : ctx_.bytes(values);
        break;
      }
      // Shorts are made in one dimension whatever matrix says; step asks for them with matrix
      // false.
      case qor::ElementKind::kShort: {
        std::vector<int16_t> values;
        for (int32_t i = 0; i < elements; ++i) values.push_back(edgeShort(in_));
        made = ctx_.shorts(values);
        break;
      }
      case qor::ElementKind::kInt: {
        std::vector<int32_t> values;
        for (int32_t i = 0; i < elements; ++i) values.push_back(edgeWord(in_));
        made = ctx_.ints(values);
        break;
      }
      case qor::ElementKind::kDouble: {
        std::vector<double> values;
        for (int32_t i = 0; i < elements; ++i) {
          // About half the values are whole numbers from the edge list, the others come from the
          // stream's own number decoding.
          values.push_back(in_.byte() < 128 ? static_cast<double>(edgeWord(in_)) : in_.number());
        }
        made = asMatrix ? ctx_.doubleMatrix(rows, columns, values) : ctx_.doubles(values);
        break;
      }
      case qor::ElementKind::kText: {
        std::vector<std::optional<std::string>> values;
        for (int32_t i = 0; i < elements; ++i) values.push_back(someText(in_));
        made = asMatrix ? ctx_.textMatrix(rows, columns, values) : ctx_.texts(values);
        break;
      }
    }
    // Also catches a kind without a case above, since made starts out null.
    if (made == nullptr) fail("the host could not make an input array");
    // From here the list owns the array; step releases it after the call, so callers must not.
    inputs_.push_back(made);
    return made;
  }

  // A position bookmark: one the DataSet gave, a slice of several, or bytes.
  ContextArray* bookmark(bool several) {
    uint8_t choice = in_.byte();
    // Until a call has returned bookmarks there are none to pick, so arbitrary bytes stand in, and
    // these may be null. The same choice byte is handed on to pick.
    if (choice < 128 || bookmarks_.empty()) return array(qor::ElementKind::kByte, false);
    std::vector<uint8_t> values = bookmarks_.pick(in_, choice, several);
    ContextArray* made = ctx_.bytes(values);
    inputs_.push_back(made);
    return made;
  }

  int32_t bindKey() {
    uint8_t choice = in_.byte();
    // Favours the key of the last successful projection so that reads and updates get past the key
    // lookup. Otherwise a small number is tried: with no projection yet, a choice of 50 gives 50 %
    // 6 = 2. From 230 up an edge word is used.
    if (choice < 100 && lastKey_ >= 0) return lastKey_;
    if (choice < 230) return choice % 6;
    return edgeWord(in_);
  }

  // A text argument, kept alive until the call returns.
  const char* text() {
    std::optional<std::string> value = someText(in_);
    if (!value) return nullptr;
    // Case 8 gathers up to five texts before its call. A deque does not move its elements when it
    // grows at the end, so pointers returned earlier stay valid; a vector could move its strings
    // and leave them dangling.
    texts_.push_back(*value);
    return texts_.back().c_str();
  }

  // Runs one call; false once the input is used up.
  bool step() {
    if (in_.empty()) return false;
    uint8_t op = in_.byte();
    // Twelve slots are what the column definitions call fills. All start null, so the release loop
    // below can skip those a call did not set.
    ContextArray* out[12] = {};
    char* outText = nullptr;
    int32_t word1 = 0, word2 = 0;
    switch (op % 16) {
      case 0: {
        // Arguments are drawn into locals, one statement at a time, because C++ does not fix the
        // order in which function arguments are evaluated. Drawn inside the call, the same input
        // could decode differently under another compiler.
        int32_t count = edgeWord(in_);
        ContextArray* columns = array(qor::ElementKind::kShort, false);
        ContextArray* formatNames = array(qor::ElementKind::kText, false);
        ContextArray* formatWidths = array(qor::ElementKind::kShort, false);
        ContextArray* formatDecimals = array(qor::ElementKind::kShort, false);
        ContextArray* informatNames = array(qor::ElementKind::kText, false);
        ContextArray* informatWidths = array(qor::ElementKind::kShort, false);
        ContextArray* informatDecimals = array(qor::ElementKind::kShort, false);
        int32_t key = -1;
        int32_t result = call<qor::ProjectColumnsMethod>(
            count, columns, formatNames, formatWidths, formatDecimals, informatNames,
            informatWidths, informatDecimals, &key, &word1);
        // A refused projection leaves the previous key in use. The result is 0 on success.
        if (result == 0) lastKey_ = key;
        break;
      }
      case 1:
      // Both read methods take the same arguments, drawn in the same order, so the two operations
      // differ just in the gate they go through.
      case 2: {
        int32_t flags = edgeWord(in_);
        int32_t key = bindKey();
        ContextArray* position = bookmark(false);
        int32_t rows = edgeWord(in_);
        int32_t offset = edgeWord(in_);
        if (op % 16 == 1) {
          call<qor::ReadRecordsMethod>(flags, key, position, rows, offset, &out[0], &out[1],
                                       &out[2], &out[3], &word1);
        } else {
          call<qor::ReadRecords2Method>(flags, key, position, rows, offset, &out[0], &out[1],
                                        &out[2], &out[3], &word1);
        }
        // Has to run before the release loop at the end of step, which gives this array back.
        keepBookmarks(bookmarks_, out[3]);
        break;
      }
      case 3: {
        int32_t flags = edgeWord(in_);
        int32_t key = bindKey();
        ContextArray* position = bookmark(false);
        call<qor::LockRecordMethod>(flags, key, position, &out[0], &out[1], &out[2]);
        break;
      }
      case 4: {
        int32_t key = bindKey();
        ContextArray* numbers = array(qor::ElementKind::kDouble, true);
        ContextArray* missing = array(qor::ElementKind::kByte, true);
        ContextArray* characters = array(qor::ElementKind::kText, true);
        call<qor::AddRecordsMethod>(key, numbers, missing, characters, &out[0], &word1);
        keepBookmarks(bookmarks_, out[0]);
        break;
      }
      case 5: {
        ContextArray* marks = bookmark(true);
        int32_t key = bindKey();
        // The arrays draw their extents separately, so the change masks need not match the values
        // they describe.
        ContextArray* changedNumbers = array(qor::ElementKind::kByte, true);
        ContextArray* numbers = array(qor::ElementKind::kDouble, true);
        ContextArray* missing = array(qor::ElementKind::kByte, true);
        ContextArray* changedCharacters = array(qor::ElementKind::kByte, true);
        ContextArray* characters = array(qor::ElementKind::kText, true);
        call<qor::UpdateRecordsMethod>(marks, key, changedNumbers, numbers, missing,
                                       changedCharacters, characters, &word1, &out[0]);
        break;
      }
      case 6: {
        ContextArray* marks = bookmark(true);
        call<qor::DeleteRecordsMethod>(marks, &word1, &out[0]);
        break;
      }
      case 7: {
        uint8_t choice = in_.byte();
        // Mostly 0 or 1; a choice of 200 or more tries an arbitrary mode word.
        call<qor::ChangeModeMethod>(choice < 200 ? choice % 2 : edgeWord(in_));
        break;
      }
      case 8:
      case 9: {
        const char* name = text();
        const char* newName = text();
        const char* label = text();
        const char* format = text();
        int16_t formatWidth = edgeShort(in_), formatDecimal = edgeShort(in_);
        const char* informat = text();
        int16_t informatWidth = edgeShort(in_), informatDecimal = edgeShort(in_);
        if (op % 16 == 8) {
          call<qor::AlterColumnDefMethod>(name, newName, label, format, formatWidth,
                                          formatDecimal, informat, informatWidth,
                                          informatDecimal);
        } else {
          call<qor::AlterColumnDef2Method>(name, newName, label, format, formatWidth,
                                           formatDecimal, informat, informatWidth,
                                           informatDecimal);
        }
        break;
      }
      case 10:
      case 11: {
        ContextArray* mask = array(qor::ElementKind::kByte, false);
        call<qor::GetColumnDefsMethod>(mask, &word1, &out[0], &out[1], &out[2], &out[3],
                                       &out[4], &out[5], &out[6], &out[7], &out[8], &out[9],
                                       &out[10], &out[11]);
        break;
      }
      case 12:
        call<qor::GetRecordCountsMethod>(&word1, &word2);
        break;
      case 13:
        call<qor::LabelSetMethod>(text());
        break;
      case 14:
        call<qor::LabelGetMethod>(&outText);
        break;
      default:
        call<qor::NameGetMethod>(&outText);
        break;
    }
    // Outputs go back whatever the call returned, so one set by a failing call is not left behind.
    // Outputs, text and inputs must all be released before checkAccounts, which counts any block
    // still in the caller's pool as a leak.
    for (ContextArray* array : out) {
      if (array != nullptr) ctx_.release(array);
    }
    if (outText != nullptr) ctx_.release(outText);
    for (ContextArray* array : inputs_) ctx_.release(array);
    // Without this the next step, or the destructor, would release the same arrays again.
    inputs_.clear();
    texts_.clear();
    ctx_.endCall();
    checkAccounts(op);
    return true;
  }

 private:
  template <typename M, typename... Args>
  int32_t call(Args... args) {
    // M is named by the caller and the argument types are deduced. Apart from the projection,
    // callers ignore the result, since a refusal is a valid answer to arbitrary arguments.
    return dataset_.callGate<M>(ctx_, args...);
  }

  void fillBytes(std::vector<uint8_t>& values) {
    uint8_t fill = in_.byte();
    // A fill below 64 draws a separate byte for each element; otherwise all get the same 0, 1 or
    // 2, as 100 % 3 = 1. Uniform masks thus come up often and cost one input byte.
    for (uint8_t& value : values) value = fill < 64 ? in_.byte() : fill % 3;
  }

  void checkAccounts(uint8_t op) {
    // The cast relies on the context having been built over the concrete host in the Host struct
    // below.
    qor::host::Host& host = static_cast<qor::host::Host&>(ctx_.host());
    CallerPool& pool = callerPool();
    if (pool.liveBlocks() != 0) {
      fail("call " + std::to_string(op % 16) + " left blocks in the caller's pool:\n" +
           host.describeLiveBlocks());
    }
    // An entry ends the run, so the first one found arose after the previous check.
    if (!host.poolMisuse().empty()) fail("pool misuse: " + host.poolMisuse().front());
    if (!host.serviceMisuse().empty()) fail("service misuse: " + host.serviceMisuse().front());
  }

 public:
  using CallerPool = qor::host::CountedPool;
  // Defined after theHost, because its body needs the Host struct, which is declared below this
  // class.
  static CallerPool& callerPool();

 private:
  HostContext& ctx_;
  qor::harness::DataSetHarness& dataset_;
  ByteStream& in_;
  std::vector<ContextArray*> inputs_;
  std::deque<std::string> texts_;  // stable addresses while the call runs
  BookmarkPool bookmarks_;
  // Negative means that no projection has succeeded yet.
  int32_t lastKey_ = -1;
};

// Members are initialised in the order they are declared: the owner is made by the host, and the
// context takes both. Reordering them would use a member before it exists.
struct Host {
  qor::host::Host host;
  qor::host::HostOwner& caller = host.makeOwner("caller");
  HostContext ctx{host, &caller};
  Host() {
    host.recordCalls(false);
    // Reads of huge row counts would fill gigabytes for a table of a few
    // records and take most of the run; a host with bounded memory refuses
    // such blocks, so their refusal paths are fuzzed instead.
    host.allocationPlan().setLargestBlock(kLargestBlock);
  }
  static constexpr int64_t kLargestBlock = 4 << 20;
};

// Built on first use and shared by all inputs, so whatever one input left behind would show up in
// the checks of the next. It is never deleted, so no destructor runs at exit.
Host& theHost() {
  static Host* made = new Host();
  return *made;
}

Session::CallerPool& Session::callerPool() { return theHost().caller.pool(); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Host& host = theHost();
  qor::host::TableEngine& engine = host.host.engine();
  qor::fuzz::createFuzzTable(engine);
  ByteStream in(data, size);
  {
    // The inner scopes fix the order of the teardown: the session ends first, then the DataSet is
    // closed and destroyed, and the host-wide checks come last.
    qor::harness::DataSetHarness dataset(host.host.callOwner());
    qor::harness::OpenSpec opening;
    opening.member = "FUZZ";
    opening.openMode = in.byte() < 200 ? qor::kModeUpdate : qor::kModeRead;
    // The table was just created and either mode should open it, so a refusal here is a failure,
    // unlike refusals during the session.
    if (dataset.open(host.ctx, opening) != 0) fail("the table does not open");
    host.ctx.endCall();
    {
      Session session(host.ctx, dataset, in);
      // Stops after 64 calls or when the input runs out, which bounds the time a long input can
      // take.
      for (int calls = 0; calls < 64 && session.step(); ++calls) {
      }
    }
    dataset.close(host.ctx);
    host.ctx.endCall();
  }
  qor::host::Host& stand = host.host;
  // Counts blocks across the whole host, including those the DataSet was entitled to keep between
  // calls, which checkAccounts leaves alone.
  if (stand.liveBlocks() != 0) fail("blocks left after close:\n" + stand.describeLiveBlocks());
  if (engine.openHandles() != 0) fail("table handles left open after close");
  if (stand.formats().liveFormats() != 0) fail("formats left loaded after close");
  if (!stand.poolMisuse().empty()) fail("pool misuse: " + stand.poolMisuse().front());
  if (!stand.serviceMisuse().empty()) fail("service misuse: " + stand.serviceMisuse().front());
  // The context serves the next input too, so an error from this one must not carry over.
  host.ctx.clearError();
  return 0;
}
