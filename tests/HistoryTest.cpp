// The history plug-in on its own: a pair's days kept in their slots over
// gaps of any length, two histories adding up to the history of all their
// hits, its state read back whole or refused, and old pairs dropped.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "host/AccessFormatPlugin.h"
#include "host/HostError.h"
#include "host/LittleEndian.h"
#include "host/Serialize.h"
#include "plugin/history/History.h"
#include "plugin/history/KeyHistory.h"

namespace {

// The hits of `days`, one for each, in their order.
KeyHistory HistoryOf(const std::vector<std::int32_t>& days) {
  KeyHistory h = KeyHistory::Of(days.at(0));
  for (std::size_t i = 1; i < days.size(); ++i) h.Hit(days[i]);
  return h;
}

// What a history must say of `days`: counted by hand from the list.
void ExpectOf(const KeyHistory& h, const std::vector<std::int32_t>& days) {
  std::map<std::int32_t, std::uint32_t> byDay;
  std::int32_t first = days[0], last = days[0];
  for (const std::int32_t d : days) {
    ++byDay[d];
    first = std::min(first, d);
    last = std::max(last, d);
  }
  EXPECT_EQ(first, h.first);
  EXPECT_EQ(last, h.last);
  EXPECT_EQ(days.size(), h.hits);
  for (std::int32_t d = last - KeyHistory::kDays - 3; d <= last + 3; ++d) {
    const bool kept = d > last - KeyHistory::kDays && d <= last;
    EXPECT_EQ(kept && byDay.count(d) ? byDay[d] : 0u, h.On(d)) << "day " << d;
  }
}

const std::vector<std::vector<std::int32_t>> kSequences = {
    {100},
    {100, 100, 101, 127},
    {100, 128},                // the first day leaves the window
    {100, 500, 501},           // a gap longer than the window
    {130, 110, 129, 90, 130},  // out of order, one before the window
    {-3, -1, 0, 2},            // before 1970
};

TEST(HistoryTest, APairsDaysAreThoseOfItsHitsOverAnyGap) {
  for (const auto& days : kSequences) ExpectOf(HistoryOf(days), days);
}

TEST(HistoryTest, TwoHistoriesAddUpToTheHistoryOfAllTheirHits) {
  for (const auto& a : kSequences) {
    for (const auto& b : kSequences) {
      KeyHistory sum = HistoryOf(a);
      sum.Add(HistoryOf(b));
      std::vector<std::int32_t> all = a;
      all.insert(all.end(), b.begin(), b.end());
      // The days before the later one's window are gone from either.
      const std::int32_t last = std::max(HistoryOf(a).last, HistoryOf(b).last);
      EXPECT_EQ(HistoryOf(a).hits + HistoryOf(b).hits, sum.hits);
      for (std::int32_t d = last - KeyHistory::kDays + 1; d <= last; ++d) {
        EXPECT_EQ(HistoryOf(a).On(d) + HistoryOf(b).On(d), sum.On(d)) << "day " << d;
      }
      EXPECT_EQ(std::min(HistoryOf(a).first, HistoryOf(b).first), sum.first);
      EXPECT_EQ(last, sum.last);
    }
  }
}

void Feed(History& h, int status, const std::string& url, std::int64_t day) {
  AccessFormatPlugin record;
  record.Set(status, url.data(), static_cast<int>(url.size()));
  record.SetDay(true, day);
  h.ProcessAccess(record);
}

std::map<std::string, std::string> Keys(History& h) {
  std::vector<HistoryRow> rows;
  h.ListKeys(rows);
  std::map<std::string, std::string> keys;
  for (const HistoryRow& r : rows) {
    std::string days;
    for (const auto& [d, n] : r.days) days += std::to_string(d) + ":" + std::to_string(n) + " ";
    keys[r.status + " " + r.url] =
        std::to_string(r.firstDay) + "-" + std::to_string(r.lastDay) + " " + std::to_string(r.hits) + " " + days;
  }
  return keys;
}

TEST(HistoryTest, ItsStateReadsBackWholeAndItsNewFailuresAreThoseCountedSince) {
  History first;
  Feed(first, 404, "/a", 20000);
  Feed(first, 500, "/b\tc", 20001);
  Feed(first, 200, "/ok", 20003);  // not a failure: it moves now on
  Feed(first, 302, "/moved", 20003);
  Serialize out;
  first.SaveState(out);
  History second;
  Serialize in(out.TakeBytes());
  second.LoadState(in);
  EXPECT_TRUE(in.AtEnd());
  EXPECT_EQ(Keys(first), Keys(second));
  EXPECT_EQ(2u, Keys(second).size());
  EXPECT_EQ(20003, second.Report(50).now);
  // A run on the restored state: new is what it counted, not the last day's.
  Feed(second, 404, "/new", 20003);
  Feed(second, 404, "/a", 20003);
  const HistoryReport r = second.Report(50);
  EXPECT_TRUE(r.sinceEarlierRun);
  ASSERT_EQ(1u, r.fresh.rows.size());
  EXPECT_EQ("/new", r.fresh.rows[0].url);
  EXPECT_EQ(1u, r.fresh.of4xx);
}

// A history given this run's number on the state and a follow's first
// run's (0: not a follow), as the host gives them.
struct NumberedHistory {
  NumberedHistory(std::uint64_t run, std::uint64_t followFrom)
      : params(NewParamTable()),
        runText(String(std::to_string(run).c_str())),
        fromText(String(std::to_string(followFrom).c_str())) {
    params->SetDefault(nullptr);
    params->Insert(CSString("Run"), &runText);
    params->Insert(CSString("FollowFrom"), &fromText);
    h.LoadSettings(params.get());
  }
  std::unique_ptr<ParamTable> params;
  VTExp runText, fromText;
  History h;
};

std::set<std::string> UrlsOf(const HistoryList& list) {
  std::set<std::string> urls;
  for (const HistoryRow& row : list.rows) urls.insert(row.url);
  return urls;
}

TEST(HistoryTest, EachPairKeepsTheRunThatFirstSawItAndAFollowListsThoseSinceItsStart) {
  std::vector<unsigned char> state;
  const struct {
    std::uint64_t run, followFrom;
    const char* url;  // counted by the run
    std::set<std::string> sinceFollow;
  } runs[] = {{3, 0, "/a", {}}, {5, 4, "/b", {"/b"}}, {6, 3, "/c", {"/a", "/b", "/c"}}, {7, 7, "/a", {}}};
  for (const auto& r : runs) {
    NumberedHistory numbered(r.run, r.followFrom);
    if (!state.empty()) {
      Serialize in(state);
      numbered.h.LoadState(in);
    }
    Feed(numbered.h, 404, r.url, 20000);
    const HistoryReport report = numbered.h.Report(50);
    EXPECT_EQ(r.followFrom, report.followFromRun) << r.run;
    EXPECT_EQ(r.sinceFollow, UrlsOf(report.freshInFollow)) << r.run;
    Serialize out;
    numbered.h.SaveState(out);
    state = out.TakeBytes();
  }
}

// A state of the first version, whose pairs have no first run: read
// whole, and none of them new since a follow began.
TEST(HistoryTest, AStateOfTheFirstVersionIsReadWithItsPairsFirstRunsUnknown) {
  const std::string key = "404\t/old";
  Serialize out;
  const std::int32_t version = 1;
  out.Write(0, &version, 4);
  unsigned char head[17] = {1};
  little_endian::Store64(head + 1, 20000);
  little_endian::Store64(head + 9, 0);
  out.Write(1, head, 17);
  unsigned char count[8];
  little_endian::Store64(count, 1);
  out.Write(1, count, 8);
  unsigned char sizes[8];
  little_endian::Store32(sizes, static_cast<std::uint32_t>(key.size()));
  little_endian::Store32(sizes + 4, 1);
  out.Write(2, sizes, 8);
  std::vector<unsigned char> body(key.begin(), key.end());
  little_endian::Append32(body, 19999);
  little_endian::Append32(body, 20000);
  little_endian::Append64(body, 3);
  body.push_back(0);
  little_endian::Append32(body, 2);
  out.Write(3, body.data(), static_cast<unsigned>(body.size()));
  NumberedHistory numbered(9, 8);
  Serialize in(out.TakeBytes());
  numbered.h.LoadState(in);
  EXPECT_TRUE(in.AtEnd());
  EXPECT_EQ((std::map<std::string, std::string>{{"404 /old", "19999-20000 3 20000:2 "}}), Keys(numbered.h));
  Feed(numbered.h, 404, "/new", 20000);
  EXPECT_EQ(std::set<std::string>{"/new"}, UrlsOf(numbered.h.Report(50).freshInFollow));
}

TEST(HistoryTest, ADamagedStateIsRefused) {
  History h;
  Feed(h, 404, "/a", 20000);
  Serialize out;
  h.SaveState(out);
  const std::vector<unsigned char> good = out.TakeBytes();
  // The key's status digits, the first day, and the stream cut short.
  // Records: the version (5 + 4 bytes), the head (5 + 17), the count (5 +
  // 8), the key's length and days (5 + 8), then the key (6 bytes, after
  // its record's 5) and its days.
  const std::size_t key = 9 + 22 + 13 + 13 + 5, body = key + 6;
  std::vector<std::vector<unsigned char>> damaged(4, good);
  damaged[0][key] = '2';
  damaged[1][body] = 0xFF;     // the first day after the last
  damaged[2][body + 24] = 28;  // a day outside the window, after first and last day, hits and first run
  damaged[3].resize(good.size() - 3);
  for (const auto& bytes : damaged) {
    History reader;
    Serialize in(bytes);
    EXPECT_THROW(reader.LoadState(in), HostError);
  }
}

TEST(HistoryTest, APairNotSeenForTheDaysKeptIsDroppedAndCounted) {
  History h;
  Feed(h, 404, "/old", 20000);
  Feed(h, 404, "/recent", 20300);
  Feed(h, 404, "/old", 20000);
  Feed(h, 200, "/now", 20401);
  const HistoryReport r = h.Report(50);
  EXPECT_EQ(1u, r.keys);
  EXPECT_EQ(1u, r.dropped);
  EXPECT_EQ(1u, Keys(h).count("404 /recent"));
}

}  // namespace
