#ifndef TARNWELL_PLUGIN_REFERRERS_REFERRERS_H_
#define TARNWELL_PLUGIN_REFERRERS_REFERRERS_H_

#include <ostream>

#include "containers/Table.h"
#include "host/Plugin.h"
#include "host/String.h"
#include "plugin/PluginTemplate.h"
#include "plugin/referrers/ReferrerKey.h"

class AccessFormatPlugin;
class Serialize;

// The page plug-in of where broken links come from. It counts every
// access record with a 4xx status under its key (ReferrerKey.h): the
// status, the URL and the referrer with its kind (kSameSite for a page of
// the site itself: the record's virtual host or the "Site" setting's host;
// kElsewhere; kNone for no referrer). A URL or a referrer longer than
// kMostPart bytes is cut there and marked, so that a hostile log cannot
// make one key unbounded. Its report is one table: each broken URL, most
// hits first, with its top kShownReferrers referrers (the site's own
// first) and a line for the rest. Its tally is saved and restored, so that
// counts accumulate over runs; a state of kFirstStateVersion has its keys
// converted as it loads.
//
// The host owns each instance and calls it from one thread at a time.
class Referrers : public PluginTemplate<PagePlugin, Referrers> {
 public:
  static const int kStateVersion = 2;
  static const int kFirstStateVersion = 1;  // keys without the URL's length
  static const int kMostPart = 2048;
  static const int kShownReferrers = 10;
  static const char kSameSite = referrer_key::kSameSite, kElsewhere = referrer_key::kElsewhere,
                    kNone = referrer_key::kNone;

  Referrers();
  ~Referrers() override;

  void LoadSettings(ParamTable* params) override;
  void LoadState(Serialize& stream) override;
  void SaveState(Serialize& stream) override;
  void ResetState() override;
  void ProcessAccess(AccessFormatPlugin& record) override;
  void OutputHTML(std::ostream& os, ParamTable& params) override;
  void GetFullName(ParamTable& params, String& fullName, int number) override;

  // Key to number of hits.
  Table<String, int> counts;

 private:
  // Reads a tally of the first version, converting its keys.
  void LoadFirstVersion(Serialize& stream);

  String siteHost_;  // lower case; empty without a "Site" setting
};

// The host of an http or https URL ("http://Example.com:8080/x" gives
// "example.com"), in lower case; empty for any other text.
String HostOfUrl(const char* url, int length);

#endif  // TARNWELL_PLUGIN_REFERRERS_REFERRERS_H_
