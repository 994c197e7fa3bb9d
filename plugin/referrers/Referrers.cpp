#include "plugin/referrers/Referrers.h"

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
  key.append(chars, Referrers::kMostPart);
  key.append("[cut]", 5);
}

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The host of a virtual-host field, without its port, in lower case.
String HostOfVhost(const char* chars, int length) {
  String host;
  for (int i = 0; i < length && chars[i] != ':'; ++i) {
    const char c = Lower(chars[i]);
    host.append(&c, 1);
  }
  return host;
}

}  // namespace

String HostOfUrl(const char* url, int length) {
  int at = 0;
  if (length >= 7 && Lower(url[0]) == 'h' && Lower(url[1]) == 't' && Lower(url[2]) == 't' && Lower(url[3]) == 'p') {
    at = Lower(url[4]) == 's' ? 5 : 4;
  } else {
    return String();
  }
  if (at + 3 > length || url[at] != ':' || url[at + 1] != '/' || url[at + 2] != '/') return String();
  at += 3;
  String host;
  for (; at < length && url[at] != '/' && url[at] != ':' && url[at] != '?' && url[at] != '#'; ++at) {
    const char c = Lower(url[at]);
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
  counts.SetDefault(0);
}

void Referrers::ProcessAccess(AccessFormatPlugin& record) {
  const int status = record.GetStatusCode();
  if (status < 400 || status > 499) return;
  String key = String::IntToStr(status);
  key.append("\t", 1);
  const String& url = record.GetURL();
  AppendPart(key, url.chars(), url.length());
  key.append("\t", 1);
  const int n = record.ReferrerLength();
  char kind = kNone;
  if (n > 0) {
    const String host = HostOfUrl(record.ReferrerChars(), n);
    const bool own = !host.empty() && ((!siteHost_.empty() && host == siteHost_) ||
                                       host == HostOfVhost(record.VhostChars(), record.VhostLength()));
    kind = own ? kSameSite : kElsewhere;
  }
  key.append(&kind, 1);
  if (n > 0) AppendPart(key, record.ReferrerChars(), n);
  int& hits = counts[key];
  if (hits < INT_MAX) ++hits;
}

void Referrers::SaveState(Serialize& stream) { SaveVersionedState(stream, kStateVersion, counts); }

void Referrers::LoadState(Serialize& stream) {
  ResetState();
  LoadVersionedState(stream, kStateVersion, counts, name);
}

void Referrers::GetFullName(ParamTable& params, String& fullName, int number) {
  (void)params;
  String result = String::IntToStr(number);
  result.cat(name, -1);
  result.cat(filter.ToParamStr(), -1);
  fullName.cpy(result);
}
