/*
 * Checks that a log format string, in nginx or Apache notation, is compiled into something that
 * reads a log line. The tests are tables of cases: Parse() builds a format from the string, runs
 * it over one line and copies what it found into a Parsed, which the test compares with the row.
 * Two kinds of refusal are kept apart: an unusable string throws UsageError before there is a
 * line, while a line that does not fit comes back with a reason text. No state is shared between
 * cases, so rows can be added or moved freely.
 */
#include "app/parse/FormatString.h"

#include <gtest/gtest.h>

#include <string>

#include "app/common/UsageError.h"
#include "app/parse/LogParser.h"

namespace {

struct Parsed {
  // Null means the line was read. Otherwise it says why the line was refused, and the other
  // members keep their defaults.
  const char* reason = nullptr;
  int status = 0;
  std::string url, host;
  std::int64_t time = 0;
  // Kept beside the time, so that a line that gave no time is not taken for one stamped 0.
  bool hasTime = false;
};

Parsed Parse(const std::string& format, const std::string& line) {
  const LineFormat f = LineFormat::Custom(format);
  LogRecord r;
  Parsed p;
  p.reason = f.Parse(line.data(), line.size(), r);
  // After a refusal the record is not looked at, so a half-filled one cannot pass for a result.
  if (p.reason != nullptr) return p;
  p.status = r.status;
  // The record gives its texts as a pointer and a length, so the copy goes by the length and does
  // not count on a terminator.
  p.url.assign(r.url, static_cast<std::size_t>(r.urlLength));
  // A null vhost leaves the host empty, which is what rows without a host expect as "".
  if (r.vhost != nullptr) p.host.assign(r.vhost, static_cast<std::size_t>(r.vhostLength));
  p.time = r.time;
  p.hasTime = r.hasTime;
  return p;
}

// Day 20809 from 1970-01-01 times 86400, plus 36000 seconds for ten hours. The $msec and %{sec}t
// rows have this number in their lines, so it must change together with them.
const std::int64_t kTenOClock = 1797933600;  // 2026-12-22 10:00:00 UTC

// Lines as each server writes them for its format string; the status,
// URL, host and time each gives.
TEST(FormatStringTest, ServersStringsReadTheirLines) {
  const struct {
    const char* format;
    const char* line;
    int status;
    const char* url;
    const char* host;
  } cases[] = {
      // nginx
      {"$remote_addr - $remote_user [$time_local] \"$request\" $status $body_bytes_sent \"$http_referer\" "
       "\"$http_user_agent\"",
       "10.0.0.1 - - [22/Dec/2026:10:00:00 +0000] \"GET /a?b=1 HTTP/1.1\" 404 12 \"-\" \"curl/8 (x)\"", 404, "/a?b=1",
       ""},
      {"$remote_addr $host $request_time [$time_local] \"$request\" $status",
       "10.0.0.1 www.example.com 0.004 [22/Dec/2026:11:00:00 +0100] \"POST /f HTTP/2.0\" 500", 500, "/f",
       "www.example.com"},
      {"$http_x_forwarded_for - [$time_iso8601] $request_method $request_uri $status",
       "203.0.113.7, 10.0.0.1 - [2026-12-22T10:00:00+00:00] GET /x?y 403", 403, "/x?y", ""},
      {"$msec $status $uri$is_args$args \"$http_user_agent\"", "1797933600.123 410 /gone?a=b \"agent\"", 410,
       "/gone?a=b", ""},
      {"${remote_addr}|${status}|${request_uri}|$time_local", "::1|404|/p|22/Dec/2026:10:00:00 +0000", 404, "/p", ""},
      // Apache, as a configuration writes it (backslash-escaped quotes) or plain
      {"%h %l %u %t \\\"%r\\\" %>s %b \\\"%{Referer}i\\\" \\\"%{User-agent}i\\\"",
       "10.0.0.1 - frank [22/Dec/2026:10:00:00 +0000] \"GET /a HTTP/1.1\" 404 - \"-\" \"-\"", 404, "/a", ""},
      {"%v:%p %h %l %u %t \"%r\" %>s %O",
       "www.example.com:443 10.0.0.1 - - [22/Dec/2026:10:00:00 +0000] "
       "\"GET /v HTTP/1.1\" 301 0",
       301, "/v", "www.example.com"},
      {"%h %t %D \"%r\" %s %{ms}T", "10.0.0.1 [22/Dec/2026:10:00:00 +0000] 1234 \"GET /d HTTP/1.1\" 502 7", 502, "/d",
       ""},
      {"%{%Y-%m-%d %H:%M:%S}t %U%q %>s %{Host}i", "2026-12-22 10:00:00 /u?q=1 404 h.example", 404, "/u?q=1",
       "h.example"},
      {"%{sec}t %m %U %H %>s", "1797933600 GET /s HTTP/1.1 404", 404, "/s", ""},
      {"[%{%d/%b/%Y:%T %z}t] %400,501{User-agent}i \"%r\" %<s",
       "[22/Dec/2026:10:00:00 +0000] - \"GET /c HTTP/1.0\" 400", 400, "/c", ""},
  };
  for (const auto& c : cases) {
    const Parsed p = Parse(c.format, c.line);
    // The message is built only when the check fails, and then the reason is not null, so it can
    // be streamed.
    ASSERT_EQ(nullptr, p.reason) << c.format << "\n" << c.line << ": " << p.reason;
    EXPECT_EQ(c.status, p.status) << c.format;
    EXPECT_EQ(c.url, p.url) << c.format;
    EXPECT_EQ(c.host, p.host) << c.format;
    ASSERT_TRUE(p.hasTime) << c.format;
    // One instant serves all rows: 11:00:00 +0100 is 10:00 UTC, a time written without a zone is
    // read as UTC, and the .123 of $msec is dropped.
    EXPECT_EQ(kTenOClock, p.time) << c.format;
  }
}

// Apache writes %{FORMAT}t as strftime does, without brackets: a time
// with blanks in it ends where its format does, whatever follows it.
TEST(FormatStringTest, StrftimeTimesWithBlanksAreReadWhole) {
  // Used for the row of 5 December, 17 days before the 22nd: 17 * 86400 = 1468800 seconds less
  // than kTenOClock. Its %e pads the day with a blank, so the line has two blanks after "Dec".
  const std::int64_t kDay = 86400;
  const struct {
    const char* format;
    const char* line;
    std::int64_t time;
  } cases[] = {
      {"%{%F %T}t \"%r\" %>s", "2026-12-22 10:00:00 \"GET /a HTTP/1.1\" 404", kTenOClock},
      {"%{%F %T}t %h \"%r\" %>s", "2026-12-22 10:00:00 10.0.0.1 \"GET /a HTTP/1.1\" 404", kTenOClock},
      {"%{%d/%b/%Y %T %z}t \"%r\" %>s", "22/Dec/2026 11:00:00 +0100 \"GET /a HTTP/1.1\" 404", kTenOClock},
      {"%{%b %e %T %Y}t \"%r\" %>s", "Dec 22 10:00:00 2026 \"GET /a HTTP/1.1\" 404", kTenOClock},
      {"%{%b %e %T %Y}t \"%r\" %>s", "Dec  5 10:00:00 2026 \"GET /a HTTP/1.1\" 404", kTenOClock - 17 * kDay},
      {"%{%F %T}t - \"%r\" %>s", "2026-12-22 10:00:00 - \"GET /a HTTP/1.1\" 404", kTenOClock},
      {"\"%r\" %>s %{%F %T}t", "\"GET /a HTTP/1.1\" 404 2026-12-22 10:00:00", kTenOClock},
      {"%{%F %T}t\t\"%r\"\t%>s", "2026-12-22 10:00:00\t\"GET /a HTTP/1.1\"\t404", kTenOClock},
  };
  for (const auto& c : cases) {
    const Parsed p = Parse(c.format, c.line);
    ASSERT_EQ(nullptr, p.reason) << c.format << "\n" << c.line << ": " << p.reason;
    // The URL and status show that the time took neither too little nor too much: ending it at its
    // first blank would leave "10:00:00" where the next field is expected.
    EXPECT_EQ("/a", p.url) << c.format;
    EXPECT_EQ(404, p.status) << c.format;
    ASSERT_TRUE(p.hasTime) << c.format;
    EXPECT_EQ(c.time, p.time) << c.format << "\n" << c.line;
  }
  // A line whose time is not as the format writes it is skipped so.
  const Parsed bad = Parse("%{%F %T}t \"%r\" %>s", "2026-12-22T10:00:00 \"GET /a HTTP/1.1\" 404");
  // Must stop the test here, since comparing a std::string with a null pointer below is undefined.
  ASSERT_NE(nullptr, bad.reason);
  EXPECT_EQ(std::string("the time is not as %F %T writes it"), bad.reason);
}

// A line that is not in the format is skipped with a reason in the
// format's own words.
TEST(FormatStringTest, LinesOutOfTheFormatAreRefusedInItsWords) {
  // $request_time stands last so that a line cut off after the status still has a field to miss.
  const std::string nginx = "$remote_addr $host [$time_local] \"$request\" $status $request_time";
  const struct {
    const char* line;
    // Null for a line that must be read. In the row with two blanks, the first ends the address
    // and the second ends a host of no characters, hence the empty virtual host.
    const char* reason;
  } cases[] = {
      {"10.0.0.1 h [22/Dec/2026:10:00:00 +0000] \"GET / HTTP/1.1\" 404 0.1", nullptr},
      {"10.0.0.1 h [22/Dec/2026:10:00:00 +0000] \"GET / HTTP/1.1\" 4040 0.1", "the status is not three digits"},
      {"10.0.0.1 h [22/Dec/2026:10:00:00] \"GET / HTTP/1.1\" 404 0.1", "the time is not a log time"},
      {"10.0.0.1 h 22/Dec/2026:10:00:00 +0000 \"GET / HTTP/1.1\" 404 0.1", "no time in brackets"},
      {"10.0.0.1 h [22/Dec/2026:10:00:00 +0000] GET / HTTP/1.1 404 0.1", "no quoted request"},
      {"10.0.0.1 h [22/Dec/2026:10:00:00 +0000] \"GET / HTTP/1.1\" 404", "no $request_time after the status"},
      {"10.0.0.1 h [22/Dec/2026:10:00:00 +0000] \"GET / HTTP/1.1\" 404 0.1x y", nullptr},  // text after a blank
      {"10.0.0.1  h [22/Dec/2026:10:00:00 +0000] \"GET / HTTP/1.1\" 404 0.1", "the virtual host is empty"},
      {"", "no virtual host after the client address"},
  };
  for (const auto& c : cases) {
    const Parsed p = Parse(nginx, c.line);
    if (c.reason == nullptr) {
      EXPECT_EQ(nullptr, p.reason) << c.line << ": " << p.reason;
    } else {
      ASSERT_NE(nullptr, p.reason) << c.line;
      EXPECT_EQ(std::string(c.reason), p.reason) << c.line;
    }
  }
}

// A string the run cannot count with is refused before anything is read,
// saying why.
TEST(FormatStringTest, StringsThatCannotBeCountedWithAreRefused) {
  const struct {
    const char* format;
    // A part of the message, looked up with find(), so the wording around it may change without
    // breaking the row.
    const char* why;
  } cases[] = {
      {"$remote_addr [$time_local] $status", "the URL"},
      {"%h %t \"%r\"", "the status"},
      {"plain text", "names no field"},
      {"$status %>s $request", "mixes nginx $variables and Apache % directives"},
      {"$remote_addr$remote_user $status $request", "'client address' and 'user' have nothing between them"},
      {"%h %{Referer %>s %r", "a %{ without its }"},
      {"%h %>s %r %{%s}t", "uses %s"},
      {"%h %>s %r %{%H:%M}t", "a whole date and time of day"},
      {"%{%d/%b/%Y %T}t.%{msec_frac}t %{%z}t \"%r\" %>s", "the time %{%z}t does not give a whole date and time of day"},
      {"%h %>s %r %Z", "'%Z' is not a directive"},
      {"%h %>s %r %", "it ends inside a directive"},
  };
  for (const auto& c : cases) {
    try {
      CompileFormatString(c.format);
      // Reached only when nothing was thrown. It does not end the test, so the remaining strings
      // are still tried.
      ADD_FAILURE() << c.format << " was taken";
    } catch (const UsageError& e) {
      EXPECT_NE(std::string::npos, std::string(e.what()).find(c.why)) << c.format << ": " << e.what();
      // The message must hold the string exactly as given, so that the user can tell which one was
      // refused.
      EXPECT_NE(std::string::npos, std::string(e.what()).find(c.format)) << "names the string: " << e.what();
    }
  }
}

// The named formats are format strings: each is the string it stands for,
// with the tolerance of what follows that the program always had.
TEST(FormatStringTest, NamedFormatsAreTheServersStrings) {
  const std::string combined = "10.0.0.1 - - [22/Dec/2026:10:00:00 +0000] \"GET /n HTTP/1.1\" 404 5 \"-\" \"agent\"";
  // Both strings must read the very same line, so either server's constant will do for a Combined
  // log.
  for (const char* format : {kCombinedFormatString, kNginxCombinedFormatString}) {
    const Parsed p = Parse(format, combined);
    ASSERT_EQ(nullptr, p.reason) << format;
    EXPECT_EQ("/n", p.url);
  }
  LogRecord r;
  // The added text starts with a blank, which is what sets it apart from the quoted agent, the
  // last field of the format.
  const std::string extra = combined + " 0.003 upstream=1";
  EXPECT_EQ(nullptr, LineFormat::Named(FormatKind::kCombined).Parse(extra.data(), extra.size(), r))
      << "fields after Combined's are allowed";
  // The same text through Custom() instead of Named(), so that the two ways to a format stay
  // equally tolerant.
  EXPECT_EQ(nullptr, LineFormat::Custom(kCombinedFormatString).Parse(extra.data(), extra.size(), r))
      << "a user's string takes text after a blank too";
}

}  // namespace
