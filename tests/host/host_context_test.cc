/*
 * Exercises the host's side of a call: the services that allocate, resize and free texts, arrays,
 * matrices and call-long blocks, and those that record raised codes, error texts and object
 * requests. Storage comes from the pool of the call's current owner, and the tests follow it
 * through live block counts, planned allocation failures and misuse reports. A failed service must
 * leave the caller's pointer and old storage as they were. Calls with the wrong kind or shape are
 * refused and recorded by the services, while writes outside a block are found by the pool. Both
 * reports must be cleared after deliberate misuse.
 */
#include "2_framework/error_kind_table.h"
#include "2_framework/error_report.h"
#include "2_framework/interface_level.h"
#include "host/contexts/host_context.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "1_host/call_context.h"
#include "host/contexts/component_references.h"
#include "host/contexts/context_storage.h"
#include "tests/support/failure_sweeps.h"
#include "tests/support/host_fixture.h"

namespace qor::host {
namespace {

using context::allocateArray;
using context::allocateMatrix;
using context::freeArray;
using context::freeMatrix;
using context::resizeArray;
using context::resizeMatrix;

// The byte that fresh text storage reads as where the service has written nothing, which lets the
// tests tell untouched positions from copied or zeroed ones.
constexpr char kUnwritten = static_cast<char>(0xCD);

class HostContextTest : public test::HostFixture {
 protected:
  // Misuse made on purpose: checked by the test, then forgotten so TearDown passes.
  std::vector<std::string> takeServiceMisuse() {
    // The lines are copied before the host forgets them; the other order would return an empty
    // list.
    std::vector<std::string> lines = host_.serviceMisuse();
    host_.clearServiceMisuse();
    return lines;
  }
};

// Texts ------------------------------------------------------------------------

TEST_F(HostContextTest, AllocatedTextHasItsTerminatorAtN) {
  char* text = nullptr;
  ASSERT_EQ(context::allocateText(call(), 5, &text), 0);
  ASSERT_NE(text, nullptr);
  // A text of n characters takes n + 1 bytes, and the service writes just the last one.
  EXPECT_EQ(text[5], '\0');
  for (int i = 0; i < 5; ++i) EXPECT_EQ(text[i], kUnwritten) << "position " << i;
  // A length of zero still gives a block of its own, holding only the terminator, and it must be
  // freed like any other.
  char* empty = nullptr;
  ASSERT_EQ(context::allocateText(call(), 0, &empty), 0);
  EXPECT_EQ(empty[0], '\0');
  EXPECT_EQ(host_.liveBlocks(), 2);
  EXPECT_EQ(context::freeText(call(), text), 0);
  EXPECT_EQ(context::freeText(call(), empty), 0);
}

TEST_F(HostContextTest, ResizedTextKeepsItsLeadingCharacters) {
  char* text = nullptr;
  ASSERT_EQ(context::allocateText(call(), 5, &text), 0);
  std::memcpy(text, "hello", 5);
  ASSERT_EQ(context::resizeText(call(), 8, &text), 0);
  EXPECT_EQ(std::string(text, 5), "hello");
  // Position 5 held the old terminator. Just the five characters are carried over, so it now reads
  // as fresh storage and the new terminator stands at 8. The caller must fill positions 5 to 7
  // before using this as a C string.
  EXPECT_EQ(text[5], kUnwritten);
  EXPECT_EQ(text[8], '\0');
  // Shrinking to 3 cuts the text and puts the terminator right after "hel".
  ASSERT_EQ(context::resizeText(call(), 3, &text), 0);
  EXPECT_STREQ(text, "hel");
  EXPECT_EQ(host_.liveBlocks(), 1) << "the old block is released";
  release(text);
}

// The module keeps texts in its component's pool and hands them to the text
// services, and releases service texts to the pool: both must work.
TEST_F(HostContextTest, TextsAndClearedPoolBlocksAreInterchangeable) {
  MemoryPool* pool = call()->memoryOwner->pool;
  // Four cleared bytes are a text of three characters: the copy below fills "abc" and the fourth
  // byte is already the terminator.
  auto* own = static_cast<char*>(poolAllocate(pool, 4, kPoolCleared));
  std::memcpy(own, "abc", 4);
  ASSERT_EQ(context::resizeText(call(), 5, &own), 0);
  EXPECT_EQ(std::string(own, 3), "abc");
  EXPECT_EQ(own[5], '\0');

  char* text = nullptr;
  ASSERT_EQ(context::allocateText(call(), 2, &text), 0);
  // Two characters and the terminator. The block then goes back through the pool's own release for
  // cleared blocks, while the pool's block goes back through freeText.
  EXPECT_EQ(host_.callOwner().pool().blockSize(text), 3);
  poolReleaseCleared(pool, text);
  EXPECT_EQ(context::freeText(call(), own), 0);
  EXPECT_EQ(host_.liveBlocks(), 0);
}

TEST_F(HostContextTest, FailedTextAllocationOrResizeStoresNothing) {
  // A recognisable address that is never read through. Starting from null would not show the
  // difference between a service that stores nothing and one that stores null on failure.
  char* const untouched = reinterpret_cast<char*>(&host_);
  char* out = untouched;
  host_.allocationPlan().failNth(1);
  EXPECT_EQ(context::allocateText(call(), 4, &out), raw(kResultNoStorage));
  EXPECT_EQ(out, untouched);
  EXPECT_EQ(host_.liveBlocks(), 0);

  char* text = nullptr;
  ASSERT_EQ(context::allocateText(call(), 3, &text), 0);
  std::memcpy(text, "abc", 3);
  char* before = text;
  // The failure is planned again, as the first one has been used up. The new block has to be
  // obtained before the old one is given up, or a failed resize would lose the text.
  host_.allocationPlan().failNth(1);
  EXPECT_EQ(context::resizeText(call(), 10, &text), raw(kResultNoStorage));
  EXPECT_EQ(text, before);
  EXPECT_STREQ(text, "abc") << "the old text is still whole";
  EXPECT_EQ(host_.liveBlocks(), 1);
  release(text);
}

TEST_F(HostContextTest, ServicesUseTheOwnerOfTheMomentAndFreeIntoTheBlocksPool) {
  HostOwner& other = host_.makeOwner("other");
  char* text = nullptr;
  ASSERT_EQ(context::allocateText(call(), 4, &text), 0);
  // From here on new storage comes from the other owner, while the text still lies in the first
  // owner's pool.
  call()->memoryOwner = other.owner();
  ContextArray* array = nullptr;
  ASSERT_EQ(allocateArray(call(), ElementKind::kInt, 2, &array), 0);
  EXPECT_EQ(other.pool().liveBlocks(), 1);
  ASSERT_EQ(context::resizeText(call(), 6, &text), 0);
  // The array and the resized text. The resize took its new block from the current owner and gave
  // the old one back to the pool it came from, which is why the first pool is empty.
  EXPECT_EQ(other.pool().liveBlocks(), 2);
  EXPECT_EQ(host_.callOwner().pool().liveBlocks(), 0);
  // The owner is switched back before the frees, so both blocks are freed while a different owner
  // is current. They must be found by the block's own pool and not by the call's owner.
  call()->memoryOwner = host_.callOwner().owner();
  EXPECT_EQ(freeArray(call(), ElementKind::kInt, array), 0);
  release(text);
  EXPECT_EQ(host_.liveBlocks(), 0);
}

// Stray writes ------------------------------------------------------------------

// A write just outside an array or text the services gave, as a method that
// counts one element too far makes it.
struct StrayWriteCase {
  const char* name;
  bool text;         // a text of `count` characters, else an array of `kind`
  ElementKind kind;
  // Elements or characters asked for; a text has one more byte for its terminator.
  int32_t count;
  int32_t element;   // the element (or character) written; the terminator is at count
  // Words that the pool's misuse line must contain.
  const char* finding;
  bool poisoned;     // the address sanitizer stops the write itself
};
void PrintTo(const StrayWriteCase& c, std::ostream* out) { *out << c.name; }

// A text of 5 has its terminator at 5, so 6 is the first position outside it; for an empty text
// that position is 1. The write before the double array is the one case the sanitizer does not
// stop, so it is carried out in every build and has to be found at release.
const StrayWriteCase kStrayWrites[] = {
    {"oneElementPastAnIntArray", false, ElementKind::kInt, 3, 3,
     "bytes past the block's end were written", true},
    {"oneElementPastAByteArray", false, ElementKind::kByte, 5, 5,
     "bytes past the block's end were written", true},
    {"oneElementBeforeADoubleArray", false, ElementKind::kDouble, 2, -1,
     "array", false},
    {"oneBytePastAText", true, ElementKind::kByte, 5, 6,
     "bytes past the block's end were written", true},
    {"oneBytePastAnEmptyText", true, ElementKind::kByte, 0, 1,
     "bytes past the block's end were written", true},
    {"oneByteBeforeAText", true, ElementKind::kByte, 5, -1,
     "bytes before the block were written", true},
};

class StrayWriteTest : public HostContextTest,
                       public ::testing::WithParamInterface<StrayWriteCase> {};

TEST_P(StrayWriteTest, IsReportedAsPoolMisuseWhenTheStorageIsReleased) {
  const StrayWriteCase& w = GetParam();
  char* text = nullptr;
  ContextArray* array = nullptr;
  unsigned char* first = nullptr;
  int32_t size = 1;
  if (w.text) {
    ASSERT_EQ(context::allocateText(call(), w.count, &text), 0);
    first = reinterpret_cast<unsigned char*>(text);
  } else {
    ASSERT_EQ(allocateArray(call(), w.kind, w.count, &array), 0);
    first = static_cast<unsigned char*>(array->data);
    size = elementSize(w.kind);
  }
  // The offset is counted in bytes from the first element: element 3 of an int array is 12 bytes
  // on, element -1 of a double array 8 bytes back. Volatile keeps the compiler from dropping
  // writes whose result nothing reads.
  volatile unsigned char* stray = first + static_cast<ptrdiff_t>(w.element) * size;
  auto write = [&] {
    for (int32_t i = 0; i < size; ++i) stray[i] = 0x55;
  };
  // In builds where the pool does not check guards itself, the address sanitizer ends the process
  // at a poisoned write.
  bool stopped = w.poisoned && !kPoolGuardsChecked;
  if (stopped) {
    // The write happens in the death test's child process. This process keeps its storage intact,
    // which is why no misuse is expected further down.
    EXPECT_DEATH(write(), "AddressSanitizer");
  } else {
    write();
  }
  // The services do not notice the write; the finding is the pool's.
  EXPECT_TRUE(host_.serviceMisuse().empty());
  if (w.text) {
    EXPECT_EQ(context::freeText(call(), text), 0);
  } else {
    EXPECT_EQ(freeArray(call(), w.kind, array), 0);
  }
  EXPECT_EQ(host_.liveBlocks(), 0) << "released all the same";
  // Read after the release and cleared at once, so that tear-down does not report the deliberate
  // write a second time.
  std::vector<std::string> misuse = host_.poolMisuse();
  host_.clearPoolMisuse();
  if (stopped) {
    EXPECT_TRUE(misuse.empty());
    return;
  }
  // One finding for the block, however many bytes were hit: the double case writes eight.
  ASSERT_EQ(misuse.size(), 1u);
  EXPECT_NE(misuse[0].find(w.finding), std::string::npos) << misuse[0];
  // A write before an array's data is described in the array's own terms, so the line must also
  // name the first element.
  if (!w.text && w.element < 0) {
    EXPECT_NE(misuse[0].find("bytes before its first element were written"), std::string::npos)
        << misuse[0];
  }
}

// The host's misuse report looks at the blocks still live as well: a stray
// write shows before the storage goes back.
TEST_F(HostContextTest, AStrayWriteIntoLiveStorageShowsInTheHostsMisuseReport) {
  if (!kPoolGuardsChecked) GTEST_SKIP() << "the address sanitizer stops such a write itself";
  ContextArray* array = nullptr;
  ASSERT_EQ(allocateArray(call(), ElementKind::kInt, 2, &array), 0);
  // Index 2 of a two-element array is the first int past its end.
  static_cast<int32_t*>(array->data)[2] = 7;
  std::vector<std::string> misuse = host_.poolMisuse();
  ASSERT_EQ(misuse.size(), 1u);
  EXPECT_NE(misuse[0].find("bytes past the block's end were written"), std::string::npos)
      << misuse[0];
  // Clearing must also settle the damaged block itself. Otherwise the free that follows would find
  // the same bytes and report them again.
  host_.clearPoolMisuse();
  EXPECT_EQ(freeArray(call(), ElementKind::kInt, array), 0);
  EXPECT_TRUE(host_.poolMisuse().empty()) << "reported once";
}

INSTANTIATE_TEST_SUITE_P(Writes, StrayWriteTest, ::testing::ValuesIn(kStrayWrites),
                         [](const auto& test) { return std::string(test.param.name); });

// Arrays -----------------------------------------------------------------------

struct KindCase {
  const char* name;
  ElementKind kind;
  int32_t elementSize;
  // False for shorts, whose case is limited to allocating and freeing.
  bool resizable;
};
void PrintTo(const KindCase& c, std::ostream* out) { *out << c.name; }

// The order matters: the list of plain resizable kinds below picks its entries from here by index.
const KindCase kKinds[] = {
    {"Byte", ElementKind::kByte, 1, true},
    {"Short", ElementKind::kShort, 2, false},
    {"Int", ElementKind::kInt, 4, true},
    {"Double", ElementKind::kDouble, 8, true},
    {"Text", ElementKind::kText, sizeof(char*), true},
};
// Resizable kinds whose elements are plain bytes (text arrays have their own tests).
const KindCase kPlainResizableKinds[] = {kKinds[0], kKinds[2], kKinds[3]};

// The resize tests use this same fixture under a second name, which makes them a separate suite
// that can be given its own, shorter list of kinds.
class ArrayKindTest : public HostContextTest, public ::testing::WithParamInterface<KindCase> {};
using ArrayResizeTest = ArrayKindTest;

// Looks at bytes and not at values, so one check serves all kinds; for texts it means null
// pointers. A count of zero is true at once.
bool elementsZero(const ContextArray* array, int32_t count, int32_t size) {
  auto* bytes = static_cast<const uint8_t*>(array->data);
  for (int32_t i = 0; i < count * size; ++i) {
    if (bytes[i] != 0) return false;
  }
  return true;
}

TEST_P(ArrayKindTest, AllocatesExactlyTheCountZeroFilled) {
  const KindCase& k = GetParam();
  // Zero is a valid count: it gives a real array with no elements, which still has to be freed.
  for (int32_t count : {0, 1, 7}) {
    ContextArray* array = nullptr;
    ASSERT_EQ(allocateArray(call(), k.kind, count, &array), 0);
    ASSERT_NE(array, nullptr);
    EXPECT_EQ(array->firstExtent, count);
    EXPECT_EQ(array->secondExtent, 0);
    EXPECT_FALSE(HostContext::isMatrix(array));
    EXPECT_EQ(HostContext::kindOf(array), k.kind);
    EXPECT_TRUE(elementsZero(array, count, k.elementSize));
    EXPECT_EQ(freeArray(call(), k.kind, array), 0);
  }
}

TEST_P(ArrayResizeTest, ResizeKeepsLeadingElements) {
  const KindCase& k = GetParam();
  ContextArray* array = nullptr;
  ASSERT_EQ(allocateArray(call(), k.kind, 3, &array), 0);
  auto* bytes = static_cast<uint8_t*>(array->data);
  // The bytes run from 1 up to 24 at most, for three doubles. None is zero, so a lost element
  // cannot pass for a cleared one.
  for (int32_t i = 0; i < 3 * k.elementSize; ++i) bytes[i] = static_cast<uint8_t>(i + 1);

  ASSERT_EQ(resizeArray(call(), k.kind, 5, &array), 0);
  EXPECT_EQ(array->firstExtent, 5);
  // The resize may have replaced the array, so the data pointer is read again after each one.
  bytes = static_cast<uint8_t*>(array->data);
  for (int32_t i = 0; i < 3 * k.elementSize; ++i) ASSERT_EQ(bytes[i], i + 1) << i;
  // The added elements must be zero, just as in a new array.
  for (int32_t i = 3 * k.elementSize; i < 5 * k.elementSize; ++i) ASSERT_EQ(bytes[i], 0) << i;

  ASSERT_EQ(resizeArray(call(), k.kind, 2, &array), 0);
  EXPECT_EQ(array->firstExtent, 2);
  bytes = static_cast<uint8_t*>(array->data);
  for (int32_t i = 0; i < 2 * k.elementSize; ++i) ASSERT_EQ(bytes[i], i + 1) << i;

  // Shrinking to zero keeps the array and its kind; it does not free it, so one block stays live.
  ASSERT_EQ(resizeArray(call(), k.kind, 0, &array), 0);
  EXPECT_EQ(array->firstExtent, 0);
  EXPECT_EQ(HostContext::kindOf(array), k.kind);
  EXPECT_EQ(host_.liveBlocks(), 1);
  EXPECT_EQ(freeArray(call(), k.kind, array), 0);
}

TEST_P(ArrayKindTest, FailedAllocationAnswersNoStorageAndStoresNothing) {
  const KindCase& k = GetParam();
  ContextArray* const untouched = reinterpret_cast<ContextArray*>(&host_);
  ContextArray* out = untouched;
  // The very next allocation fails, so nothing has been obtained yet and no block may remain.
  host_.allocationPlan().failNth(1);
  EXPECT_EQ(allocateArray(call(), k.kind, 4, &out), raw(kResultNoStorage));
  EXPECT_EQ(out, untouched);
  EXPECT_EQ(host_.liveBlocks(), 0);
  if (!k.resizable) return;

  ContextArray* array = nullptr;
  ASSERT_EQ(allocateArray(call(), k.kind, 2, &array), 0);
  // Kept to show that a failed resize leaves the caller's pointer on the same array with its old
  // extent.
  ContextArray* before = array;
  host_.allocationPlan().failNth(1);
  EXPECT_EQ(resizeArray(call(), k.kind, 6, &array), raw(kResultNoStorage));
  EXPECT_EQ(array, before);
  EXPECT_EQ(array->firstExtent, 2) << "the old array is still whole";
  EXPECT_EQ(host_.liveBlocks(), 1);
  EXPECT_EQ(freeArray(call(), k.kind, array), 0);
}

std::string kindCaseName(const ::testing::TestParamInfo<KindCase>& named) {
  return named.param.name;
}
INSTANTIATE_TEST_SUITE_P(Kinds, ArrayKindTest, ::testing::ValuesIn(kKinds), kindCaseName);
INSTANTIATE_TEST_SUITE_P(Kinds, ArrayResizeTest, ::testing::ValuesIn(kPlainResizableKinds),
                         kindCaseName);

TEST_F(HostContextTest, TextArrayFreeAndShrinkReleaseElementTexts) {
  // The absent text becomes a null element and takes no block, which gives four blocks for four
  // elements.
  ContextArray* array = ctx_.texts({"alpha", std::nullopt, "gamma", "delta"});
  ASSERT_EQ(array->firstExtent, 4);
  char** texts = elements<char*>(array);
  EXPECT_STREQ(texts[0], "alpha");
  EXPECT_EQ(texts[1], nullptr);
  EXPECT_EQ(host_.liveBlocks(), 4);  // the array and three texts

  // The array owns its element texts, so shrinking it must release those that fall off. A caller
  // who wants to keep one has to take it out of the array first.
  ASSERT_EQ(resizeArray(call(), ElementKind::kText, 2, &array), 0);
  EXPECT_EQ(host_.liveBlocks(), 2) << "gamma and delta fell off";
  EXPECT_STREQ(elements<char*>(array)[0], "alpha");
  ASSERT_EQ(resizeArray(call(), ElementKind::kText, 3, &array), 0);
  // This slot once held "gamma". After shrinking and growing again it must be null and not the old
  // pointer, which the free below would release a second time.
  EXPECT_EQ(elements<char*>(array)[2], nullptr);
  EXPECT_EQ(freeArray(call(), ElementKind::kText, array), 0);
  EXPECT_EQ(host_.liveBlocks(), 0);
}

// Matrices ------------------------------------------------------------------------

struct MatrixCase {
  const char* name;
  ElementKind kind;
  // The layout set on the context before the matrix is allocated.
  bool columnMajor;
};
void PrintTo(const MatrixCase& c, std::ostream* out) { *out << c.name; }

// Runs the same checks for bytes, doubles and texts in both layouts. Elements are written and read
// by row and column through put and get, so the tests need not know where an element lies.
class MatrixTest : public HostContextTest, public ::testing::WithParamInterface<MatrixCase> {
 protected:
  // Values stored as the kind: (r, c) -> 10 r + c + 1; texts spell it out.
  void put(ContextArray* m, int32_t r, int32_t c) {
    int32_t at = elementIndex(m, r, c);
    int32_t value = 10 * r + c + 1;
    switch (GetParam().kind) {
      case ElementKind::kByte:
        elements<uint8_t>(m)[at] = static_cast<uint8_t>(value);
        break;
      case ElementKind::kDouble:
        elements<double>(m)[at] = value;
        break;
      default: {
        std::string digits = std::to_string(value);
        char* text = nullptr;
        ASSERT_EQ(context::allocateText(call(), static_cast<int32_t>(digits.size()), &text), 0);
        std::memcpy(text, digits.data(), digits.size());
        // The matrix owns the text from here on and releases it when it is freed or when its row
        // or column is cut away.
        elements<char*>(m)[at] = text;
      }
    }
  }
  std::string get(const ContextArray* m, int32_t r, int32_t c) {
    int32_t at = elementIndex(m, r, c);
    switch (GetParam().kind) {
      case ElementKind::kByte:
        return std::to_string(elements<uint8_t>(m)[at]);
      case ElementKind::kDouble:
        return std::to_string(static_cast<int>(elements<double>(m)[at]));
      default: {
        const char* text = elements<char*>(m)[at];
        // The conversion needs the terminator that the text service wrote, as put copies just the
        // digits. An absent text reads as "null".
        return text ? std::to_string(std::stoi(text)) : "null";
      }
    }
  }
  // What get answers for an element nobody has set.
  std::string zero() { return GetParam().kind == ElementKind::kText ? "null" : "0"; }
};

TEST_P(MatrixTest, AllocatesRowsByColumnsInTheContextsLayout) {
  const MatrixCase& m = GetParam();
  ctx_.setColumnMajor(m.columnMajor);
  ContextArray* matrix = nullptr;
  ASSERT_EQ(allocateMatrix(call(), m.kind, 2, 3, &matrix), 0);
  EXPECT_EQ(matrix->firstExtent, 2);
  EXPECT_EQ(matrix->secondExtent, 3);
  EXPECT_EQ((matrix->layoutFlags & kColumnMajor) != 0, m.columnMajor);
  EXPECT_TRUE(HostContext::isMatrix(matrix));
  EXPECT_EQ(HostContext::kindOf(matrix), m.kind);
  // The last element is at 5 in both layouts: 1 * 3 + 2 by rows, 2 * 2 + 1 by columns. It says
  // nothing about the layout, so the next line uses (1, 0), which is at 3 by rows and at 1 by
  // columns.
  EXPECT_EQ(elementIndex(matrix, 1, 2), 5);
  EXPECT_EQ(elementIndex(matrix, 1, 0), m.columnMajor ? 1 : 3);
  for (int32_t r = 0; r < 2; ++r) {
    for (int32_t c = 0; c < 3; ++c) EXPECT_EQ(get(matrix, r, c), zero());
  }
  EXPECT_EQ(freeMatrix(call(), m.kind, matrix), 0);

  ContextArray* empty = nullptr;
  // With no rows there are no elements, yet the column count is kept and the matrix must still be
  // freed.
  ASSERT_EQ(allocateMatrix(call(), m.kind, 0, 4, &empty), 0);
  EXPECT_EQ(empty->firstExtent, 0);
  EXPECT_EQ(empty->secondExtent, 4);
  EXPECT_EQ(freeMatrix(call(), m.kind, empty), 0);
}

TEST_P(MatrixTest, ResizeKeepsEachElementAtItsRowAndColumn) {
  const MatrixCase& m = GetParam();
  ctx_.setColumnMajor(m.columnMajor);
  ContextArray* matrix = nullptr;
  ASSERT_EQ(allocateMatrix(call(), m.kind, 2, 3, &matrix), 0);
  for (int32_t r = 0; r < 2; ++r) {
    for (int32_t c = 0; c < 3; ++c) put(matrix, r, c);
  }
  ctx_.setColumnMajor(!m.columnMajor);  // a resize keeps the matrix's own layout
  // Going from 2 by 3 to 3 by 2 keeps the 2 by 2 corner, drops column 2 and adds a cleared row.
  // Elements have to move: (1, 1) goes from index 4 to 3 by rows, and from 3 to 4 by columns.
  // Copying the old data as one run would put them in the wrong places.
  ASSERT_EQ(resizeMatrix(call(), m.kind, 3, 2, &matrix), 0);
  EXPECT_EQ(matrix->firstExtent, 3);
  EXPECT_EQ(matrix->secondExtent, 2);
  EXPECT_EQ((matrix->layoutFlags & kColumnMajor) != 0, m.columnMajor);
  for (int32_t r = 0; r < 3; ++r) {
    for (int32_t c = 0; c < 2; ++c) {
      EXPECT_EQ(get(matrix, r, c), r < 2 ? std::to_string(10 * r + c + 1) : zero())
          << r << "," << c;
    }
  }
  if (m.kind == ElementKind::kText) {
    // The matrix itself and the four texts of the corner that was kept.
    EXPECT_EQ(host_.liveBlocks(), 1 + 4) << "column 2 texts were freed";
  }
  // One row of four keeps "1" and "2". For texts, the two in row 1 must be released here, or the
  // final count would not reach zero.
  ASSERT_EQ(resizeMatrix(call(), m.kind, 1, 4, &matrix), 0);
  EXPECT_EQ(get(matrix, 0, 0), "1");
  EXPECT_EQ(get(matrix, 0, 1), "2");
  EXPECT_EQ(get(matrix, 0, 2), zero());
  EXPECT_EQ(freeMatrix(call(), m.kind, matrix), 0);
  EXPECT_EQ(host_.liveBlocks(), 0);
}

TEST_P(MatrixTest, FailedMatrixAllocationOrResizeStoresNothing) {
  const MatrixCase& m = GetParam();
  ContextArray* matrix = nullptr;
  // The layout is left at the context's default here; just the failure matters.
  host_.allocationPlan().failNth(1);
  EXPECT_EQ(allocateMatrix(call(), m.kind, 2, 2, &matrix), raw(kResultNoStorage));
  EXPECT_EQ(matrix, nullptr);
  ASSERT_EQ(allocateMatrix(call(), m.kind, 2, 2, &matrix), 0);
  // After the failed resize the same matrix must still be there, with its two rows, and be fit to
  // free.
  ContextArray* before = matrix;
  host_.allocationPlan().failNth(1);
  EXPECT_EQ(resizeMatrix(call(), m.kind, 3, 3, &matrix), raw(kResultNoStorage));
  EXPECT_EQ(matrix, before);
  EXPECT_EQ(matrix->firstExtent, 2);
  EXPECT_EQ(freeMatrix(call(), m.kind, matrix), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, MatrixTest,
    ::testing::Values(MatrixCase{"ByteRowMajor", ElementKind::kByte, false},
                      MatrixCase{"ByteColumnMajor", ElementKind::kByte, true},
                      MatrixCase{"DoubleRowMajor", ElementKind::kDouble, false},
                      MatrixCase{"DoubleColumnMajor", ElementKind::kDouble, true},
                      MatrixCase{"TextRowMajor", ElementKind::kText, false},
                      MatrixCase{"TextColumnMajor", ElementKind::kText, true}),
    [](const ::testing::TestParamInfo<MatrixCase>& named) { return named.param.name; });

// Misuse ----------------------------------------------------------------------------

TEST_F(HostContextTest, FreeOrResizeOfTheWrongShapeIsRefusedAndRecorded) {
  ContextArray* ints = ctx_.ints({1, 2, 3});
  ContextArray* matrix = ctx_.doubleMatrix(1, 2, {1.0, 2.0});
  char* text = nullptr;
  ASSERT_EQ(context::allocateText(call(), 3, &text), 0);
  // Lets the end of the test show that the refused resize did not replace the array.
  ContextArray* original = ints;

  // Seven wrong calls follow: a wrong kind, a matrix call on an array, an array call on a matrix,
  // and a text and an array given in place of each other. Each must answer misuse and leave the
  // storage alone.
  EXPECT_EQ(freeArray(call(), ElementKind::kDouble, ints), kHostServiceMisuse);
  EXPECT_EQ(resizeArray(call(), ElementKind::kByte, 9, &ints), kHostServiceMisuse);
  EXPECT_EQ(freeMatrix(call(), ElementKind::kDouble, ints), kHostServiceMisuse);
  EXPECT_EQ(freeArray(call(), ElementKind::kDouble, matrix), kHostServiceMisuse);
  EXPECT_EQ(resizeMatrix(call(), ElementKind::kByte, 2, 2, &matrix), kHostServiceMisuse);
  // A text has no array header, so the service has to recognise the block before it relies on any
  // field of it.
  EXPECT_EQ(freeArray(call(), ElementKind::kText, reinterpret_cast<ContextArray*>(text)),
            kHostServiceMisuse);
  EXPECT_EQ(context::freeText(call(), reinterpret_cast<char*>(ints)), kHostServiceMisuse);

  std::vector<std::string> lines = takeServiceMisuse();
  // One line per refused call, in the order of the calls, so the indexes below match the calls
  // above.
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_NE(lines[0].find("given a int array"), std::string::npos) << lines[0];
  EXPECT_NE(lines[2].find("(double matrix) given a int array"), std::string::npos) << lines[2];
  EXPECT_NE(lines[3].find("(double array) given a double matrix"), std::string::npos) << lines[3];
  EXPECT_NE(lines[5].find("not an array"), std::string::npos) << lines[5];
  EXPECT_NE(lines[6].find("not a text"), std::string::npos) << lines[6];
  // Nothing was freed or moved.
  EXPECT_EQ(ints, original);
  EXPECT_EQ(elements<int32_t>(ints)[2], 3);
  // The two arrays and the text are all still live, and are then released properly with their true
  // kinds.
  EXPECT_EQ(host_.liveBlocks(), 3);
  release(ints);
  release(matrix);
  release(text);
}

using HostContextDeathTest = HostContextTest;

// GoogleTest runs suites whose names end in DeathTest before the others, which is the reason for
// the second fixture name.
TEST_F(HostContextDeathTest, UnassignedServiceEntryAbortsNamingIt) {
  using Entry = int32_t (*)(CallContext*);
  // The cast only makes the table entry callable. An entry without a service ends the process with
  // a message that gives its index, which points straight at the service a method needed.
  EXPECT_DEATH(reinterpret_cast<Entry>(call()->services[4])(call()),
               "call service entry 4 is not provided");
  EXPECT_DEATH(reinterpret_cast<Entry>(call()->errorServices[1])(call()),
               "error service entry 1 is not provided");
}

// Blocks, interfaces, status, object services ----------------------------------------

TEST_F(HostContextTest, AllocateBlockBelongsToTheCall) {
  void* block = nullptr;
  ASSERT_EQ(context::allocateBlock(call(), 12, 3, &block), 0);
  ASSERT_NE(block, nullptr);
  // The size is the product of the two numbers: 12 * 3 gives 36 bytes.
  EXPECT_EQ(host_.callOwner().pool().blockSize(block), 36);
  std::memset(block, 0x11, 36);  // the whole size is writable (ASan checks)
  EXPECT_EQ(ctx_.callBlocks(), 1);
  // Its own address serves as a mark, so an output changed by the failed call would show.
  void* refused = &block;
  host_.allocationPlan().failNth(1);
  EXPECT_EQ(context::allocateBlock(call(), 4, 4, &refused), raw(kResultNoStorage));
  EXPECT_EQ(refused, &block);
  // Nothing here frees the block. Ending the call releases it, so such a pointer must not be kept
  // beyond the call.
  ctx_.endCall();
  EXPECT_EQ(host_.liveBlocks(), 0);
  EXPECT_EQ(ctx_.callBlocks(), 0);
}

TEST_F(HostContextTest, BlocksOfALocalContextGoWithIt) {
  {
    // The inner scope ends the local context's life, and its block must go with it without an
    // explicit endCall.
    HostContext local(host_);
    void* block = nullptr;
    ASSERT_EQ(context::allocateBlock(local.get(), 8, 1, &block), 0);
    EXPECT_EQ(host_.liveBlocks(), 1);
    // The plain call context leads back to the very object that wraps it, which is how a service
    // called with the one can reach the records of the other.
    EXPECT_EQ(&hostContextOf(local.get()), &local);
  }
  EXPECT_EQ(host_.liveBlocks(), 0);
}

TEST_F(HostContextTest, GetObjectInterfaceRecordsAndAnswers) {
  // The objects are plain ints because only their addresses matter here.
  int objectA = 0;
  int objectB = 0;
  const Guid iid{0x12345678, 0x9ABC, 0xDEF0, {1, 2, 3, 4, 5, 6, 7, 8}};
  void* out = nullptr;
  ASSERT_EQ(context::getObjectInterface(&objectA, call(), &iid, &out), 0);
  // The answer depends on the object: the same object gives the same non-null pointer, another
  // object a different one.
  EXPECT_EQ(out, HostContext::interfaceOf(&objectA));
  EXPECT_NE(out, nullptr);
  EXPECT_NE(HostContext::interfaceOf(&objectB), out);

  // The set result is answered by the next request, which must then leave the output pointer as it
  // was.
  ctx_.setObjectInterfaceResult(0x80004002);
  void* refused = &objectB;
  EXPECT_EQ(context::getObjectInterface(&objectB, call(), &iid, &refused),
            static_cast<int32_t>(0x80004002));
  EXPECT_EQ(refused, &objectB);
  // The refused request is recorded as well, after the one that succeeded.
  ASSERT_EQ(ctx_.interfaceRequests().size(), 2u);
  EXPECT_EQ(ctx_.interfaceRequests()[0].object, &objectA);
  EXPECT_EQ(ctx_.interfaceRequests()[1].object, &objectB);
  EXPECT_TRUE(sameGuid(ctx_.interfaceRequests()[1].iid, iid));
}

TEST_F(HostContextTest, RaiseStatusRecordsTheCodeAndGivesItBack) {
  EXPECT_EQ(context::raiseStatus(call(), MethodResult{0x70}), 0x70);
  // Raising also leaves the code in the call's status, and the caller gets the same code back to
  // return.
  EXPECT_EQ(raiseCode(call(), MethodResult{-5}), -5);
  EXPECT_EQ(call()->status, -5);
  // Success is passed through without being raised, so it adds nothing to the recorded codes.
  EXPECT_EQ(raiseCode(call(), kResultOk), 0);
  EXPECT_EQ(ctx_.raisedCodes(), (std::vector<int32_t>{0x70, -5}));
}

TEST_F(HostContextTest, ErrorTextComesFromTheCallsStorage) {
  // The 9 is the length of "read only" without its terminator.
  EXPECT_EQ(reportErrorText(call(), "read only", 9, errorKindRecord(kErrorReadOnly)),
            kResultErrorText);
  EXPECT_EQ(ctx_.errorText(), "read only");
  EXPECT_EQ(call()->errorKind, errorKindRecord(kErrorReadOnly));
  // The error text is one block of the host's storage. Clearing the error releases it and resets
  // the kind, and without that the block would stay live.
  EXPECT_EQ(host_.liveBlocks(), 1);
  ctx_.clearError();
  EXPECT_EQ(ctx_.errorText(), "");
  EXPECT_EQ(call()->errorKind, nullptr);
  EXPECT_EQ(host_.liveBlocks(), 0);
}

TEST_F(HostContextTest, ObjectServicesRecordWhatTheyAreGiven) {
  // An address to be recorded and compared; it does not point at a real reference.
  auto* reference = reinterpret_cast<ComponentReference*>(&host_);
  EXPECT_EQ(context::adjustObjectCount(call(), 1), 0);
  EXPECT_EQ(context::adjustObjectCount(call(), -1), 0);
  EXPECT_EQ(ctx_.objectCountAdjustments(), (std::vector<int32_t>{1, -1}));
  EXPECT_EQ(context::destroyComponentReference(call(), reference), 0);
  EXPECT_EQ(ctx_.destroyedReferences(), std::vector<ComponentReference*>{reference});
  EXPECT_EQ(context::beginComponentDelete(reference, call()), 0);
  // The set result applies to later calls; the call above still answered 0.
  ctx_.setBeginDeleteResult(3);
  EXPECT_EQ(context::beginComponentDelete(reference, call()), 3);
  EXPECT_EQ(context::releaseValue(call(), 1, nullptr), 0);
  CustomHandle handle{};
  EXPECT_EQ(context::destroyInterfaceLink(call(), &handle), 0);
  ctx_.setDestroyInterfaceLinkResult(6);
  EXPECT_EQ(context::destroyInterfaceLink(call(), &handle), 6);
  // Both calls are recorded, the one that answered 6 included, so this list shows what was asked
  // for and not what succeeded.
  EXPECT_EQ(ctx_.destroyedInterfaceLinks(), (std::vector<CustomHandle*>{&handle, &handle}));
  ComponentReference* made = nullptr;
  Component component{};
  // A failing creation must leave the output pointer null.
  host_.references().setCreateResult(kHostServiceMisuse);
  EXPECT_EQ(context::createComponentReference(&component, call(), &made), kHostServiceMisuse);
  EXPECT_EQ(made, nullptr);
}

TEST_F(HostContextTest, InterfaceLevelIsReadThroughTheMemberDescriptor) {
  // Without a member descriptor the level is -1, which keeps "no level" apart from level 0, tested
  // below.
  EXPECT_EQ(interfaceLevel(call()), -1);
  ctx_.setInterfaceLevel(2);
  ASSERT_NE(call()->interfaceMember, nullptr);
  EXPECT_EQ(interfaceLevel(call()), 2);
  ctx_.setInterfaceLevel(0);
  EXPECT_EQ(interfaceLevel(call()), 0);
  // An empty level takes the descriptor away again, so the answer returns to -1.
  ctx_.setInterfaceLevel(std::nullopt);
  EXPECT_EQ(call()->interfaceMember, nullptr);
  EXPECT_EQ(interfaceLevel(call()), -1);
}

// Test helpers -------------------------------------------------------------------------

TEST_F(HostContextTest, HelpersBuildCountedArraysInTheContextsLayout) {
  ctx_.setColumnMajor(true);
  // The helpers take their values row by row whatever the layout, and place them by the matrix's
  // own layout. Here "b" is (0, 1) and lies at 1 * 2 + 0 = 2.
  ContextArray* m = ctx_.textMatrix(2, 2, {"a", "b", std::nullopt, "d"});
  EXPECT_STREQ(elements<char*>(m)[elementIndex(m, 0, 1)], "b");
  EXPECT_EQ(elements<char*>(m)[1], nullptr) << "(1,0) is absent";
  EXPECT_STREQ(elements<char*>(m)[2], "b") << "column-major: (0,1) is at 2";
  ContextArray* d = ctx_.doubleMatrix(2, 3, {1, 2, 3, 4, 5, 6});
  // The fourth value opens the second row. By columns it lies at index 1, right after the first
  // value.
  EXPECT_EQ(elements<double>(d)[elementIndex(d, 1, 0)], 4);
  EXPECT_EQ(elements<double>(d)[1], 4);
  ContextArray* b = ctx_.byteMatrix(1, 2, {7, 8});
  EXPECT_EQ(elements<uint8_t>(b)[1], 8);
  ContextArray* s = ctx_.shorts({-1, 2});
  EXPECT_EQ(HostContext::kindOf(s), ElementKind::kShort);
  EXPECT_EQ(elements<int16_t>(s)[0], -1);
  // The empty array is a block too and counts among the five below.
  ContextArray* bytes = ctx_.bytes({});
  EXPECT_EQ(bytes->firstExtent, 0);
  ContextArray* doubles = ctx_.doubles({0.5});
  EXPECT_EQ(elements<double>(doubles)[0], 0.5);
  EXPECT_EQ(host_.liveBlocks(), 4 + 5) << "text matrix and three texts, five arrays";
  for (ContextArray* array : {m, d, b, s, bytes, doubles}) release(array);
}

// A two-step operation built from the services, swept the way module methods are.
TEST_F(HostContextTest, AllocationSweepReachesEveryAllocationOfAnOperation) {
  ContextArray* result = nullptr;
  int32_t rc = 0;
  test::AllocationSweep sweep;
  sweep.act = [&] {
    // The operation is run several times, so what an earlier run left here must not be taken for
    // this run's result.
    result = nullptr;
    ContextArray* array = nullptr;
    rc = raw(allocateArray(call(), ElementKind::kText, 2, &array));
    for (int i = 0; rc == 0 && i < 2; ++i) {
      // The text goes straight into the array's slot. If its allocation fails the slot stays null,
      // so the array can be freed at any point of the loop.
      rc = raw(context::allocateText(call(), 1, &elements<char*>(array)[i]));
    }
    if (rc != 0 && array != nullptr) {
      // Freeing the array also releases the texts already stored in it. If the second text fails,
      // two blocks go back: the array and the first text.
      freeArray(call(), ElementKind::kText, array);
      return;
    }
    result = array;
  };
  std::vector<int64_t> failed;
  sweep.check = [&](const test::AllocationAttempt& attempt) {
    failed.push_back(attempt.failedAllocation);
    EXPECT_EQ(rc, kResultNoStorage);
    EXPECT_EQ(result, nullptr);
    EXPECT_EQ(host_.liveBlocks(), attempt.liveBlocksBefore);
  };
  // Releases what the successful run built; after a failed run there is nothing to release.
  sweep.dispose = [&] {
    if (result != nullptr) release(result);
    result = nullptr;
  };
  // One allocation for the array and one for each of the two texts. The runs fail at the first,
  // second and third, and the fourth run succeeds.
  EXPECT_EQ(test::runAllocationSweep(host_, sweep), 3);
  EXPECT_EQ(failed, (std::vector<int64_t>{1, 2, 3}));
}

}  // namespace
}  // namespace qor::host
