/*
 * Tallies 4xx requests by status, URL and referrer, and carries the tally from run to run.
 * LoadSettings takes the site's own host from the "Site" parameter; ProcessAccess compares each
 * referrer's host with it and with the record's virtual host to choose the kind byte in the key.
 * Loading a state clears the tally first, so a stream of another version leaves it empty.
 */
#include "plugin/referrers/Referrers.h"

#include <algorithm>
#include <climits>

#include "host/AccessFormatPlugin.h"
#include "plugin/VersionedState.h"

namespace {

// `chars` as a key's part: cut at kMostPart bytes and marked.
void AppendPart(String& key, const char* chars, int length) {
  if (length <= Referrers::kMostPart) {
    key.append(chars, length);
    return;
  }
  // The mark comes on top of the cut, so a part can take kMostPart + 5 bytes, which ProcessAccess
  // allows for.
  key.append(chars, Referrers::kMostPart);
  key.append("[cut]", 5);
}

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Where the host of an http or https URL lies in it: false for any other
// text.
bool HostSpan(const char* url, int length, int& start, int& end) {
  if (length < 7 || Lower(url[0]) != 'h' || Lower(url[1]) != 't' || Lower(url[2]) != 't' || Lower(url[3]) != 'p') {
    return false;
  }
  int at = Lower(url[4]) == 's' ? 5 : 4;
  // "https:/" has seven bytes too: here 5 + 3 > 7 refuses it before url[7] is read.
  if (at + 3 > length || url[at] != ':' || url[at + 1] != '/' || url[at + 2] != '/') return false;
  start = at + 3;
  for (end = start; end < length && url[end] != '/' && url[end] != ':' && url[end] != '?' && url[end] != '#';) ++end;
  return end > start;
}

// Whether `a` (n bytes) and `b` (m bytes, up to a ':' that starts its
// port) are one host name, letter case aside.
bool SameHost(const char* a, int n, const char* b, int m) {
  // Only `b` can carry a port, since HostSpan has already ended `a` before its ':'.
  int bEnd = 0;
  while (bEnd < m && b[bEnd] != ':') ++bEnd;
  if (n != bEnd) return false;
  for (int i = 0; i < n; ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

}  // namespace

String HostOfUrl(const char* url, int length) {
  int start = 0, end = 0;
  String host;
  if (!HostSpan(url, length, start, end)) return host;
  host.reserve(end - start);
  for (int i = start; i < end; ++i) {
    const char c = Lower(url[i]);
    host.append(&c, 1);
  }
  return host;
}

Referrers::Referrers()
    : PluginTemplate<PagePlugin, Referrers>(String("TarnwellReferrers")), counts(&String::Hash, 17) {
  showOnPage = 1;
  ResetState();
}

Referrers::~Referrers() = default;

void Referrers::LoadSettings(ParamTable* params) {
  PagePlugin::LoadSettings(params);
  const CSString key("Site");
  if (params == nullptr) return;
  if (VTExp* site = (*params)[key]) {
    const String text = site->ToString();
    siteHost_ = HostOfUrl(text.chars(), text.length());
  }
}

void Referrers::ResetState() {
  counts.Clear();
  // ProcessAccess counts a new key up from this default.
  counts.SetDefault(0);
}

void Referrers::ProcessAccess(AccessFormatPlugin& record) {
  const int status = record.GetStatusCode();
  if (status < 400 || status > 499) return;
  const String& url = record.GetURL();
  const int n = record.ReferrerLength();
  // The key's room at once: its parts are appended without growing it.
  String key;
  // Status and TAB, URL, TAB and kind, referrer: "/a" without a referrer needs 4 + 2 + 2 + 0 = 8
  // bytes.
  key.reserve(3 + 1 + std::min(url.length(), kMostPart + 5) + 2 + std::min(n, kMostPart + 5));
  const char digits[4] = {static_cast<char>('0' + status / 100), static_cast<char>('0' + status / 10 % 10),
                          static_cast<char>('0' + status % 10), '\t'};
  key.append(digits, 4);
  AppendPart(key, url.chars(), url.length());
  key.append("\t", 1);
  char kind = kNone;
  if (n > 0) {
    const char* referrer = record.ReferrerChars();
    int start = 0, end = 0;
    const bool own = HostSpan(referrer, n, start, end) &&
                     ((!siteHost_.empty() && SameHost(referrer + start, end - start, siteHost_.chars(), siteHost_.length())) ||
                      SameHost(referrer + start, end - start, record.VhostChars(), record.VhostLength()));
    kind = own ? kSameSite : kElsewhere;
  }
  // Written even without a referrer, because the report's ParseKey rejects a key that has nothing
  // after its second TAB.
  key.append(&kind, 1);
  if (n > 0) AppendPart(key, record.ReferrerChars(), n);
  int& hits = counts[key];
  // A full count stays at INT_MAX, as signed overflow is undefined.
  if (hits < INT_MAX) ++hits;
}

void Referrers::SaveState(Serialize& stream) { SaveVersionedState(stream, kStateVersion, counts); }

void Referrers::LoadState(Serialize& stream) {
  ResetState();
  LoadVersionedState(stream, kStateVersion, counts, name);
}

// Parameters play no part in this name; the filter text is the instance's own.
void Referrers::GetFullName(ParamTable& params, String& fullName, int number) {
  (void)params;
  String result = String::IntToStr(number);
  result.cat(name, -1);
  result.cat(filter.ToParamStr(), -1);
  fullName.cpy(result);
}
