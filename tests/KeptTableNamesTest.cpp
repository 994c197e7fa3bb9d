// A state's tables read back from their names, and the selections of
// records those names end with.

#include <gtest/gtest.h>

#include <string>

#include "app/tally/KeptTables.h"

namespace {

// Each name is parsed, its fields are checked one by one, and the caption made from them must name
// the same table again. Brackets that miss the exact spelling of a status list or a selection,
// such as [status 4xx] or [since then], are not refused: they stay in the pattern.
TEST(KeptTableTest, ReadsEveryNameTheOptionsMake) {
  // Both bounds and a crawler choice in one text. It is pasted into a name and into the expected
  // caption, so it must come through parsing unchanged.
  const std::string window = "since 2026-12-22 00:00:00 UTC until 2026-12-23 23:59:59 UTC, crawlers dropped";
  const struct {
    std::string name;
    KeptTable::Kind kind;
    std::string detail;  // the pattern, statuses and pattern, or host
    std::string selection;
    std::string caption;
  } cases[] = {
      {"0Tarnwell", KeptTable::kAll, "", "", "All requests"},
      {"0Tarnwell/img/*", KeptTable::kFilter, "/img/*", "", "URLs matching /img/*"},
      {"0Tarnwell/x[ab]", KeptTable::kFilter, "/x[ab]", "", "URLs matching /x[ab]"},
      {"0Tarnwell[status 400-599]", KeptTable::kStatus, "400-599 ", "", "Status 400-599"},
      {"0Tarnwell[status 201-303,305-999] /api/*", KeptTable::kStatus, "201-303,305-999 /api/*", "",
       "Status 201-303,305-999, URLs matching /api/*"},
      // Not a status table's spelling: the pattern someone gave.
      {"0Tarnwell[status 4xx]", KeptTable::kFilter, "[status 4xx]", "", "URLs matching [status 4xx]"},
      {"0Tarnwell[vhost example.com]", KeptTable::kHost, "example.com", "", "Host example.com"},
      {"0Tarnwell[vhost *]", KeptTable::kOtherHosts, "", "", "Other hosts"},
      {"0TarnwellReferrers", KeptTable::kReferrers, "", "", "Referrers of broken links (4xx)"},
      {"0Tarnwell[crawlers only]", KeptTable::kAll, "", "crawlers only", "All requests (crawlers only)"},
      {"0Tarnwell[status 500-599][" + window + "]", KeptTable::kStatus, "500-599 ", window,
       "Status 500-599 (" + window + ")"},
      {"0TarnwellReferrers[until 2026-12-23 23:59:59 UTC]", KeptTable::kReferrers, "", "until 2026-12-23 23:59:59 UTC",
       "Referrers of broken links (4xx) (until 2026-12-23 23:59:59 UTC)"},
      // Not a selection's spelling: part of the pattern.
      {"0Tarnwell/a[since then]", KeptTable::kFilter, "/a[since then]", "", "URLs matching /a[since then]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    KeptTable t;
    // ASSERT leaves the whole test at the first name that does not parse, so the checks below
    // never look at a table that was not filled in.
    ASSERT_TRUE(KeptTable::FromName(c.name, t));
    EXPECT_EQ(c.kind, t.kind);
    EXPECT_EQ(c.name, t.name);
    // The space is added even when there is no pattern, which is why a plain [status 400-599]
    // expects "400-599 " with a blank at its end.
    const std::string detail = t.kind == KeptTable::kStatus ? t.statuses + " " + t.pattern
                               : t.kind == KeptTable::kHost ? t.host
                                                            : t.pattern;
    EXPECT_EQ(c.detail, detail);
    EXPECT_EQ(c.selection, t.selection);
    EXPECT_EQ(c.caption, t.Caption());
    EXPECT_TRUE(t.Named(c.caption));
  }
  KeptTable t;
  // A different prefix and an empty name are both refused.
  EXPECT_FALSE(KeptTable::FromName("0Other", t));
  EXPECT_FALSE(KeptTable::FromName("", t));
}

// A table is named by its caption on any page: a status table's statuses
// in any spelling, the other hosts' and the referrer table's with what
// their page adds; never by another table's caption.
TEST(KeptTableTest, IsNamedByItsCaptionsOnAnyPage) {
  const struct {
    std::string name;
    std::string caption;
    bool named;
  } cases[] = {
      {"0Tarnwell[status 400-599]", "Status 4xx,5xx", true},
      {"0Tarnwell[status 400-599]", "Status 4xx", false},
      {"0Tarnwell[status 400-599]", "Status 4xx,5xx, URLs matching /api/*", false},
      {"0Tarnwell[status 400-599] /api/*", "Status 400-499,5xx, URLs matching /api/*", true},
      {"0Tarnwell[status 400-599]", "Status nonsense", false},
      {"0Tarnwell[vhost *]", "Other hosts (after the first 50)", true},
      {"0TarnwellReferrers",
       "Referrers of broken links (4xx): the logs are in the Common Log Format, which has no referrer", true},
      {"0Tarnwell", "All requests (since 2026-12-22 00:00:00 UTC)", false},
      {"0Tarnwell[since 2026-12-22 00:00:00 UTC]", "All requests", false},
      {"0Tarnwell[since 2026-12-22 00:00:00 UTC]", "All requests (since 2026-12-22 00:00:00 UTC)", true},
      {"0Tarnwell/img/*", "URLs matching /img/", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name + " / " + c.caption);
    KeptTable t;
    ASSERT_TRUE(KeptTable::FromName(c.name, t));
    // Statuses are matched as ranges: 4xx is 400-499 and 5xx is 500-599, which join to the 400-599
    // of the name. 4xx alone covers less and does not match, and text that is no status list gives
    // a plain false. A pattern or selection present on one side only also makes the two differ.
    EXPECT_EQ(c.named, t.Named(c.caption));
  }
}

TEST(RecordSelectionTest, ReadsBackWhatItWritesAndNothingElse) {
  RecordSelection window;
  window.hasSince = true;
  window.since = 1797897600;  // 2026-12-22 00:00:00 UTC
  window.hasUntil = true;
  // Two days less one second after since: 1797897600 + 172799, or 2026-12-23 23:59:59 UTC.
  window.until = 1798070399;
  RecordSelection until = window;
  // Only the flag is cleared and since keeps its number, so Text must go by the flag.
  until.hasSince = false;
  RecordSelection people;
  people.crawlers = CrawlerChoice::kDrop;
  RecordSelection all = window;
  all.crawlers = CrawlerChoice::kOnly;
  for (const RecordSelection& s : {window, until, people, all}) {
    SCOPED_TRACE(s.Text());
    RecordSelection read;
    ASSERT_TRUE(RecordSelection::FromText(s.Text(), read));
    EXPECT_EQ(s.Text(), read.Text());
    EXPECT_EQ(s.hasSince, read.hasSince);
    // A bound that is switched off reads back as 0, whatever number the written selection still
    // carried.
    EXPECT_EQ(s.hasSince ? s.since : 0, read.since);
    EXPECT_EQ(s.hasUntil ? s.until : 0, read.until);
    EXPECT_EQ(s.crawlers, read.crawlers);
  }
  EXPECT_EQ("since 2026-12-22 00:00:00 UTC until 2026-12-23 23:59:59 UTC", window.Text());
  EXPECT_EQ("", RecordSelection().Text());
  // Keeping crawlers selects nothing.
  RecordSelection keep;
  keep.crawlers = CrawlerChoice::kKeep;
  EXPECT_EQ("", keep.Text());
  // The empty text is refused although a selection of everything writes it. The others break the
  // fixed form: since before until, the crawler choice last, no stray comma or leading blank, and
  // a month of 13 is no date.
  for (const char* text :
       {"", "since yesterday", "crawlers", "crawlers dropped, since 2026-12-22 00:00:00 UTC",
        "since 2026-12-22 00:00:00 UTC,", "until 2026-12-22 00:00:00 UTC since 2026-12-21 00:00:00 UTC",
        "since 2026-13-22 00:00:00 UTC", " crawlers only"}) {
    RecordSelection read;
    EXPECT_FALSE(RecordSelection::FromText(text, read)) << text;
  }
}

}  // namespace
