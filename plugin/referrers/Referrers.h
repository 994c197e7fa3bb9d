#ifndef TARNWELL_PLUGIN_REFERRERS_REFERRERS_H_
#define TARNWELL_PLUGIN_REFERRERS_REFERRERS_H_

#include <cstddef>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "host/Plugin.h"
#include "host/RowSource.h"
#include "host/String.h"
#include "plugin/PluginTemplate.h"
#include "plugin/referrers/ReferrerKey.h"
#include "plugin/referrers/ReferrerTally.h"

class AccessFormatPlugin;
class Serialize;
struct ReferrerRows;

// One name of the site: its host in lower case, a leading "www." left out
// (www.example.com and example.com are one site), and its port, 0 for its
// scheme's own (80, 443): a page on another port is another site's.
struct SiteName {
  std::string host;
  long port = 0;
};

// The page plug-in of where broken links come from. It counts every
// access record with a 4xx status under its key (ReferrerKey.h): the
// status, the URL and the referrer with its kind (kSameSite for a page of
// the site itself: the record's virtual host, or one of the names of the
// "Site" setting, blank-separated URLs, on the site's port (SiteName);
// kElsewhere; kNone for no referrer). A URL or a referrer longer than
// kMostPart bytes is cut there and marked, so that a hostile log cannot
// make one key unbounded. Its report is one table: each broken URL, most
// hits first, with its top kShownReferrers referrers (the site's own
// first) and a line for the rest. Its tally is saved and restored, so that
// counts accumulate over runs; a state of kFirstStateVersion has its keys
// converted as it loads. Its tally is its own (ReferrerTally), saved in
// the form the other page plug-ins' tallies of String keys have.
//
// The host owns each instance and calls it from one thread at a time.
class Referrers : public PluginTemplate<PagePlugin, Referrers>, public RowSource {
 public:
  static const int kStateVersion = 2;
  static const int kFirstStateVersion = 1;  // keys without the URL's length
  static const int kMostPart = 2048;
  static const int kShownReferrers = 10;
  static const char kSameSite = referrer_key::kSameSite, kElsewhere = referrer_key::kElsewhere,
                    kNone = referrer_key::kNone;

  Referrers();
  ~Referrers() override;

  // Reads the "Site" setting's host.
  void LoadSettings(ParamTable* params) override;
  // Reads either version; saves today's.
  void LoadState(Serialize& stream) override;
  void SaveState(Serialize& stream) override;
  void ResetState() override;
  ReportTotals Totals() override { return counts.Totals(); }
  void ProcessAccess(AccessFormatPlugin& record) override;
  void GetFullName(ParamTable& params, String& fullName, int number) override;
  // Its table, and its rows as data (RowSource), from the same walk of the
  // groups: each row of a URL carries the URL, the second and later ones
  // `continued`. The groups are made once for both (the host lists a
  // table's rows before it writes it), and dropped once the table is
  // written or the tally changes.
  void OutputHTML(std::ostream& os, ParamTable& params) override;
  void ListRows(std::vector<ReportRow>& rows, std::size_t most) override;

  // Key to number of hits.
  ReferrerTally counts;

 private:
  // Reads a tally of the first version, converting its keys.
  void LoadFirstVersion(Serialize& stream);

  // Whether the referrer whose host lies at [start, end) of its `length`
  // bytes is on one of the site's names.
  bool OnSite(const char* referrer, int start, int end, int length) const;

  // The tally's rows in their order, made by Grouped when first asked for;
  // null once the tally changes.
  std::shared_ptr<const ReferrerRows> Grouped();
  std::shared_ptr<const ReferrerRows> grouped_;

  std::vector<SiteName> sites_;  // from the "Site" setting; none without it
};

// The name of the site an http or https URL is on, as a referrer is
// matched against it ("http://WWW.Example.com:8080/x" gives "example.com"
// and 8080); false for any other text.
bool SiteNameOf(const char* url, int length, SiteName& name);

#endif  // TARNWELL_PLUGIN_REFERRERS_REFERRERS_H_
