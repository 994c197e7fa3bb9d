#include "app/parse/JsonLine.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Parsed {
  const char* reason = nullptr;
  int status = 0;
  std::string url, host, referrer, agent;
  bool hasTime = false;
  std::int64_t time = 0;
};

Parsed Parse(const std::string& line, const JsonFields& fields = JsonFields()) {
  // As a chunk holds lines: bytes after the line that may be read.
  const std::string padded = line + std::string(JsonFields::kReadAhead, ' ');
  LogRecord r;
  Parsed p;
  p.reason = fields.Parse(padded.data(), line.size(), r);
  if (p.reason != nullptr) return p;
  p.status = r.status;
  p.url.assign(r.url, static_cast<std::size_t>(r.urlLength));
  if (r.vhost != nullptr) p.host.assign(r.vhost, static_cast<std::size_t>(r.vhostLength));
  if (r.referrer != nullptr) p.referrer.assign(r.referrer, static_cast<std::size_t>(r.referrerLength));
  if (r.agent != nullptr) p.agent.assign(r.agent, static_cast<std::size_t>(r.agentLength));
  p.hasTime = r.hasTime;
  p.time = r.time;
  return p;
}

const std::int64_t kTenOClock = 1797933600;  // 2026-12-22 10:00:00 UTC

// The layouts of the common servers' JSON logs, nested and flat.
TEST(JsonLineTest, ReadsTheCommonServersLayouts) {
  const struct {
    const char* line;
    int status;
    const char* url;
    const char* host;
  } cases[] = {
      // Caddy
      {R"({"level":"info","ts":1797933600.25,"logger":"http.log.access","request":{"remote_ip":"10.0.0.1",)"
       R"("method":"GET","host":"example.com","uri":"/a?b=1","headers":{"User-Agent":["x"]}},"status":404})",
       404, "/a?b=1", "example.com"},
      // nginx escape=json with $request
      {R"({"time":"2026-12-22T10:00:00+00:00","host":"h","request":"GET /r HTTP/1.1","status":500})", 500, "/r", "h"},
      // flat, the status as a text, the time a log time
      {R"({"status":"403","uri":"/u","time_local":"22/Dec/2026:11:00:00 +0100"})", 403, "/u", ""},
      // Traefik
      {R"({"DownstreamStatus":502,"RequestHost":"t.example","RequestPath":"/t","StartUTC":"2026-12-22T10:00:00.5Z"})",
       502, "/t", "t.example"},
      // escapes kept as logged; blanks around the object
      {"  {\"status\": 404, \"url\": \"/q\\\"x\", \"timestamp\": 1797933600}  ", 404, "/q\\\"x", ""},
  };
  for (const auto& c : cases) {
    const Parsed p = Parse(c.line);
    ASSERT_EQ(nullptr, p.reason) << c.line << ": " << p.reason;
    EXPECT_EQ(c.status, p.status) << c.line;
    EXPECT_EQ(c.url, p.url) << c.line;
    EXPECT_EQ(c.host, p.host) << c.line;
    EXPECT_TRUE(p.hasTime) << c.line;
    EXPECT_EQ(kTenOClock, p.time) << c.line;
  }
}

TEST(JsonLineTest, LinesThatAreNotRecordsAreSkippedWithAReason) {
  const struct {
    const char* line;
    const char* reason;
  } cases[] = {
      {"not json", nullptr},
      {"[1, 2]", "not a JSON object"},
      {R"({"status":404,"uri":"/a"} {"x":1})", nullptr},
      {R"({"status":404,"uri":"/a")", nullptr},
      {R"({"uri":"/a"})", "the JSON object has no status"},
      {R"({"status":404})", "the JSON object has no URL"},
      {R"({"status":4040,"uri":"/a"})", "the status is not three digits"},
      {R"({"status":404,"uri":""})", "the URL is not a text, or empty"},
      {R"({"status":404,"uri":7})", "the URL is not a text, or empty"},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    const Parsed p = Parse(c.line);
    ASSERT_NE(nullptr, p.reason) << c.line;
    if (c.reason != nullptr) {
      EXPECT_EQ(std::string(c.reason), p.reason) << c.line;
    }
  }
}

// A time of a shape the reader knows that names no instant makes the line
// a skipped one; a value that is no time at all leaves the record without
// one, as before.
TEST(JsonLineTest, TimesThatDoNotExistSkipTheLine) {
  const struct {
    const char* time;
    const char* reason;  // null: read, with a time or without one
    bool hasTime;
  } cases[] = {
      {R"("2026-02-30T10:00:00Z")", "the date does not exist", false},
      {R"("31/Apr/2026:10:00:00 +0000")", "the date does not exist", false},
      {R"("2026-12-22T25:00:00Z")", "the time of day does not exist", false},
      {R"("22/Dec/2026:10:00:00 +9959")", "the zone offset is not from -23:59 to +23:59", false},
      {R"("0000-12-22T10:00:00Z")", "the time is before 1970 or after 9999", false},
      {"253402300800", "the time is before 1970 or after 9999", false},
      {R"("253402300800.5")", "the time is before 1970 or after 9999", false},
      {R"("2024-02-29T10:00:00+14:00")", nullptr, true},
      {"1797933600.25", nullptr, true},
      {R"("yesterday")", nullptr, false},
      {"true", nullptr, false},
  };
  for (const auto& c : cases) {
    const std::string line = std::string(R"({"status":404,"uri":"/a","time":)") + c.time + "}";
    const Parsed p = Parse(line);
    if (c.reason == nullptr) {
      ASSERT_EQ(nullptr, p.reason) << line << ": " << p.reason;
      EXPECT_EQ(c.hasTime, p.hasTime) << line;
    } else {
      ASSERT_NE(nullptr, p.reason) << line << " was read";
      EXPECT_EQ(std::string(c.reason), p.reason) << line;
    }
  }
}

// The first path of a target's list that a line has wins; --field
// replaces a target's list with the user's path.
TEST(JsonLineTest, PathsAreTakenInRankAndMappedByTheUser) {
  EXPECT_EQ("/nested", Parse(R"({"url":"/flat","status":404,"request":{"uri":"/nested"}})").url);
  JsonFields mapped;
  ASSERT_TRUE(mapped.Map("url", "http.req.path"));
  ASSERT_TRUE(mapped.Map("status", "http.res.code"));
  const Parsed p = Parse(R"({"uri":"/not","http":{"req":{"path":"/mine"},"res":{"code":"410"}}})", mapped);
  ASSERT_EQ(nullptr, p.reason) << p.reason;
  EXPECT_EQ("/mine", p.url);
  EXPECT_EQ(410, p.status);
  EXPECT_FALSE(p.hasTime);
  // The referrer, for the referrer table: "-" or empty is none.
  EXPECT_EQ("https://r.example/", Parse(R"({"status":404,"uri":"/a","http_referer":"https://r.example/"})").referrer);
  EXPECT_EQ("", Parse(R"({"status":404,"uri":"/a","referer":"-"})").referrer);
  ASSERT_TRUE(mapped.Map("referrer", "http.req.from"));
  EXPECT_EQ("/x", Parse(R"({"http":{"req":{"path":"/p","from":"/x"},"res":{"code":404}}})", mapped).referrer);
  // The user agent, for --crawlers; Caddy logs each header as a list of
  // its values, of which the first is taken.
  EXPECT_EQ("curl/8", Parse(R"({"status":404,"uri":"/a","http_user_agent":"curl/8"})").agent);
  const Parsed caddy = Parse(R"({"status":404,"request":{"uri":"/a","headers":{"User-Agent":["Bot/1","x"],)"
                             R"("Referer":["https://r.example/"],"Accept":["*/*"]}},"size":3})");
  ASSERT_EQ(nullptr, caddy.reason) << caddy.reason;
  EXPECT_EQ("Bot/1", caddy.agent);
  EXPECT_EQ("https://r.example/", caddy.referrer);
  EXPECT_EQ("", Parse(R"({"status":404,"request":{"uri":"/a","headers":{"User-Agent":[]}}})").agent);
  EXPECT_EQ("not well-formed JSON",
            std::string(Parse(R"({"status":404,"uri":"/a","request":{"headers":{"User-Agent":["a",]}}})").reason));
  ASSERT_TRUE(mapped.Map("agent", "http.ua"));
  EXPECT_EQ("me", Parse(R"({"http":{"req":{"path":"/p"},"res":{"code":404},"ua":"me"}})", mapped).agent);
  for (const char* bad : {"", ".a", "a.", "a..b"}) EXPECT_FALSE(mapped.Map("url", bad)) << bad;
  EXPECT_FALSE(mapped.Map("method", "m"));
}

}  // namespace
