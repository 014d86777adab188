/*
 * Converts between plain C++ values and automation strings and arrays. The vector and matrix
 * makers create a SAFEARRAY, then fill it element by element through two shared helpers, one for
 * numbers and one for texts; the caller owns the result. ClientArray reads the other way, looking
 * up an element's address before its typed reads copy the value. Texts cross as Latin-1, one byte
 * for one UTF-16 character.
 */
#include "harness/client_values.h"

#include <cinttypes>
#include <cstdio>

namespace qor::harness {

namespace {


SAFEARRAY* vectorOf(VARTYPE type, size_t count) {
  return SafeArrayCreateVector(type, 0, static_cast<ULONG>(count));
}

SAFEARRAY* matrixOf(VARTYPE type, LONG rows, LONG columns) {
  SAFEARRAYBOUND bounds[2] = {{static_cast<ULONG>(rows), 0}, {static_cast<ULONG>(columns), 0}};
  return SafeArrayCreate(type, 2, bounds);
}

// Puts values[i] at the i-th element, row by row for a matrix.
template <typename T>
SAFEARRAY* filled(SAFEARRAY* array, LONG columns, const std::vector<T>& values) {
  for (LONG i = 0; i < static_cast<LONG>(values.size()); ++i) {
    // A columns value of 0 marks a vector, which uses the first index alone. With 3 columns, i = 4
    // gives row 1, column 1.
    LONG indices[2] = {columns ? i / columns : i, columns ? i % columns : 0};
    T value = values[i];
    SafeArrayPutElement(array, indices, &value);
  }
  return array;
}

// Texts are copied in; an absent one stays the none element the array was made with.
SAFEARRAY* filledTexts(SAFEARRAY* array, LONG columns,
                       const std::vector<std::optional<std::string>>& values) {
  for (LONG i = 0; i < static_cast<LONG>(values.size()); ++i) {
    if (!values[i]) continue;
    LONG indices[2] = {columns ? i / columns : i, columns ? i % columns : 0};
    // SafeArrayPutElement stores its own copy of a BSTR, so this one can be freed at the end of
    // the pass.
    ClientText text(*values[i]);
    SafeArrayPutElement(array, indices, text.get());
  }
  return array;
}

}  // namespace

BSTR widen(const std::string& text) {
  std::u16string characters;
  // Going through unsigned char keeps bytes from 0x80 up from being sign-extended: 0xE9 becomes
  // 0x00E9, not 0xFFE9.
  for (char c : text) characters += static_cast<char16_t>(static_cast<unsigned char>(c));
  return SysAllocStringLen(reinterpret_cast<const OLECHAR*>(characters.c_str()),
                           static_cast<UINT>(characters.size()));
}

ClientText::ClientText(const std::string& text) : text_(widen(text)) {}

std::string ClientText::narrow() const { return harness::narrow(text_); }

// Walks the stored length, so embedded zeros survive and a null BSTR, whose length is 0, gives an
// empty text.
std::string narrow(BSTR text) {
  std::string out;
  for (UINT i = 0; i < SysStringLen(text); ++i) out += static_cast<char>(text[i]);
  return out;
}

int32_t ClientArray::extent(UINT dimension) const {
  if (array_ == nullptr || dimension > SafeArrayGetDim(array_)) return 0;
  // These starting values make the result -1 - 0 + 1 = 0 if the bounds cannot be read, as for
  // dimension 0.
  LONG lower = 0, upper = -1;
  SafeArrayGetLBound(array_, dimension, &lower);
  SafeArrayGetUBound(array_, dimension, &upper);
  return upper - lower + 1;
}

const void* ClientArray::elementAt(LONG index, std::optional<LONG> column) const {
  if (array_ == nullptr) return nullptr;
  LONG indices[2] = {index, column.value_or(0)};
  void* element = nullptr;
  // An index out of range fails here, and at() turns the null into T{}.
  if (FAILED(SafeArrayPtrOfIndex(array_, indices, &element))) return nullptr;
  return element;
}

SAFEARRAY* byteVector(const std::vector<uint8_t>& values) {
  return filled(vectorOf(VT_UI1, values.size()), 0, values);
}

SAFEARRAY* shortVector(const std::vector<int16_t>& values) {
  return filled(vectorOf(VT_I2, values.size()), 0, values);
}

SAFEARRAY* textVector(const std::vector<std::optional<std::string>>& values) {
  return filledTexts(vectorOf(VT_BSTR, values.size()), 0, values);
}

SAFEARRAY* byteMatrix(LONG rows, LONG columns, const std::vector<uint8_t>& values) {
  return filled(matrixOf(VT_UI1, rows, columns), columns, values);
}

SAFEARRAY* doubleMatrix(LONG rows, LONG columns, const std::vector<double>& values) {
  return filled(matrixOf(VT_R8, rows, columns), columns, values);
}

SAFEARRAY* textMatrix(LONG rows, LONG columns,
                      const std::vector<std::optional<std::string>>& values) {
  return filledTexts(matrixOf(VT_BSTR, rows, columns), columns, values);
}

std::string takeErrorDescription() {
  IErrorInfo* info = nullptr;
  // GetErrorInfo hands over the object and clears the thread's slot, so a second call finds
  // nothing.
  if (GetErrorInfo(0, &info) != S_OK || info == nullptr) return "";
  BSTR description = nullptr;
  info->GetDescription(&description);
  std::string text = narrow(description);
  SysFreeString(description);
  info->Release();
  return text;
}


}  // namespace qor::harness
