// LoadRegTypeLib and the registry behind it (platform/type_library_registry.cc).
#include <array>
#include <atomic>
#include <thread>
#include <vector>

#include "tests/platform/platform_test_support.h"

namespace qor::test {
namespace {

// {2D91F006-62A7-11D0-9F3D-00A024BB830C}
const GUID kLibrary = {0x2D91F006, 0x62A7, 0x11D0, {0x9F, 0x3D, 0x00, 0xA0, 0x24, 0xBB, 0x83, 0x0C}};
// Differs from kLibrary only in the last byte, 0x0D against 0x0C, so a lookup that compared only
// part of the GUID would confuse the two.
const GUID kOtherLibrary = {0x2D91F006, 0x62A7, 0x11D0, {0x9F, 0x3D, 0x00, 0xA0, 0x24, 0xBB, 0x83, 0x0D}};

constexpr LCID kNeutral = 0;
constexpr LCID kEnglish = 0x09;
// The low ten bits of an LCID are its primary language: 0x0409 and 0x0809 both reduce to 0x09,
// which is kEnglish, while 0x0407 reduces to 0x07, which no test registers.
constexpr LCID kEnglishUs = 0x0409;
constexpr LCID kEnglishUk = 0x0809;
constexpr LCID kGerman = 0x0407;

// A type library that only counts its references.
class FakeTypeLib final : public ITypeLib {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) override {
    if (riid == IID_IUnknown || riid == IID_ITypeLib) {
      *ppvObject = static_cast<ITypeLib*>(this);
      AddRef();
      return S_OK;
    }
    *ppvObject = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++references); }
  // Nothing is deleted at zero, because the objects are elements of the fixture's array; a
  // reference too many or too few only shows up in the count.
  ULONG STDMETHODCALLTYPE Release() override { return static_cast<ULONG>(--references); }
  UINT STDMETHODCALLTYPE GetTypeInfoCount() override { return 0; }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetTypeInfoType(UINT, TYPEKIND*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetTypeInfoOfGuid(REFGUID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetLibAttr(TLIBATTR**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetTypeComp(ITypeComp**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetDocumentation(INT, BSTR*, BSTR*, DWORD*, BSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE IsName(LPOLESTR, ULONG, BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE FindName(LPOLESTR, ULONG, ITypeInfo**, MEMBERID*, USHORT*) override {
    return E_NOTIMPL;
  }
  void STDMETHODCALLTYPE ReleaseTLibAttr(TLIBATTR*) override {}

  // Starts at 1 for the fixture's own hold, so 1 means that nobody else keeps the library. Atomic
  // because the threaded test changes it from several threads at once.
  std::atomic<LONG> references{1};
};

struct Registered {
  // Only the address is kept, so the GUID given to enter() must live until TearDown; the constants
  // above do.
  const GUID* guid;
  WORD major;
  WORD minor;
  LCID lcid;
};

class TypeLibraryRegistryTest : public PlatformTest {
 protected:
  // Unregistering has to come first, since each registration holds a reference and the counts
  // return to 1 only after it. The result of unregistering is ignored here.
  void TearDown() override {
    for (const Registered& r : registered_) qorUnregisterTypeLib(*r.guid, r.major, r.minor, r.lcid);
    for (FakeTypeLib& library : libraries_) EXPECT_EQ(library.references.load(), 1) << "a reference left";
    PlatformTest::TearDown();
  }

  // Registers library n under the keys.
  void enter(size_t n, const GUID& guid, WORD major, WORD minor, LCID lcid) {
    ASSERT_EQ(qorRegisterTypeLib(guid, major, minor, lcid, &libraries_[n]), S_OK);
    registered_.push_back({&guid, major, minor, lcid});
  }

  // The number of the library LoadRegTypeLib finds, or -1 with its result in *hr.
  int load(const GUID& guid, WORD major, WORD minor, LCID lcid, HRESULT* hr = nullptr) {
    // A non-null junk value, so that the null check after a failure proves LoadRegTypeLib cleared
    // the pointer itself.
    ITypeLib* library = reinterpret_cast<ITypeLib*>(1);
    HRESULT result = LoadRegTypeLib(guid, major, minor, lcid, &library);
    if (hr != nullptr) *hr = result;
    if (FAILED(result)) {
      EXPECT_EQ(library, nullptr);
      return -1;
    }
    for (size_t n = 0; n < libraries_.size(); ++n) {
      if (library == &libraries_[n]) {
        // One reference each for the fixture, the registry and this caller makes 3. This holds
        // only while the library is registered under a single set of keys and nobody else is
        // loading it.
        EXPECT_EQ(libraries_[n].references.load(), 3) << "the caller's reference is added";
        library->Release();
        return static_cast<int>(n);
      }
    }
    ADD_FAILURE() << "an unknown library";
    // Differs from -1, so a test that expects "not found" cannot pass by getting a foreign
    // pointer.
    return -2;
  }

  std::array<FakeTypeLib, 8> libraries_;
  std::vector<Registered> registered_;
};

TEST_F(TypeLibraryRegistryTest, RegistrationHoldsOneReference) {
  enter(0, kLibrary, 1, 1, kNeutral);
  EXPECT_EQ(libraries_[0].references.load(), 2);
  EXPECT_EQ(qorUnregisterTypeLib(kLibrary, 1, 1, kNeutral), S_OK);
  EXPECT_EQ(libraries_[0].references.load(), 1);
  // The entry is already gone, so its record is dropped and the next line alone tests
  // unregistering twice.
  registered_.clear();
  EXPECT_EQ(qorUnregisterTypeLib(kLibrary, 1, 1, kNeutral), TYPE_E_LIBNOTREGISTERED);
}

TEST_F(TypeLibraryRegistryTest, RegisteringTheSameKeysAgainReplacesTheLibrary) {
  enter(0, kLibrary, 1, 1, kNeutral);
  enter(1, kLibrary, 1, 1, kNeutral);
  EXPECT_EQ(libraries_[0].references.load(), 1) << "released when replaced";
  EXPECT_EQ(libraries_[1].references.load(), 2);
  EXPECT_EQ(load(kLibrary, 1, 1, kNeutral), 1);
  // enter() recorded the same keys twice but the registry has one entry for them; the record that
  // stays is enough to release library 1.
  registered_.pop_back();
}

TEST_F(TypeLibraryRegistryTest, ChoosesTheVersionAsWindowsDoes) {
  enter(0, kLibrary, 1, 0, kNeutral);
  enter(1, kLibrary, 1, 1, kNeutral);
  enter(2, kLibrary, 1, 3, kNeutral);
  enter(3, kLibrary, 1, 5, kNeutral);
  enter(4, kLibrary, 2, 0, kNeutral);
  enter(5, kOtherLibrary, 1, 1, kNeutral);
  struct Case {
    WORD major;
    WORD minor;
    int expected;
  };
  // Asking for 1.2 leaves 1.3 and 1.5 as higher candidates, and 1.5 wins, which is library 3 and
  // not the nearer library 2. The major version must match exactly: 3.0 does not fall back to 2.0,
  // nor does 0.9 move up to 1.0.
  const Case cases[] = {
      {1, 1, 1},   // exactly registered
      {1, 0, 0},   // exactly registered, although higher ones exist
      {1, 2, 3},   // not registered: the greatest higher minor version
      {1, 5, 3},   //
      {1, 6, -1},  // only lower minor versions
      {2, 0, 4},   //
      {3, 0, -1},  // no such major version
      {0, 9, -1},  //
  };
  for (const Case& c : cases) {
    HRESULT hr = S_OK;
    EXPECT_EQ(load(kLibrary, c.major, c.minor, kNeutral, &hr), c.expected) << c.major << "." << c.minor;
    if (c.expected < 0) {
      EXPECT_EQ(hr, TYPE_E_LIBNOTREGISTERED);
    }
  }
  // Library 0 has exactly version 1.0 but under the other GUID, so the answer must be 1.1 of this
  // one.
  EXPECT_EQ(load(kOtherLibrary, 1, 0, kNeutral), 5);
}

TEST_F(TypeLibraryRegistryTest, ChoosesTheLocaleThenItsLanguageThenNeutral) {
  enter(0, kLibrary, 1, 1, kNeutral);
  enter(1, kLibrary, 1, 1, kEnglish);
  enter(2, kLibrary, 1, 1, kEnglishUk);
  struct Case {
    LCID lcid;
    int expected;
  };
  // 0x0409 is not registered, so its language 0x09 gives library 1; the British entry shares that
  // language but is not a candidate.
  const Case cases[] = {
      {kEnglishUk, 2},  // the locale itself
      {kEnglishUs, 1},  // its primary language
      {kEnglish, 1},    //
      {kGerman, 0},     // neutral
      {kNeutral, 0},    //
  };
  for (const Case& c : cases) EXPECT_EQ(load(kLibrary, 1, 1, c.lcid), c.expected) << std::hex << c.lcid;
}

// The version is settled first, by the minor number alone, and the locale is then sought only
// within it.
TEST_F(TypeLibraryRegistryTest, ALocaleNotInTheChosenVersionIsNotLookedForElsewhere) {
  enter(0, kLibrary, 1, 1, kEnglishUs);
  enter(1, kLibrary, 1, 2, kGerman);
  HRESULT hr = S_OK;
  EXPECT_EQ(load(kLibrary, 1, 1, kEnglish, &hr), -1) << "only 409 is registered, not 9 or 0";
  EXPECT_EQ(hr, TYPE_E_LIBNOTREGISTERED);
  EXPECT_EQ(load(kLibrary, 1, 1, kEnglishUs), 0);
  // Version 1.1 does have this locale, but 1.2 has already been chosen over it.
  EXPECT_EQ(load(kLibrary, 1, 0, kEnglishUs), -1) << "the greatest minor above 0 is 2, which has only German";
  EXPECT_EQ(load(kLibrary, 1, 2, kEnglishUs), -1) << "version 1.2 has only German";
}

TEST_F(TypeLibraryRegistryTest, RefusesMissingArguments) {
  EXPECT_EQ(LoadRegTypeLib(kLibrary, 1, 1, kNeutral, nullptr), E_INVALIDARG);
  EXPECT_EQ(qorRegisterTypeLib(kLibrary, 1, 1, kNeutral, nullptr), E_INVALIDARG);
  HRESULT hr = S_OK;
  // Shows that the refused registration left no entry behind.
  EXPECT_EQ(load(kLibrary, 1, 1, kNeutral, &hr), -1);
  EXPECT_EQ(hr, TYPE_E_LIBNOTREGISTERED);
}

// Threads 0 and 1 look up version 1.1, while threads 2 and 3 add and remove 1.12 and 1.13. Each
// writer has its own minor version and library, so neither can remove the other's entry.
TEST_F(TypeLibraryRegistryTest, LookupsAndRegistrationsMayRunOnManyThreads) {
  enter(0, kLibrary, 1, 1, kNeutral);
  std::vector<std::thread> threads;
  std::atomic<int> found{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 500; ++i) {
        if (t < 2) {
          ITypeLib* library = nullptr;
          if (SUCCEEDED(LoadRegTypeLib(kLibrary, 1, 1, kNeutral, &library))) {
            library->Release();
            ++found;
          }
        } else {
          WORD minor = static_cast<WORD>(10 + t);
          ASSERT_EQ(qorRegisterTypeLib(kLibrary, 1, minor, kNeutral, &libraries_[t]), S_OK);
          ASSERT_EQ(qorUnregisterTypeLib(kLibrary, 1, minor, kNeutral), S_OK);
        }
      }
    });
  }
  // The threads use found and the fixture by reference, so all must end before the count is read
  // and TearDown runs.
  for (std::thread& thread : threads) thread.join();
  // Version 1.1 stays registered throughout, so every lookup must succeed: 2 threads times 500
  // rounds.
  EXPECT_EQ(found.load(), 1000);
}

TEST_F(TypeLibraryRegistryTest, AFailedRegistrationTakesNoReference) {
  HRESULT hr = S_OK;
  // act leaves its result in hr for check to read, and check expects a failed attempt to leave the
  // reference count, the live blocks and the lookup as they were before.
  EXPECT_EQ(runPlatformSweep({
                .act = [&] { hr = qorRegisterTypeLib(kLibrary, 1, 1, kNeutral, &libraries_[0]); },
                .check =
                    [&](const PlatformAttempt& attempt) {
                      EXPECT_EQ(hr, E_OUTOFMEMORY);
                      EXPECT_EQ(libraries_[0].references.load(), 1);
                      EXPECT_EQ(qorPlatformLiveBlocks(), attempt.liveBlocksBefore);
                      EXPECT_EQ(load(kLibrary, 1, 1, kNeutral), -1);
                    },
            }),
            1);
  // The sweep ends with the library registered, but not through enter(), so the keys are recorded
  // by hand; otherwise TearDown would find a reference left.
  registered_.push_back({&kLibrary, 1, 1, kNeutral});
  EXPECT_EQ(load(kLibrary, 1, 1, kNeutral), 0);
}

}  // namespace
}  // namespace qor::test
