// Feeds arbitrary bytes as an error key to the report's row building. The
// row is the escaped key, or the escaped status, the separator and one link
// whose target carries no scheme but http or https: outside the markup the
// row itself writes, no byte can open a tag, close an attribute or start
// an entity that the key did not spell as text.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/Html.h"
#include "host/String.h"
#include "plugin/Tarnwell.h"

namespace {

bool HasMarkup(const std::string& text) { return text.find_first_of("<>\"'") != std::string::npos; }

std::string Escaped(const std::string& text) {
  const String e = EscapeHtml(String(text.data(), static_cast<int>(text.size())));
  return std::string(e.chars(), static_cast<std::size_t>(e.length()));
}

void Check(bool ok) {
  if (!ok) std::abort();
}

std::string Unescaped(const std::string& text) {
  static const char* const kRefs[][2] = {
      {"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"}};
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    bool replaced = false;
    for (const auto& ref : kRefs) {
      const std::size_t n = std::strlen(ref[0]);
      if (text.compare(i, n, ref[0]) == 0) {
        out += ref[1];
        i += n;
        replaced = true;
        break;
      }
    }
    if (!replaced) out += text[i++];
  }
  return out;
}

// The scheme of a link target as a browser finds it: leading blanks and
// control characters dropped, tabs and line breaks anywhere ignored, then
// letters followed by letters, digits, "+", "-" or "." up to a colon.
std::string SchemeOf(const std::string& target) {
  std::size_t i = 0;
  while (i < target.size() && static_cast<unsigned char>(target[i]) <= ' ') ++i;
  std::string scheme;
  for (; i < target.size(); ++i) {
    const char c = target[i];
    if (c == '\t' || c == '\n' || c == '\r') continue;
    if (c == ':') return scheme;
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!letter && (scheme.empty() || !((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'))) return "";
    scheme += static_cast<char>(c | 0x20);
  }
  return "";
}

// Whether the target, read as SchemeOf reads it, starts with two slashes
// or backslashes in any mix.
bool StartsWithTwoSlashes(const std::string& target) {
  std::size_t i = 0;
  while (i < target.size() && static_cast<unsigned char>(target[i]) <= ' ') ++i;
  int slashes = 0;
  for (; i < target.size() && slashes < 2; ++i) {
    const char c = target[i];
    if (c == '\t' || c == '\n' || c == '\r') continue;
    if (c != '/' && c != '\\') return false;
    ++slashes;
  }
  return slashes == 2;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 1 << 16) return 0;
  const std::string key(reinterpret_cast<const char*>(data), size);
  const String row = ErrorRowText(String(key.data(), static_cast<int>(key.size())));
  const std::string text(row.chars(), static_cast<std::size_t>(row.length()));
  const std::size_t tab = key.find('\t');
  if (tab == std::string::npos) {
    Check(text == Escaped(key));
    Check(!HasMarkup(text));
    return 0;
  }
  const std::string status = key.substr(0, tab), url = key.substr(tab + 1);
  const String asString(url.data(), static_cast<int>(url.size()));
  const bool relative = HasUnsafeScheme(asString) || LeadsToAnotherHost(asString);
  const std::string expected =
      Escaped(status) + " -  <a href='" + (relative ? "./" : "") + Escaped(url) + "'>" + Escaped(url) + "</a>";
  Check(text == expected);
  Check(!HasMarkup(Escaped(url)) && !HasMarkup(Escaped(status)));
  Check(Unescaped(Escaped(url)) == url);  // the reader sees the URL as logged
  // The target the browser follows runs nothing.
  const std::string target = (relative ? "./" : "") + url;
  const std::string scheme = SchemeOf(target);
  Check(scheme.empty() || scheme == "http" || scheme == "https");
  // Without a scheme it stays on the site: no "//" or "\\\\" in front.
  if (scheme.empty()) Check(!StartsWithTwoSlashes(target));
  return 0;
}
