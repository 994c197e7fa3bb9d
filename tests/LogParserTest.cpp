/*
 * Feeds hand-written access log lines and bare time strings to the parser and compares what it
 * reads or refuses. A null reason means the line was read, and any other value is the text saying
 * why it was skipped. Most line tests go through one helper that parses with a named format and
 * copies the result out of the record, while those that need custom layouts or the user agent call
 * the parser directly. Time strings are also checked on their own, against seconds since 1970 in
 * UTC.
 */
#include "app/parse/LogParser.h"
#include "app/parse/LogTime.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// What one parse gave, held by value so that a test can compare it after the record is gone.
struct Parsed {
  // Null when the line was read, otherwise the reason it was refused.
  const char* reason;
  int status;
  std::string url;
  std::int64_t time;
};

// Parses one line with a named format, or with auto when none is given. The URL is a pointer and a
// length in the record, so it is copied only when the line was read; after a refusal it is left
// empty and the pointer is not touched.
Parsed Parse(const std::string& line, FormatKind format = FormatKind::kAuto) {
  LogRecord r;
  const char* reason = ParseLogLine(line.data(), line.size(), LineFormat::Named(format), r);
  return {reason, r.status, reason ? "" : std::string(r.url, static_cast<std::size_t>(r.urlLength)), r.time};
}

// Brackets included, as a line carries it. 13:55:36 at -0700 is 20:55:36 UTC.
const char kTime[] = "[10/Oct/2000:13:55:36 -0700]";

// The URL is the middle part only when the request is an upper-case method, one target and a
// protocol. Otherwise the whole request stands in for it: "GET /x" has no protocol, "GET /a b
// HTTP/1.1" has a space too many, and "get" is lower case. Escapes such as \" and \xff stay as the
// log wrote them, and an escaped quote does not end the request.
TEST(LogParserTest, ReadsTheCommonFormatsAndTheirTargets) {
  struct Case {
    std::string line;
    int status;
    const char* url;
  } cases[] = {
      {std::string("127.0.0.1 - frank ") + kTime + " \"GET /apache_pb.gif HTTP/1.0\" 200 2326", 200, "/apache_pb.gif"},
      {std::string("::1 - - ") + kTime + " \"GET /a?b=c HTTP/1.1\" 404 - \"http://r/\" \"Mozilla/5.0 (X)\"", 404,
       "/a?b=c"},
      {std::string("www.example.com 10.0.0.1 - - ") + kTime + " \"POST /form HTTP/2.0\" 500 12 \"-\" \"-\"", 500,
       "/form"},
      {std::string("h - - ") + kTime + " \"\\x16\\x03\\x01\" 400 226", 400, "\\x16\\x03\\x01"},
      {std::string("h - - ") + kTime + " \"-\" 408 0", 408, "-"},
      {std::string("h - - ") + kTime + " \"GET /x\" 404 0", 404, "GET /x"},
      {std::string("h - - ") + kTime + " \"GET /a b HTTP/1.1\" 404 0", 404, "GET /a b HTTP/1.1"},
      {std::string("h - - ") + kTime + " \"get /x HTTP/1.1\" 404 0", 404, "get /x HTTP/1.1"},
      {std::string("h - - ") + kTime + " \"GET /q=\\\"x\\\" HTTP/1.1\" 404 0", 404, "/q=\\\"x\\\""},
      {std::string("h - - ") + kTime + " \"GET /\\xff\\x00 HTTP/1.1\" 404 0", 404, "/\\xff\\x00"},
      {std::string("h - - ") + kTime + " \"GET /with\\\\ HTTP/1.1\" 404 0", 404, "/with\\\\"},
  };
  for (const Case& c : cases) {
    const Parsed p = Parse(c.line);
    // The message is built only when the check fails, so a null reason is never streamed.
    ASSERT_EQ(nullptr, p.reason) << c.line << ": " << p.reason;
    EXPECT_EQ(c.status, p.status) << c.line;
    EXPECT_EQ(c.url, p.url) << c.line;
  }
}

// The user agent, for --crawlers: read by the Combined layouts, and by
// auto once asked to; "-" is none; a quoted agent keeps its escapes.
TEST(LogParserTest, CombinedLinesGiveTheirUserAgent) {
  const std::string line = std::string("::1 - - ") + kTime + " \"GET /a HTTP/1.1\" 404 - \"-\" \"Bot \\\"x\\\"/1\"";
  // Gives the agent as a string of its own, or "(none)" when the record's pointer is null. It
  // returns a value, so it can use EXPECT but not ASSERT, which returns from a void function.
  const auto agent = [](const LineFormat& format, const std::string& text) {
    LogRecord r;
    EXPECT_EQ(nullptr, ParseLogLine(text.data(), text.size(), format, r)) << text;
    return r.agent == nullptr ? std::string("(none)") : std::string(r.agent, static_cast<std::size_t>(r.agentLength));
  };
  EXPECT_EQ("Bot \\\"x\\\"/1", agent(LineFormat::Named(FormatKind::kCombined), line));
  EXPECT_EQ("(none)", agent(LineFormat::Named(FormatKind::kAuto), line)) << "counting alone does not read it";
  // A copy of its own, because the call below changes the format; the auto format used above stays
  // as it was.
  LineFormat reading = LineFormat::Named(FormatKind::kAuto);
  reading.ReadCombinedFields();
  EXPECT_EQ("Bot \\\"x\\\"/1", agent(reading, line));
  EXPECT_EQ("(none)", agent(reading, std::string("::1 - - ") + kTime + " \"GET /a HTTP/1.1\" 404 - \"-\" \"-\""));
  EXPECT_EQ("(none)", agent(reading, std::string("::1 - - ") + kTime + " \"GET /a HTTP/1.1\" 404 -"));
  // A custom layout that names the agent reads it without being asked, here right after the
  // status.
  EXPECT_EQ("curl/8", agent(LineFormat::Custom("$remote_addr [$time_local] \"$request\" $status \"$http_user_agent\""),
                            std::string("::1 ") + kTime + " \"GET /a HTTP/1.1\" 404 \"curl/8\""));
  // This is answered from the format alone, before any line is seen.
  EXPECT_FALSE(LineFormat::Named(FormatKind::kCommon).MayHaveAgents());
  EXPECT_FALSE(LineFormat::Custom("%h %t \"%r\" %>s").MayHaveAgents());
  EXPECT_TRUE(LineFormat::Named(FormatKind::kJson).MayHaveAgents());
}

TEST(LogParserTest, RefusesMalformedLinesWithAReason) {
  // Valid up to the status, so that each case built on it fails for what follows: a status that is
  // not three digits, or a size that is missing or is neither a number nor "-".
  const std::string ok = std::string("h - - ") + kTime + " \"GET / HTTP/1.1\" ";
  const std::string cases[] = {
      "",
      "garbage",
      "h - - [10/Oct/2000:13:55:36 -0700 \"GET / HTTP/1.1\" 200 1",
      "h - - [yesterday] \"GET / HTTP/1.1\" 200 1",
      std::string("h - - ") + kTime + " GET / HTTP/1.1 200 1",
      std::string("h - - ") + kTime + " \"GET / HTTP/1.1 200 1",
      ok + "2000 1",
      ok + "20 1",
      ok + "4O4 1",
      ok + "-1 1",
      ok + "404",
      ok + "404 x12",
      ok + "404 12x",
      std::string("a b c d e ") + kTime + " \"GET / HTTP/1.1\" 404 1",
      std::string("h - ") + kTime + " \"GET / HTTP/1.1\" 404 1",
      std::string("h  - - ") + kTime + " \"GET / HTTP/1.1\" 404 1",
      std::string("h - - ") + kTime + "\"GET / HTTP/1.1\" 404 1",
  };
  for (const std::string& line : cases) {
    const Parsed p = Parse(line);
    // Only the refusal is checked here, not its wording.
    EXPECT_NE(nullptr, p.reason) << line;
  }
}

// Each layout extends the one before: combined adds two quoted fields at the end, vhost adds a
// field in front. A forced format refuses both a missing and a surplus field, while auto takes all
// three and finds the same URL.
TEST(LogParserTest, AForcedFormatRefusesTheOthers) {
  const std::string common = std::string("h - - ") + kTime + " \"GET /c HTTP/1.1\" 404 1";
  const std::string combined = common + " \"-\" \"agent\"";
  const std::string vhost = "site " + combined;
  EXPECT_EQ(nullptr, Parse(common, FormatKind::kCommon).reason);
  EXPECT_NE(nullptr, Parse(combined, FormatKind::kCommon).reason);
  EXPECT_EQ(nullptr, Parse(combined, FormatKind::kCombined).reason);
  EXPECT_NE(nullptr, Parse(common, FormatKind::kCombined).reason);
  EXPECT_NE(nullptr, Parse(combined + " extra", FormatKind::kCommon).reason);
  EXPECT_EQ(nullptr, Parse(vhost, FormatKind::kVhost).reason);
  EXPECT_NE(nullptr, Parse(combined, FormatKind::kVhost).reason);
  EXPECT_NE(nullptr, Parse(vhost, FormatKind::kCombined).reason);
  for (const std::string& line : {common, combined, vhost}) {
    EXPECT_EQ(nullptr, Parse(line).reason) << line;
    EXPECT_EQ("/c", Parse(line).url);
  }
}

TEST(LogParserTest, ReadsTimesIntoUtcSeconds) {
  struct Case {
    const char* text;
    std::int64_t seconds;
  } cases[] = {
      {"01/Jan/1970:00:00:00 +0000", 0},
      {"10/Oct/2000:13:55:36 -0700", 971211336},
      {"29/Feb/2024:23:59:59 +0100", 1709247599},
      {"22/Dec/2026:21:55:32 +0000", 1797976532},
  };
  for (const Case& c : cases) {
    std::int64_t s = -1;
    // 26 is the length of a time without its brackets: 20 characters up to the seconds, a space
    // and a five-character zone.
    ASSERT_EQ(TimeRead::kRead, ParseLogTime(c.text, 26, s)) << c.text;
    EXPECT_EQ(c.seconds, s) << c.text;
  }
  const struct {
    const char* text;
    TimeRead read;
  } bad[] = {
      {"10/Foo/2000:13:55:36 -0700", TimeRead::kMalformed},  {"32/Oct/2000:13:55:36 -0700", TimeRead::kNoSuchDate},
      {"10/Oct/2000:25:55:36 -0700", TimeRead::kNoSuchTime}, {"10/Oct/2000 13:55:36 -0700", TimeRead::kMalformed},
      {"10/Oct/2000:13:55:36 0700x", TimeRead::kMalformed},  {"10/Oct/2000:13:55:36 +07:0", TimeRead::kMalformed},
  };
  for (const auto& c : bad) {
    // A value that no case expects, so a write by a refused parse would show.
    std::int64_t s = -1;
    EXPECT_EQ(c.read, ParseLogTime(c.text, 26, s)) << c.text;
    EXPECT_EQ(-1, s) << c.text << ": a time not read leaves the seconds alone";
  }
}

// Every way a text log writes a time refuses one that has the shape of a
// time but names no instant there is: the line is skipped with the reason.
// The edges that do exist are read.
TEST(LogParserTest, TimesThatDoNotExistAreSkippedWithTheirReason) {
  const char kNoDate[] = "the date does not exist";
  // 24:00:00 and 10:60:00 are refused, but 23:59:60 is read, since a log may hold a leap second.
  const char kNoTimeOfDay[] = "the time of day does not exist";
  // The minutes are bounded by themselves too: +0060 is refused although it adds up to just one
  // hour.
  const char kNoZone[] = "the zone offset is not from -23:59 to +23:59";
  // The bound is on the instant in UTC, not on the year as written: 00:30 on 1 January 1970 at
  // +0100 is still 1969, and 23:59:59 on 31 December 9999 at -0100 is already the year 10000. A
  // date that does not exist is told first, so 29 February 1900 gets the date's reason.
  const char kNoYear[] = "the time is before 1970 or after 9999";
  const LineFormat common = LineFormat::Named(FormatKind::kCommon);
  const LineFormat automatic = LineFormat::Named(FormatKind::kAuto);
  const LineFormat iso = LineFormat::Custom("[$time_iso8601] \"$request\" $status");
  const LineFormat strftime = LineFormat::Custom("[%{%Y-%m-%d %H:%M:%S %z}t] \"%r\" %>s");
  // 69 is taken as 1969 and so refused, 70 as 1970 and read.
  const LineFormat twoDigits = LineFormat::Custom("[%{%d/%m/%y %T}t] \"%r\" %>s");
  // 253402300799 is the last second of the year 9999, so the next one is refused.
  const LineFormat msec = LineFormat::Custom("$msec \"$request\" $status");
  const struct {
    // A reference, because the loop below tells the formats apart by their addresses; a copy would
    // match neither.
    const LineFormat& format;
    const char* time;
    const char* reason;  // null: read
  } cases[] = {
      {common, "[30/Feb/2026:10:00:00 +0000]", kNoDate},
      {common, "[29/Feb/2026:10:00:00 +0000]", kNoDate},
      {common, "[31/Apr/2026:10:00:00 +0000]", kNoDate},
      {common, "[29/Feb/1900:10:00:00 +0000]", kNoDate},
      {common, "[00/Jan/2026:10:00:00 +0000]", kNoDate},
      {common, "[29/Feb/2000:10:00:00 +0000]", nullptr},
      {common, "[31/Dec/2026:23:59:60 +0000]", nullptr},
      {automatic, "[30/Feb/2026:10:00:00 +0000]", kNoDate},
      {automatic, "[22/Dec/2026:10:00:00 +2400]", kNoZone},
      {common, "[22/Dec/2026:24:00:00 +0000]", kNoTimeOfDay},
      {common, "[22/Dec/2026:10:60:00 +0000]", kNoTimeOfDay},
      {common, "[22/Dec/2026:10:00:00 +9959]", kNoZone},
      {common, "[22/Dec/2026:10:00:00 -9999]", kNoZone},
      {common, "[22/Dec/2026:10:00:00 +2400]", kNoZone},
      {common, "[22/Dec/2026:10:00:00 +0060]", kNoZone},
      {common, "[22/Dec/2026:10:00:00 +2359]", nullptr},
      {common, "[22/Dec/2026:10:00:00 -2359]", nullptr},
      {common, "[22/Dec/0000:10:00:00 +0000]", kNoYear},
      {common, "[31/Dec/1969:23:59:59 +0000]", kNoYear},
      {common, "[01/Jan/1970:00:30:00 +0100]", kNoYear},
      {common, "[01/Jan/1970:00:00:00 +0000]", nullptr},
      {common, "[31/Dec/9999:23:59:59 +0000]", nullptr},
      {common, "[31/Dec/9999:23:59:59 -0100]", kNoYear},
      {iso, "[2026-02-30T10:00:00+00:00]", kNoDate},
      {iso, "[2026-13-01T10:00:00+00:00]", kNoDate},
      {iso, "[2026-12-22T10:00:00+24:00]", kNoZone},
      {iso, "[0000-12-22T10:00:00Z]", kNoYear},
      {iso, "[2024-02-29T10:00:00Z]", nullptr},
      {strftime, "[2026-04-31 10:00:00 +0000]", kNoDate},
      {strftime, "[2026-12-22 10:00:00 +9959]", kNoZone},
      {strftime, "[0000-12-22 10:00:00 +0000]", kNoYear},
      {strftime, "[2026-12-22 10:00:00 +0100]", nullptr},
      {twoDigits, "[31/12/69 10:00:00]", kNoYear},
      {twoDigits, "[01/01/70 10:00:00]", nullptr},
      {msec, "253402300799.999", nullptr},
      {msec, "253402300800.000", kNoYear},
      {msec, "999999999999999999", kNoYear},
  };
  for (const auto& c : cases) {
    // The named formats need the three fields before the time and a size after the status. The
    // custom layouts begin at the time and end at the status, so the same additions would make
    // their lines malformed for another reason.
    const bool named = &c.format == &common || &c.format == &automatic;
    const std::string line = std::string(c.time) + " \"GET /t HTTP/1.1\" 404" + (named ? " 1" : "");
    const std::string full = named ? "h - - " + line : line;
    LogRecord r;
    const char* reason = c.format.Parse(full.data(), full.size(), r);
    if (c.reason == nullptr) {
      EXPECT_EQ(nullptr, reason) << full << ": " << reason;
      EXPECT_TRUE(r.hasTime) << full;
    } else {
      // Must stop the test here, as the next check compares the reason as text and cannot take a
      // null.
      ASSERT_NE(nullptr, reason) << full << " was read";
      EXPECT_EQ(std::string(c.reason), reason) << full;
    }
  }
}

}  // namespace
