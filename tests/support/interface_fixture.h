#pragma once
// A DataSet reached the way a client reaches it: through the loaded module's
// client function tables, on interface chains built by the test, with the
// recording runtime double behind them and the fatal report observed by a
// hook instead of breaking into a debugger.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "1_host/guid.h"
#include "1_host/interface_object.h"
#include "platform/automation.h"
#include "tests/support/dataset_fixture.h"
#include "tests/support/fake_dual_runtime.h"

namespace qor::test {

// The identifiers in registry notation.
extern const char kV1M0IidText[];
extern const char kV1M1IidText[];
extern const char kClassIdText[];
extern const char kSupportErrorInfoIidText[];
Guid registryGuid(const std::string& text);

// The three client interfaces.
enum class Face { kV1M0, kV1M1, kSupportErrorInfo };
const char* faceName(Face face);

// Slot types of the function tables, as a client calls them.
using QueryInterfaceSlot = HRESULT(STDMETHODCALLTYPE*)(InterfaceObject*, const Guid*, void**);
using CountSlot = ULONG(STDMETHODCALLTYPE*)(InterfaceObject*);
using TypeInfoCountSlot = HRESULT(STDMETHODCALLTYPE*)(InterfaceObject*, UINT*);
using InvokeSlot = HRESULT(STDMETHODCALLTYPE*)(InterfaceObject*, DISPID, const Guid*, LCID, WORD,
                                               DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*);
using SupportsErrorInfoSlot = HRESULT(STDMETHODCALLTYPE*)(InterfaceObject*, const Guid*);

// One call of the fatal report, as the hook saw it.
struct ReportCall {
  QorFatalReportCall call;
  std::string text;
  std::string caption;
  UINT style;
};

class InterfaceFixture : public DataSetFixture {
 public:
  // The slot `number` of an object's function table, or of the face's table.
  template <typename Slot>
  Slot slot(const InterfaceObject& object, int number) const {
    return reinterpret_cast<Slot>(static_cast<const HostEntry*>(object.functionTable)[number]);
  }
  template <typename Slot>
  Slot slot(Face face, int number) const {
    return reinterpret_cast<Slot>(functionTable(face)[number]);
  }
  // The function table the loaded module lists for the face's interface id.
  const HostEntry* functionTable(Face face) const;

 protected:
  void SetUp() override;
  // Checks the double saw no misuse and every context it made was ended.
  void TearDown() override;

  // A sound chain for the face on the harness's DataSet and the double.
  std::unique_ptr<ClientChain> chain(Face face);

  // The texts the fatal report gave, one per report, after checking that
  // each report made its three calls in order with the caption and style.
  std::vector<std::string> reportedTexts();

  FakeDualRuntime& runtime() { return *fake_; }

  std::optional<FakeDualRuntime> fake_;
  std::vector<ReportCall> reports_;
};

// The text escaped for a death test's regular expression.
std::string literalPattern(const std::string& text);

}  // namespace qor::test
