#include "host/Html.h"

#include <climits>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

const char* Reference(char c) {
  switch (c) {
    case '&':
      return "&amp;";
    case '<':
      return "&lt;";
    case '>':
      return "&gt;";
    case '"':
      return "&quot;";
    case '\'':
      return "&#39;";
    default:
      return nullptr;
  }
}

bool IsAsciiAlpha(unsigned char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }

bool IsSchemeChar(unsigned char c) {
  return IsAsciiAlpha(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

bool IsTabOrNewline(unsigned char c) { return c == '\t' || c == '\n' || c == '\r'; }

// The escaped form of each byte that needs one; null for the others.
class References {
 public:
  References() : text_() {
    for (const char c : {'&', '<', '>', '"', '\''}) text_[static_cast<unsigned char>(c)] = Reference(c);
    for (int c = 0; c < 256; ++c) length_[c] = text_[c] ? static_cast<unsigned char>(std::strlen(text_[c])) : 1;
  }
  const char* Of(char c) const { return text_[static_cast<unsigned char>(c)]; }
  int LengthOf(char c) const { return length_[static_cast<unsigned char>(c)]; }

 private:
  const char* text_[256];
  unsigned char length_[256];
};

const References& ReferenceTable() {
  static const References table;
  return table;
}

// The index of the first byte at or after `from` that has a reference, or
// n. A report escapes every URL twice and most have nothing to escape, so
// the bytes are looked at sixteen at a time where the processor can.
int NextNeedingReference(const char* p, int from, int n) {
  int i = from;
#if defined(__SSE2__)
  const __m128i amp = _mm_set1_epi8('&');
  const __m128i lt = _mm_set1_epi8('<');
  const __m128i gt = _mm_set1_epi8('>');
  const __m128i quot = _mm_set1_epi8('"');
  const __m128i apos = _mm_set1_epi8('\'');
  for (; i + 16 <= n; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    const __m128i hit =
        _mm_or_si128(_mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, amp), _mm_cmpeq_epi8(v, lt)), _mm_cmpeq_epi8(v, gt)),
                     _mm_or_si128(_mm_cmpeq_epi8(v, quot), _mm_cmpeq_epi8(v, apos)));
    const int mask = _mm_movemask_epi8(hit);
    if (mask != 0) return i + __builtin_ctz(static_cast<unsigned>(mask));
  }
#endif
  while (i < n && Reference(p[i]) == nullptr) ++i;
  return i;
}

}  // namespace

int EscapedHtmlLength(const String& text) {
  const References& refs = ReferenceTable();
  const char* p = text.chars();
  const int n = text.length();
  long long length = n;
  for (int i = NextNeedingReference(p, 0, n); i < n; i = NextNeedingReference(p, i + 1, n)) {
    length += refs.LengthOf(p[i]) - 1;
  }
  return length > INT_MAX ? INT_MAX : static_cast<int>(length);
}

void AppendEscapedHtml(String& out, const String& text) {
  const References& refs = ReferenceTable();
  const char* p = text.chars();
  const int n = text.length();
  int plain = 0;  // start of the run of bytes not yet copied
  for (int i = NextNeedingReference(p, 0, n); i < n; i = NextNeedingReference(p, i + 1, n)) {
    out.append(p + plain, i - plain);
    out.append(refs.Of(p[i]), refs.LengthOf(p[i]));
    plain = i + 1;
  }
  out.append(p + plain, n - plain);
}

String EscapeHtml(const String& text) {
  String out;
  // One block for the whole escaped text; a length past INT_MAX is left
  // to append, which refuses it.
  const int wanted = EscapedHtmlLength(text);
  if (wanted < INT_MAX) out.reserve(wanted);
  AppendEscapedHtml(out, text);
  return out;
}

bool HasUnsafeScheme(const String& target) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(target.chars());
  const int n = target.length();
  int i = 0;
  while (i < n && p[i] <= 0x20) ++i;  // C0 controls and the blank
  char scheme[8];
  int length = 0;
  for (; i < n; ++i) {
    const unsigned char c = p[i];
    if (IsTabOrNewline(c)) continue;
    if (c == ':') break;
    const bool fits = length == 0 ? IsAsciiAlpha(c) : IsSchemeChar(c);
    if (!fits) return false;  // no scheme: a path, a query or a fragment
    if (length < static_cast<int>(sizeof scheme)) scheme[length] = static_cast<char>(c | 0x20);
    ++length;
  }
  if (i == n || length == 0) return false;
  const bool http = length == 4 && std::memcmp(scheme, "http", 4) == 0;
  const bool https = length == 5 && std::memcmp(scheme, "https", 5) == 0;
  return !http && !https;
}

bool LeadsToAnotherHost(const String& target) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(target.chars());
  const int n = target.length();
  int i = 0;
  while (i < n && p[i] <= 0x20) ++i;  // C0 controls and the blank
  int slashes = 0;
  for (; i < n && slashes < 2; ++i) {
    if (IsTabOrNewline(p[i])) continue;
    if (p[i] != '/' && p[i] != '\\') return false;
    ++slashes;
  }
  return slashes == 2;
}
