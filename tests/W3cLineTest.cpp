/*
 * Checks how lines of a W3C extended log are read through the layout that a #Fields: line gives.
 * The first test parses single lines with W3cFields, whose Parse returns null for a record it
 * filled and otherwise the reason the line was refused. The second puts a whole chunk through
 * LineBatch, where the layout changes on the way, and then reuses the batch for a chunk that has
 * no layout.
 */
#include "app/parse/W3cLine.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/parse/ParsePipeline.h"

namespace {

// Fifteen names, so a line must hold exactly fifteen values; sc-status is the twelfth.
const char kIisFields[] =
    "#Fields: date time s-ip cs-method cs-uri-stem cs-uri-query s-port cs-username c-ip cs(User-Agent) "
    "cs(Referer) sc-status sc-substatus sc-win32-status time-taken";

TEST(W3cLineTest, IisLinesGiveTheirStatusUrlQueryAndTime) {
  const W3cFields fields(kIisFields);
  const std::string line =
      "2026-12-22 10:00:00 10.0.0.5 GET /a.aspx id=3&x=4 443 - 10.0.0.9 Mozilla/5.0+(Windows) - 404 0 2 15";
  LogRecord r;
  ASSERT_EQ(nullptr, fields.Parse(line.data(), line.size(), r));
  EXPECT_EQ(404, r.status);
  EXPECT_EQ("/a.aspx", std::string(r.url, static_cast<std::size_t>(r.urlLength)));
  EXPECT_EQ("id=3&x=4", std::string(r.query, static_cast<std::size_t>(r.queryLength)));
  EXPECT_TRUE(r.hasTime);
  // 2026-12-22 is day 20809 after 1970-01-01: 20809 * 86400 + 10 * 3600 = 1797933600, so the
  // logged time is taken as UTC.
  EXPECT_EQ(1797933600, r.time);
  EXPECT_EQ(nullptr, r.referrer) << "cs(Referer) is -";
  EXPECT_EQ("Mozilla/5.0+(Windows)", std::string(r.agent, static_cast<std::size_t>(r.agentLength)));
  EXPECT_TRUE(r.agentPlusBlanks) << "IIS logs a blank as +";
  const std::string linked =
      "2026-12-22 10:00:00 10.0.0.5 GET /a.aspx - 443 - 10.0.0.9 Mozilla/5.0 https://r.example/p 404 0 2 15";
  ASSERT_EQ(nullptr, fields.Parse(linked.data(), linked.size(), r));
  EXPECT_EQ("https://r.example/p", std::string(r.referrer, static_cast<std::size_t>(r.referrerLength)));
  // The same record is used again, so this also shows that a "-" clears the query left by the line
  // before.
  EXPECT_EQ(nullptr, r.query);
  // Each line departs from a good one in one respect, so one reason fits: the first has 14 values,
  // the second 16, and 2026 is no leap year, which rules out February 29.
  const struct {
    std::string line;
    const char* reason;
  } bad[] = {
      {"2026-12-22 10:00:00 10.0.0.5 GET /a - 443 - 10.0.0.9 x - 404 0 2", "fewer fields than its #Fields: line names"},
      {"2026-12-22 10:00:00 10.0.0.5 GET /a - 443 - 10.0.0.9 x - 404 0 2 15 9",
       "more fields than its #Fields: line names"},
      {"2026-12-22 10:00:00 10.0.0.5 GET /a - 443 - 10.0.0.9 x - 40 0 2 15", "the status is not three digits"},
      {"2026-12-22 10:00:00 10.0.0.5 GET - - 443 - 10.0.0.9 x - 404 0 2 15", "no URL"},
      {"2026-02-29 10:00:00 10.0.0.5 GET /a - 443 - 10.0.0.9 x - 404 0 2 15", "the date does not exist"},
      {"2026-12-22 10:61:00 10.0.0.5 GET /a - 443 - 10.0.0.9 x - 404 0 2 15", "the time of day does not exist"},
      {"1969-12-31 10:00:00 10.0.0.5 GET /a - 443 - 10.0.0.9 x - 404 0 2 15", "the time is before 1970 or after 9999"},
  };
  for (const auto& c : bad) {
    const char* reason = fields.Parse(c.line.data(), c.line.size(), r);
    // Must stop the test on null, since the next line builds a std::string from the pointer.
    ASSERT_NE(nullptr, reason) << c.line;
    EXPECT_EQ(std::string(c.reason), reason) << c.line;
  }
  // Three names and three values agree in number, so only the missing sc-status can be the reason.
  const std::string noStatus = "#Fields: date time cs-uri-stem";
  EXPECT_STREQ("its #Fields: line names no sc-status", W3cFields(noStatus).Parse("a b c", 5, r));
}

// A #Fields: line in the middle of a chunk lays out the lines after it;
// directives are neither records nor skipped lines; the chunk's last
// directive is the one the next chunk starts with.
TEST(W3cLineTest, ADirectiveInTheMiddleOfAChunkChangesTheFields) {
  const std::string text = std::string("#Software: IIS\n") + kIisFields +
                           "\n2026-12-22 10:00:00 10.0.0.5 GET /one - 443 - 10.0.0.9 x - 404 0 2 15\n"
                           "#Fields: date time cs-uri-stem sc-status cs-host\n"
                           "2026-12-22 10:00:01 /two 500 www.example.com\r\n";
  LineBatch batch;
  // The buffer is longer than the text by kReadAhead, while size below counts the text alone.
  batch.chunk.data = TakeChars(text.size() + LogInput::Chunk::kReadAhead);
  std::copy(text.begin(), text.end(), batch.chunk.data.get());
  batch.chunk.size = batch.chunk.capacity = text.size();
  batch.w3c = true;
  batch.Parse(LineFormat::Named(FormatKind::kW3c));
  // Directives take entries too, so the two records are at 2 and 4.
  ASSERT_EQ(5u, batch.lines.size());
  EXPECT_EQ(kDirectiveLine, batch.lines[0].reason);
  EXPECT_EQ(kDirectiveLine, batch.lines[1].reason);
  ASSERT_EQ(nullptr, batch.lines[2].reason);
  EXPECT_EQ(404, batch.lines[2].record.status);
  EXPECT_EQ(kDirectiveLine, batch.lines[3].reason);
  ASSERT_EQ(nullptr, batch.lines[4].reason);
  // Status is the fourth value in the new layout; under the first one this line of five values
  // would have been refused for having too few.
  EXPECT_EQ(500, batch.lines[4].record.status);
  EXPECT_EQ("www.example.com", std::string(batch.lines[4].record.vhost, 15));
  EXPECT_EQ("#Fields: date time cs-uri-stem sc-status cs-host",
            W3cFields::LastFieldsDirective(text.data(), text.size()));
  EXPECT_EQ("", W3cFields::LastFieldsDirective("a\nb\n", 4));
  // Without a directive before them, lines cannot be read.
  const std::string plain = "2026-12-22 10:00:01 /two 500 h\n";
  // Shorter than the first text, so it fits the same buffer; size then ends the chunk before the
  // old bytes that remain behind it.
  std::copy(plain.begin(), plain.end(), batch.chunk.data.get());
  batch.chunk.size = plain.size();
  batch.Parse(LineFormat::Named(FormatKind::kW3c));
  // One entry, not six: a second Parse replaces the lines of the first, and the layout read then
  // is not carried over.
  ASSERT_EQ(1u, batch.lines.size());
  EXPECT_STREQ("no #Fields: line before it", batch.lines[0].reason);
  EXPECT_TRUE(W3cFields::Starts("#Version: 1.0\n"));
  EXPECT_FALSE(W3cFields::Starts("10.0.0.1 - - [22/Dec/2026"));
}

}  // namespace
