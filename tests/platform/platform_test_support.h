#pragma once
// What the platform library's tests share: a fixture that checks a test
// gives back every block of the library, failure sweeps over the library's
// own allocations, and a reference-counted test object.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "platform/automation.h"

namespace qor::test {

// Fails the test when the library holds more or fewer blocks at its end than at its start.
class PlatformTest : public ::testing::Test {
 protected:
  void SetUp() override { blocksAtStart_ = qorPlatformLiveBlocks(); }
  void TearDown() override {
    qorPlatformPlanAllocationFailure(0);
    EXPECT_EQ(qorPlatformLiveBlocks(), blocksAtStart_) << "platform blocks left over or freed twice";
  }

  LONG blocksAtStart_ = 0;
};

struct PlatformAttempt {
  ULONG failedAllocation;  // 1-based, counted from the start of act
  LONG liveBlocksBefore;   // qorPlatformLiveBlocks() after arrange
};

// arrange (no failure planned), act (with the failure planned), check (after
// each failing attempt, nothing planned), dispose (after check and after the
// final, successful run).
struct PlatformSweep {
  std::function<void()> arrange{};
  std::function<void()> act{};
  std::function<void(const PlatformAttempt&)> check{};
  std::function<void()> dispose{};
  ULONG limit = 1000;
};

// Fails the 1st, 2nd, ... allocation of act until an attempt runs without
// reaching the planned failure. Returns the number of failing attempts.
inline int64_t runPlatformSweep(const PlatformSweep& sweep) {
  auto run = [](const std::function<void()>& step) {
    if (step) step();
  };
  for (ULONG n = 1; n <= sweep.limit; ++n) {
    qorPlatformPlanAllocationFailure(0);
    run(sweep.arrange);
    PlatformAttempt attempt{n, qorPlatformLiveBlocks()};
    qorPlatformPlanAllocationFailure(n);
    run(sweep.act);
    bool reached = qorPlatformAllocationFailureReached() != FALSE;
    qorPlatformPlanAllocationFailure(0);
    if (!reached) {
      run(sweep.dispose);
      return n - 1;
    }
    if (sweep.check) sweep.check(attempt);
    run(sweep.dispose);
    if (::testing::Test::HasFatalFailure()) return n;
  }
  ADD_FAILURE() << "platform sweep still failing after " << sweep.limit << " attempts";
  return sweep.limit;
}

// An IUnknown (or IDispatch, by its IID) that counts its references and
// never frees itself, so tests can read the count after the last Release.
class CountedObject final : public IDispatch {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) override {
    if (riid == IID_IUnknown || riid == IID_IDispatch) {
      *ppvObject = static_cast<IDispatch*>(this);
      AddRef();
      return S_OK;
    }
    *ppvObject = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++references); }
  ULONG STDMETHODCALLTYPE Release() override { return static_cast<ULONG>(--references); }
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                                   UINT*) override {
    return E_NOTIMPL;
  }

  LONG references = 1;  // the test's own
};

// A BSTR the test owns for one scope; SafeArrayPutElement and the like take
// real BSTRs, whose length sits in front of the characters.
class ScopedBstr {
 public:
  explicit ScopedBstr(const char16_t* text) : text_(SysAllocString(text)) {}
  ~ScopedBstr() { SysFreeString(text_); }
  ScopedBstr(const ScopedBstr&) = delete;
  ScopedBstr& operator=(const ScopedBstr&) = delete;
  BSTR get() const { return text_; }

 private:
  BSTR text_;
};

// The characters of a BSTR (embedded NULs included) as a std::u16string.
inline std::u16string textOf(BSTR text) {
  return text == nullptr ? std::u16string() : std::u16string(text, SysStringLen(text));
}

}  // namespace qor::test
