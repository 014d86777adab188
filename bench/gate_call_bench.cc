// A method called through its component-reference gate and through its
// call-block entry, beside the same method called directly through the
// component's method table: what the framework adds around one call, for
// the cheapest method (RecordLengthGet copies one cached number) and for one
// that does a little work (NameGet obtains its text from the host).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <optional>

#include "1_host/call_block.h"
#include "3_dataset/dataset_methods.h"
#include "4_binding/method_catalog.h"
#include "bench/ratio_reporter.h"
#include "harness/dataset_harness.h"
#include "host/host.h"
#include "host/engine/table_engine.h"

namespace qor::bench {
namespace {

// An open DataSet on a one-column table, made for one benchmark run. It uses
// the live host when another bench has one, else a host of its own.
struct GateBed {
  std::optional<host::Host> ownHost;
  host::Host& host;
  host::HostOwner& owner;
  host::HostContext ctx;
  harness::DataSetHarness dataset;

  GateBed()
      : host(hostForBed(ownHost)),
        owner(host.makeOwner("gates")),
        ctx(host, &owner),
        dataset(owner) {
    host.recordCalls(false);  // measure the host as it serves
    if (host.engine().findTable("WORK", "GATES") == nullptr) {
      host::TableSpec gates;
      gates.member = "GATES";
      host::ColumnSpec column;
      column.name = "X";
      column.type = kNumericColumn;
      column.length = 8;
      gates.columns.push_back(column);
      host.engine().createTable(gates);
    }
    harness::OpenSpec open;
    open.member = "GATES";
    open.readOnly = true;
    if (dataset.open(ctx, open) != 0) std::abort();
  }

  static host::Host& hostForBed(std::optional<host::Host>& own) {
    if (host::Host::hasCurrent()) return host::Host::current();
    return own.emplace();
  }
};

using RecordLengthMethod = int32_t (*)(Component*, CallContext*, int32_t*);

void BM_RecordLengthGetDirect(benchmark::State& state) {
  GateBed bed;
  Component* component = bed.dataset.component();
  auto method = reinterpret_cast<RecordLengthMethod>(
      component->methodTable[RecordLengthGetMethod::kNumber]);
  CallContext* ctx = bed.ctx.get();
  int32_t length = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(method(component, ctx, &length));
    benchmark::ClobberMemory();
  }
}

void BM_RecordLengthGetGate(benchmark::State& state) {
  GateBed bed;
  ComponentReference* reference = bed.dataset.reference();
  auto gate = bed.dataset.gate<RecordLengthGetMethod>();
  CallContext* ctx = bed.ctx.get();
  int32_t length = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(gate(reference, ctx, &length));
    benchmark::ClobberMemory();
  }
}

void BM_RecordLengthGetCallBlock(benchmark::State& state) {
  GateBed bed;
  int32_t length = 0;
  CallArgument argument = harness::pointerArgument(kArgumentIntOut, &length);
  CallBlock block{};
  block.entry = bed.dataset.callBlockEntry(RecordLengthGetMethod::kNumber + kCallBlockMethodOffset);
  block.target = bed.dataset.reference();
  block.interfaceNumber = 1;
  block.memberNumber = RecordLengthGetMethod::kInterfaceMember;
  block.context = bed.ctx.get();
  block.argumentCount = 1;
  block.arguments = &argument;
  for (auto _ : state) {
    block.entry(&block);
    benchmark::DoNotOptimize(block.result);
    benchmark::ClobberMemory();
  }
}

// A method with real work: NameGet obtains its result text from the host.
using NameMethod = int32_t (*)(Component*, CallContext*, char**);

void BM_NameGetDirect(benchmark::State& state) {
  GateBed bed;
  Component* component = bed.dataset.component();
  auto method = reinterpret_cast<NameMethod>(component->methodTable[NameGetMethod::kNumber]);
  for (auto _ : state) {
    char* name = nullptr;
    benchmark::DoNotOptimize(method(component, bed.ctx.get(), &name));
    bed.ctx.release(name);
  }
}

void BM_NameGetGate(benchmark::State& state) {
  GateBed bed;
  ComponentReference* reference = bed.dataset.reference();
  auto gate = bed.dataset.gate<NameGetMethod>();
  for (auto _ : state) {
    char* name = nullptr;
    benchmark::DoNotOptimize(gate(reference, bed.ctx.get(), &name));
    bed.ctx.release(name);
  }
}

BENCHMARK(BM_RecordLengthGetDirect);
BENCHMARK(BM_RecordLengthGetGate);
BENCHMARK(BM_RecordLengthGetCallBlock);
BENCHMARK(BM_NameGetDirect);
BENCHMARK(BM_NameGetGate);

[[maybe_unused]] const bool kRatios = [] {
  RatioReporter::addRatio("RecordLengthGet gate / direct", "BM_RecordLengthGetGate",
                          "BM_RecordLengthGetDirect");
  RatioReporter::addRatio("RecordLengthGet call block / direct", "BM_RecordLengthGetCallBlock",
                          "BM_RecordLengthGetDirect");
  RatioReporter::addRatio("NameGet gate / direct", "BM_NameGetGate", "BM_NameGetDirect");
  return true;
}();

}  // namespace
}  // namespace qor::bench
