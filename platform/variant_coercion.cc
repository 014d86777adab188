// VariantChangeType for the conversions a dispatcher makes between integers,
// doubles, dates, booleans and strings. Numbers in text are read and written
// the invariant way ('.' as decimal point, no thousands separators), which is
// what Windows does for English locales; dates are not formatted or parsed.
#include <locale.h>
#include <stdlib.h>

#include <cerrno>
#include <charconv>
#include <cmath>

#include "platform/variant_types.h"

namespace {

// Dates run from 1 January 100 to 31 December 9999 (days since 30 December 1899).
constexpr double kFirstDay = -657434.0;
constexpr double kLastDay = 2958465.0;

// The source value, read through VT_BYREF; a string is borrowed.
struct Source {
  VARTYPE type;  // VT_EMPTY, VT_I2, VT_I4, VT_R8, VT_DATE, VT_BOOL or VT_BSTR
  double number;
  BSTR text;
};

bool isConvertible(VARTYPE type) {
  switch (type) {
    case VT_I2:
    case VT_I4:
    case VT_R8:
    case VT_DATE:
    case VT_BOOL:
    case VT_BSTR:
      return true;
    default:
      return false;
  }
}

HRESULT readSource(const VARIANT* variant, Source* source) {
  VARTYPE type = variant->vt & ~VT_BYREF;
  bool byReference = (variant->vt & VT_BYREF) != 0;
  if (!(isConvertible(type) || (type == VT_EMPTY && !byReference))) return DISP_E_TYPEMISMATCH;
  if (byReference && variant->byref == nullptr) return E_INVALIDARG;
  source->type = type;
  source->number = 0;
  source->text = nullptr;
  switch (type) {
    case VT_I2:
      source->number = byReference ? *variant->piVal : variant->iVal;
      break;
    case VT_I4:
      source->number = byReference ? *variant->plVal : variant->lVal;
      break;
    case VT_R8:
      source->number = byReference ? *variant->pdblVal : variant->dblVal;
      break;
    case VT_DATE:
      source->number = byReference ? *variant->pdate : variant->date;
      break;
    case VT_BOOL:
      source->number = byReference ? *variant->pboolVal : variant->boolVal;
      break;
    case VT_BSTR:
      source->text = byReference ? *variant->pbstrVal : variant->bstrVal;
      break;
    default:
      break;
  }
  return S_OK;
}

bool isBlank(OLECHAR c) { return c == u' ' || c == u'\t'; }

// The text without surrounding blanks, as NUL-terminated ASCII; false when it has
// other characters or does not fit.
bool trimmedAscii(BSTR text, char* buffer, size_t capacity, size_t* length) {
  size_t begin = 0;
  size_t end = SysStringLen(text);
  while (begin < end && isBlank(text[begin])) ++begin;
  while (end > begin && isBlank(text[end - 1])) --end;
  if (end - begin >= capacity) return false;
  for (size_t i = begin; i < end; ++i) {
    if (text[i] == 0 || text[i] > 0x7F) return false;
    buffer[i - begin] = static_cast<char>(text[i]);
  }
  *length = end - begin;
  buffer[*length] = 0;
  return true;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Reads [sign] digits [. digits] [E [sign] digits] surrounded by blanks.
HRESULT parseNumber(BSTR text, double* value) {
  char buffer[512];
  size_t length;
  if (text == nullptr || !trimmedAscii(text, buffer, sizeof buffer, &length)) {
    return DISP_E_TYPEMISMATCH;
  }
  size_t at = 0;
  bool negative = false;
  if (at < length && (buffer[at] == '+' || buffer[at] == '-')) negative = buffer[at++] == '-';
  size_t numberStart = at;
  size_t digits = 0;
  while (at < length && isDigit(buffer[at])) ++at, ++digits;
  if (at < length && buffer[at] == '.') {
    ++at;
    while (at < length && isDigit(buffer[at])) ++at, ++digits;
  }
  if (digits == 0) return DISP_E_TYPEMISMATCH;
  if (at < length && (buffer[at] == 'E' || buffer[at] == 'e')) {
    ++at;
    if (at < length && (buffer[at] == '+' || buffer[at] == '-')) ++at;
    size_t exponentDigits = 0;
    while (at < length && isDigit(buffer[at])) ++at, ++exponentDigits;
    if (exponentDigits == 0) return DISP_E_TYPEMISMATCH;
  }
  if (at != length) return DISP_E_TYPEMISMATCH;
  // Read in the "C" locale whatever the process has set: '.' is the decimal point.
  static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t{});
  if (cLocale == locale_t{}) return E_OUTOFMEMORY;
  errno = 0;
  double magnitude = strtod_l(buffer + numberStart, nullptr, cLocale);
  // Out of range: too large overflows, too small reads as the nearest (tiny or zero) value.
  if (errno == ERANGE && std::fabs(magnitude) > 1) return DISP_E_OVERFLOW;
  *value = negative ? -magnitude : magnitude;
  return S_OK;
}

bool equalsIgnoringCase(const char* text, size_t length, const char* word) {
  size_t i = 0;
  for (; i < length && word[i] != 0; ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != word[i]) return false;
  }
  return i == length && word[i] == 0;
}

// The source as a number; text is read as a number (and, for booleans, as True or False).
HRESULT numberOf(const Source& source, bool acceptWords, double* value) {
  if (source.type != VT_BSTR) {
    *value = source.number;
    return S_OK;
  }
  if (acceptWords && source.text != nullptr) {
    char buffer[8];
    size_t length;
    if (trimmedAscii(source.text, buffer, sizeof buffer, &length)) {
      if (equalsIgnoringCase(buffer, length, "true")) {
        *value = VARIANT_TRUE;
        return S_OK;
      }
      if (equalsIgnoringCase(buffer, length, "false")) {
        *value = VARIANT_FALSE;
        return S_OK;
      }
    }
  }
  return parseNumber(source.text, value);
}

// Nearest integer, halves to the even neighbour.
double roundHalfEven(double value) {
  double floor = std::floor(value);
  double fraction = value - floor;
  if (fraction > 0.5) return floor + 1;
  if (fraction < 0.5) return floor;
  return std::fmod(floor, 2.0) == 0 ? floor : floor + 1;
}

HRESULT toInteger(double value, double lowest, double highest, double* result) {
  if (std::isnan(value)) return DISP_E_OVERFLOW;
  double rounded = roundHalfEven(value);
  if (rounded < lowest || rounded > highest) return DISP_E_OVERFLOW;
  *result = rounded;
  return S_OK;
}

BSTR stringOf(const char* ascii, size_t length) {
  BSTR text = SysAllocStringLen(nullptr, static_cast<UINT>(length));
  if (text == nullptr) return nullptr;
  for (size_t i = 0; i < length; ++i) text[i] = static_cast<OLECHAR>(ascii[i]);
  return text;
}

// Decimal text: integers exactly, doubles with up to 15 significant digits
// ("1.5", "1E+20", "1E-05").
HRESULT textOf(const Source& source, USHORT flags, BSTR* result) {
  char buffer[64];
  char* end = buffer;
  switch (source.type) {
    case VT_EMPTY:
      break;
    case VT_BOOL:
      if (flags & (VARIANT_ALPHABOOL | VARIANT_LOCALBOOL)) {
        const char* word = source.number != 0 ? "True" : "False";
        while (*word != 0) *end++ = *word++;
        break;
      }
      [[fallthrough]];
    case VT_I2:
    case VT_I4:
      end = std::to_chars(buffer, buffer + sizeof buffer, static_cast<LONG>(source.number)).ptr;
      break;
    case VT_R8: {
      double value = source.number == 0 ? 0.0 : source.number;  // no "-0"
      end = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 15).ptr;
      for (char* c = buffer; c != end; ++c) {
        if (*c == 'e') *c = 'E';
      }
      break;
    }
    default:
      return DISP_E_TYPEMISMATCH;
  }
  *result = stringOf(buffer, static_cast<size_t>(end - buffer));
  return *result != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT convert(const Source& source, USHORT flags, VARTYPE target, VARIANT* result) {
  double value = 0;
  HRESULT hr = S_OK;
  switch (target) {
    case VT_I2:
      if (SUCCEEDED(hr = numberOf(source, false, &value))) hr = toInteger(value, -32768.0, 32767.0, &value);
      if (SUCCEEDED(hr)) result->iVal = static_cast<SHORT>(value);
      break;
    case VT_I4:
      if (SUCCEEDED(hr = numberOf(source, false, &value))) {
        hr = toInteger(value, -2147483648.0, 2147483647.0, &value);
      }
      if (SUCCEEDED(hr)) result->lVal = static_cast<LONG>(value);
      break;
    case VT_R8:
      if (SUCCEEDED(hr = numberOf(source, false, &value))) result->dblVal = value;
      break;
    case VT_DATE:
      if (source.type == VT_BSTR) return DISP_E_TYPEMISMATCH;
      value = source.number;
      if (!(value > kFirstDay - 1 && value < kLastDay + 1)) return DISP_E_OVERFLOW;
      result->date = value;
      break;
    case VT_BOOL:
      if (SUCCEEDED(hr = numberOf(source, true, &value))) {
        result->boolVal = value != 0 ? VARIANT_TRUE : VARIANT_FALSE;
      }
      break;
    case VT_BSTR:
      if (source.type == VT_BSTR) {
        BSTR text = source.text;
        result->bstrVal = text == nullptr ? nullptr
                                          : SysAllocStringByteLen(reinterpret_cast<LPCSTR>(text),
                                                                  SysStringByteLen(text));
        if (text != nullptr && result->bstrVal == nullptr) hr = E_OUTOFMEMORY;
      } else {
        hr = textOf(source, flags, &result->bstrVal);
      }
      break;
    default:
      return DISP_E_TYPEMISMATCH;
  }
  if (SUCCEEDED(hr)) result->vt = target;
  return hr;
}

}  // namespace

HRESULT WINAPI VariantChangeType(VARIANTARG* pvargDest, const VARIANTARG* pvarSrc, USHORT wFlags,
                                 VARTYPE vt) {
  using qor::platform::isVariantType;
  if (pvargDest == nullptr || pvarSrc == nullptr) return E_INVALIDARG;
  if (!isVariantType(pvarSrc->vt) || !isVariantType(vt)) return DISP_E_BADVARTYPE;
  VARIANT result;
  VariantInit(&result);
  HRESULT hr;
  if (pvarSrc->vt == vt) {
    hr = VariantCopy(&result, pvarSrc);
  } else {
    Source source;
    hr = readSource(pvarSrc, &source);
    if (SUCCEEDED(hr)) hr = convert(source, wFlags, vt, &result);
  }
  if (FAILED(hr)) return hr;
  // The source has been read completely, so clearing an in-place destination is safe.
  hr = VariantClear(pvargDest);
  if (FAILED(hr)) {
    VariantClear(&result);
    return hr;
  }
  *pvargDest = result;
  return S_OK;
}
