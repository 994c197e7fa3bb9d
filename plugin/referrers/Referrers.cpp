/*
 * Counts access records with a 4xx status by URL and referrer, and restores those counts from
 * saved states. Site names from the settings and the referrers of records go through the same host
 * and port helpers, so both are compared in one form. ProcessAccess decides the referrer's kind,
 * has the key made and adds a hit to `counts`. The report rows in `grouped_` are built from
 * `counts`, so they are dropped before it changes.
 */
#include "plugin/referrers/Referrers.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <string_view>

#include "host/AccessFormatPlugin.h"
#include "plugin/VersionedState.h"
#include "plugin/referrers/ReferrerKey.h"

namespace {

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Where the host of an http or https URL lies in it: false for any other
// text.
bool HostSpan(const char* url, int length, int& start, int& end) {
  if (length < 7 || Lower(url[0]) != 'h' || Lower(url[1]) != 't' || Lower(url[2]) != 't' || Lower(url[3]) != 'p') {
    return false;
  }
  int at = Lower(url[4]) == 's' ? 5 : 4;
  if (at + 3 > length || url[at] != ':' || url[at + 1] != '/' || url[at + 2] != '/') return false;
  start = at + 3;
  for (end = start; end < length && url[end] != '/' && url[end] != ':' && url[end] != '?' && url[end] != '#';) ++end;
  return end > start;
}

// The port of the URL whose host ends at `end`, as SiteName holds it: 0
// for none, for one that is not digits, and for its scheme's own.
long PortAt(const char* url, int length, int end) {
  if (end >= length || url[end] != ':') return 0;
  long port = 0;
  for (int i = end + 1; i < length && url[i] >= '0' && url[i] <= '9' && port < 100000; ++i)
    port = port * 10 + (url[i] - '0');
  return port == (Lower(url[4]) == 's' ? 443 : 80) ? 0 : port;
}

// Moves `start` past a leading "www." of the host at [start, end).
void SkipWww(const char* url, int& start, int end) {
  if (end - start > 4 && Lower(url[start]) == 'w' && Lower(url[start + 1]) == 'w' && Lower(url[start + 2]) == 'w' &&
      url[start + 3] == '.') {
    start += 4;
  }
}

// Whether `a` (n bytes) and `b` (m bytes, up to a ':' that starts its
// port) are one host name, letter case aside.
bool SameHost(const char* a, int n, const char* b, int m) {
  int bEnd = 0;
  while (bEnd < m && b[bEnd] != ':') ++bEnd;
  if (n != bEnd) return false;
  for (int i = 0; i < n; ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

}  // namespace

bool SiteNameOf(const char* url, int length, SiteName& name) {
  int start = 0, end = 0;
  if (!HostSpan(url, length, start, end)) return false;
  name.port = PortAt(url, length, end);
  SkipWww(url, start, end);
  name.host.clear();
  for (int i = start; i < end; ++i) name.host += Lower(url[i]);
  return true;
}

bool Referrers::OnSite(const char* referrer, int start, int end, int length) const {
  SkipWww(referrer, start, end);
  const long port = PortAt(referrer, length, end);
  for (const SiteName& site : sites_) {
    if (site.port == port &&
        SameHost(referrer + start, end - start, site.host.data(), static_cast<int>(site.host.size())))
      return true;
  }
  return false;
}

Referrers::Referrers() : PluginTemplate<PagePlugin, Referrers>(String("TarnwellReferrers")) {
  showOnPage = 1;
  ResetState();
}

Referrers::~Referrers() = default;

// Clear keeps the default hits, and a loaded tally may have changed them, so they are set back to
// 0 as well.
void Referrers::ResetState() {
  counts.Clear();
  counts.SetDefault(0);
  grouped_.reset();
}

void Referrers::SaveState(Serialize& stream) { SaveVersionedState(stream, kStateVersion, counts); }

void Referrers::LoadSettings(ParamTable* params) {
  PagePlugin::LoadSettings(params);
  const CSString key("Site");
  // Without parameters the names read earlier stay; with parameters but no "Site" the list ends up
  // empty.
  if (params == nullptr) return;
  sites_.clear();
  if (VTExp* site = (*params)[key]) {
    // The site's names, a blank between two (no URL of them holds one).
    const String text = site->ToString();
    const char* at = text.chars();
    const char* const end = at + text.length();
    while (at < end) {
      const char* blank = std::find(at, end, ' ');
      SiteName name;
      // A second blank in a row gives an empty piece, which SiteNameOf refuses, as it does any
      // piece that is not an http or https URL; such pieces are passed over.
      if (SiteNameOf(at, static_cast<int>(blank - at), name)) sites_.push_back(name);
      at = blank == end ? end : blank + 1;
    }
  }
}

void Referrers::ProcessAccess(AccessFormatPlugin& record) {
  const int status = record.GetStatusCode();
  if (status < 400 || status > 499) return;
  if (grouped_ != nullptr) grouped_.reset();
  const String& url = record.GetURL();
  const int n = record.ReferrerLength();
  const char* referrer = n > 0 ? record.ReferrerChars() : "";
  char kind = kNone;
  if (n > 0) {
    int start = 0, end = 0;
    const bool own = HostSpan(referrer, n, start, end) &&
                     (OnSite(referrer, start, end, n) ||
                      SameHost(referrer + start, end - start, record.VhostChars(), record.VhostLength()));
    kind = own ? kSameSite : kElsewhere;
  }
  // The range test above leaves three digits exactly: 404 gives '4', '0', '4'.
  const char digits[3] = {static_cast<char>('0' + status / 100), static_cast<char>('0' + status / 10 % 10),
                          static_cast<char>('0' + status % 10)};
  const String key = referrer_key::Make(std::string_view(digits, 3),
                                        std::string_view(url.chars(), static_cast<std::size_t>(url.length())), kind,
                                        std::string_view(referrer, static_cast<std::size_t>(n > 0 ? n : 0)), kMostPart);
  // The reference holds only until another key is added, so it is used at once.
  int& hits = counts.Hits(std::string_view(key.chars(), static_cast<std::size_t>(key.length())));
  if (hits < INT_MAX) ++hits;
}

void Referrers::LoadState(Serialize& stream) {
  // Comes before the version is read, so that a state of an unknown version leaves an empty tally,
  // not the earlier counts.
  ResetState();
  const std::int32_t version = ReadStateVersion(stream);
  if (version == kStateVersion) {
    stream >> counts;
  } else if (version == kFirstStateVersion) {
    LoadFirstVersion(stream);
  } else {
    SayStateDiscarded(name);
  }
}

void Referrers::LoadFirstVersion(Serialize& stream) {
  Table<String, int> old(&String::Hash, 17);
  stream >> old;
  for (TableIterator<String, int> it(old.hashTable); !it.AtEnd(); it.Advance()) {
    const String& key = it.Current().primary;
    const std::string_view text(key.chars(), static_cast<std::size_t>(key.length()));
    const String converted = referrer_key::KeyOfFirstVersion(text);
    // The tally copies the key's bytes, so neither `converted` nor the old table has to outlive
    // this loop. A new key starts from 0, the default that ResetState set before.
    int& hits = counts.Hits(std::string_view(converted.chars(), static_cast<std::size_t>(converted.length())));
    const int more = it.Current().secondary;
    // The test for `more` above 0 comes first because INT_MAX - more would itself overflow for a
    // negative count.
    hits = more > 0 && hits > INT_MAX - more ? INT_MAX : hits + more;
  }
}

void Referrers::GetFullName(ParamTable& params, String& fullName, int number) {
  (void)params;
  String result = String::IntToStr(number);
  result.cat(name, -1);
  result.cat(filter.ToParamStr(), -1);
  fullName.cpy(result);
}
