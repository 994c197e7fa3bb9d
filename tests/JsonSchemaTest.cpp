// The report for programs held to the manual: the JSON of a run with
// every kind of table has each field that the manual's table of fields
// lists, of its type, and no other; each table's id stays the same
// whatever the options' order, the crawler choice or the caption; and the
// CSV's header, --help and the manual name the same columns.

#include <gtest/gtest.h>
#include <simdjson.h>

#include <algorithm>
#include <deque>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/FollowRunner.h"
#include "tests/ProgramRunner.h"
#include "tests/ReportProbe.h"
#include "tests/TempDir.h"

namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The lines of the manual's section on the report for programs.
std::vector<std::string> ReportSection() {
  std::istringstream manual(ReadFile(TARNWELL_MANUAL));
  std::vector<std::string> lines;
  bool in = false;
  for (std::string line; std::getline(manual, line);) {
    if (line.rfind("## ", 0) == 0) in = line == "## The report for programs";
    if (in) lines.push_back(line);
  }
  return lines;
}

// A field as the manual's table gives it: the types it may have, and
// whether it may be left out (a field of the referrer table's entries).
struct Field {
  std::set<std::string> types;
  bool optional = false;
};

// The manual's table of fields, `TOTALS` made both `run` and `all_runs`.
std::map<std::string, Field> DocumentedFields() {
  std::map<std::string, Field> fields;
  for (const std::string& line : ReportSection()) {
    // | `path` | type | what it holds |
    const std::size_t close = line.find('`', 3);
    if (line.rfind("| `", 0) != 0 || close == std::string::npos || line.compare(close + 1, 3, " | ") != 0) continue;
    const std::size_t end = line.find(" |", close + 4);
    if (end == std::string::npos) continue;
    const std::string path = line.substr(3, close - 3);
    std::string type = line.substr(close + 4, end - close - 4);
    Field f;
    const std::size_t only = type.find(", referrer table only");
    f.optional = only != std::string::npos;
    if (f.optional) type.erase(only);
    for (std::size_t at = 0;;) {
      const std::size_t next = type.find(" or ", at);
      f.types.insert(type.substr(at, next == std::string::npos ? next : next - at));
      if (next == std::string::npos) break;
      at = next + 4;
    }
    if (path.rfind("TOTALS.", 0) == 0) {
      fields["run" + path.substr(6)] = f;
      fields["all_runs" + path.substr(6)] = f;
    } else if (path.rfind("HLIST.", 0) == 0) {
      for (const char* list : {"history.new", "history.rising", "history.quiet", "history.new_since_follow"}) {
        fields[list + path.substr(5)] = f;
      }
      for (const char* list : {"history.new", "history.rising", "history.quiet"}) fields[list] = {{"object"}, false};
    } else {
      fields[path] = f;
    }
  }
  return fields;
}

// Whether `text` is shaped as `shape`, where a d is any digit and any
// other character itself.
bool Shaped(const std::string& text, const std::string& shape) {
  if (text.size() != shape.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool digit = text[i] >= '0' && text[i] <= '9';
    if (shape[i] == 'd' ? !digit : text[i] != shape[i]) return false;
  }
  return true;
}

bool OfType(simdjson::dom::element value, const std::string& type) {
  using simdjson::dom::element_type;
  const element_type t = value.type();
  if (type == "null") return t == element_type::NULL_VALUE;
  if (type == "integer") return t == element_type::INT64 || t == element_type::UINT64;
  if (type == "boolean") return t == element_type::BOOL;
  if (type == "object") return t == element_type::OBJECT;
  if (type == "array") return t == element_type::ARRAY;
  if (t != element_type::STRING) return false;
  const std::string text(std::string_view(value.get_string()));
  if (type == "time") return Shaped(text, "dddd-dd-ddTdd:dd:ddZ");
  if (type == "date") return Shaped(text, "dddd-dd-dd");
  return type == "string" || type == "bytes";
}

// Walks a document against the manual's fields: every field documented,
// of a documented type, and every documented field of an object there
// (but an optional one). Notes in `seen` each field found not null.
class SchemaWalk {
 public:
  explicit SchemaWalk(const std::map<std::string, Field>& fields) : fields_(fields) {}

  void Walk(simdjson::dom::element value, const std::string& path) {
    const auto found = fields_.find(path);
    const bool element = path.size() > 2 && path.compare(path.size() - 2, 2, "[]") == 0;
    if (found == fields_.end() && element) {
      // A list's element that the table does not list is an object of the fields it lists.
      EXPECT_EQ(simdjson::dom::element_type::OBJECT, value.type()) << path << " is " << simdjson::to_string(value);
    } else if (!path.empty()) {
      if (found == fields_.end()) {
        ADD_FAILURE() << path << ": a field the manual does not list";
        return;
      }
      bool typed = false;
      for (const std::string& type : found->second.types) typed = typed || OfType(value, type);
      EXPECT_TRUE(typed) << path << " is " << simdjson::to_string(value);
      if (!value.is_null()) seen.insert(path);
    }
    if (value.type() == simdjson::dom::element_type::ARRAY) {
      for (simdjson::dom::element e : value.get_array()) Walk(e, path + "[]");
    }
    if (value.type() != simdjson::dom::element_type::OBJECT) return;
    std::set<std::string> keys;
    for (simdjson::dom::key_value_pair kv : value.get_object()) {
      keys.insert(std::string(kv.key));
      Walk(kv.value, (path.empty() ? "" : path + ".") + std::string(kv.key));
    }
    const std::string prefix = path.empty() ? "" : path + ".";
    for (const auto& [name, field] : fields_) {
      if (name.compare(0, prefix.size(), prefix) != 0) continue;
      const std::string key = name.substr(prefix.size());
      if (key.find_first_of(".[") != std::string::npos || field.optional) continue;
      EXPECT_TRUE(keys.count(key)) << name << ": a field the manual lists is missing";
    }
  }

  std::set<std::string> seen;

 private:
  const std::map<std::string, Field>& fields_;
};

std::string Line(const std::string& host, int status, const std::string& url, const std::string& referrer) {
  return host + " 10.0.0.1 - - [22/Dec/2026:10:00:00 +0000] \"GET " + url + " HTTP/1.1\" " + std::to_string(status) +
         " 5 \"" + referrer + "\" \"Mozilla/5.0 (X11; Linux x86_64; rv:121.0) Gecko/20100101 Firefox/121.0\"\n";
}

class JsonSchemaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir.Write("a.log", Line("a.example", 404, "/img/x.png", "https://a.example/") +
                           Line("a.example", 404, "/api/v1", "-") + Line("b.example", 503, "/api/v2", "-") +
                           Line("c.example", 301, "/moved", "https://elsewhere.example/") +
                           Line("a.example", 410, "/gone", "https://elsewhere.example/"));
  }

  // The JSON of a run with `options`.
  simdjson::dom::element Json(std::vector<std::string> options) {
    std::vector<std::string> args = {"--plugin", TARNWELL_MODULE_PATH, "-q", "-o", dir.Path("r.html"),
                                     "--json",   dir.Path("r.json")};
    args.insert(args.end(), options.begin(), options.end());
    if (std::find(options.begin(), options.end(), "--merge") == options.end()) args.push_back(dir.Path("a.log"));
    const ProgramResult r = RunProgram(TARNWELL_BIN, args, dir.path());
    EXPECT_EQ(0, r.status) << r.err;
    simdjson::dom::element doc;
    const auto error = parsers.emplace_back().load(dir.Path("r.json")).get(doc);
    EXPECT_EQ(simdjson::SUCCESS, error) << dir.Read("r.json");
    return doc;
  }

  // Each table's id, with its definition as the JSON writes it.
  static std::map<std::string, std::string> Ids(simdjson::dom::element doc) {
    std::map<std::string, std::string> ids;
    for (simdjson::dom::element t : doc["tables"].get_array()) {
      const std::string id = std::string(std::string_view(t["id"]));
      EXPECT_TRUE(ids.emplace(id, simdjson::to_string(t["definition"])).second) << id << " twice";
    }
    return ids;
  }

  TempDir dir;
  std::deque<simdjson::dom::parser> parsers;  // each keeps its document, where it is
};

const std::vector<std::string> kEveryTable = {
    "--this-run", "--filter",     "/img/*", "--status",    "4xx,5xx", "--status",         "404:/api/*",
    "--by-vhost", "--max-vhosts", "1",      "--referrers", "--site",  "https://a.example"};

TEST_F(JsonSchemaTest, EveryFieldIsTheManualsOfItsTypeInATableOfEveryKind) {
  const std::map<std::string, Field> fields = DocumentedFields();
  ASSERT_GT(fields.size(), 60u) << "the test no longer reads the manual's table";
  SchemaWalk walk(fields);
  // With a state, a window and a crawler choice, run twice; and without.
  std::vector<std::string> kept = kEveryTable;
  kept.insert(kept.end(), {"--state", dir.Path("state"), "--history", "--since", "2026-12-01", "--until", "2027-01-31",
                           "--crawlers", "drop"});
  // A pair that failed in the week before the last and then went quiet,
  // so that each of the history's lists has a row.
  for (int i = 0; i < 5; ++i) {
    dir.Append("a.log",
               "a.example 10.0.0.1 - - [10/Dec/2026:10:00:00 +0000] \"GET /quiet HTTP/1.1\" 500 5 \"-\" "
               "\"Mozilla/5.0 (X11; Linux x86_64; rv:121.0) Gecko/20100101 Firefox/121.0\"\n");
    dir.Append("a.log", Line("a.example", 502, "/rising", "-"));
  }
  Json(kept);
  dir.Append("a.log", Line("a.example", 404, "/img/y.png", "-"));
  const simdjson::dom::element withState = Json(kept);
  walk.Walk(withState, "");
  // A follow's, whose history has the failures new since it began.
  Following follow(TARNWELL_BIN,
                   {"--plugin", TARNWELL_MODULE_PATH, "-o", dir.Path("f.html"), "--json", dir.Path("f.json"),
                    "--history", "-s", dir.Path("f.state"), "--follow=3600", dir.Path("a.log")},
                   dir.path());
  ASSERT_TRUE(follow.WaitForStores(1)) << follow.Said();
  EXPECT_EQ(0, follow.Stop().status);
  walk.Walk(parsers.emplace_back().load(dir.Path("f.json")), "");
  std::vector<std::string> once = kEveryTable;
  once.push_back("--no-state");
  walk.Walk(Json(once), "");
  // A merge of the state with itself and a copy under another name, one
  // of them seen as older, every merge field there.
  dir.Write("copy.state", dir.Read("state"));
  const ProgramResult renamed = RunProgram(TARNWELL_BIN,
                                           {"--plugin", TARNWELL_MODULE_PATH, "-q", "-o", dir.Path("c.html"),
                                            "--host-name", "copy", "-s", dir.Path("copy.state"), dir.Path("a.log")},
                                           dir.path());
  ASSERT_EQ(0, renamed.status) << renamed.err;
  walk.Walk(Json({"--merge", "--by-server", dir.Path("state"), dir.Path("state"), dir.Path("copy.state")}), "");
  EXPECT_EQ(3, int64_t(withState["schema"]));
  std::set<std::string> kinds;
  for (simdjson::dom::element t : withState["tables"].get_array()) {
    kinds.insert(std::string(std::string_view(t["definition"]["kind"])));
  }
  EXPECT_EQ(
      (std::set<std::string>{"all", "failures", "this_run", "filter", "status", "host", "other_hosts", "referrers"}),
      kinds);
  // The kept tables began with the first run, when the state kept that;
  // the table of this run has no start.
  for (simdjson::dom::element t : withState["tables"].get_array()) {
    const bool thisRun = std::string_view(t["id"]) == "this_run";
    EXPECT_EQ(thisRun, t["since"].is_null()) << simdjson::to_string(t);
    if (thisRun) continue;
    EXPECT_EQ(1u, uint64_t(t["since"]["run"])) << simdjson::to_string(t);
    EXPECT_TRUE(bool(t["since"]["exact"]));
    EXPECT_EQ("2026-12-01T00:00:00Z", std::string(std::string_view(t["definition"]["window"]["since"])));
    EXPECT_EQ("2027-01-31T23:59:59Z", std::string(std::string_view(t["definition"]["window"]["until"])));
  }
  // Every field the manual lists is in one of them, and not null.
  for (const auto& [name, field] : fields) EXPECT_TRUE(walk.seen.count(name)) << name << " never seen";
}

// The id names a table whatever the options' order and the records'
// selection, which change its place and its caption.
TEST_F(JsonSchemaTest, ATablesIdStaysWhateverTheOrderAndTheCrawlers) {
  std::vector<std::string> plain = kEveryTable;
  plain.push_back("--no-state");
  const std::map<std::string, std::string> first = Ids(Json(plain));
  const std::map<std::string, std::string> expected = {{"all", ""},
                                                       {"failures", ""},
                                                       {"this_run", ""},
                                                       {"filter:/img/*", ""},
                                                       {"status:400-599", ""},
                                                       {"status:404:/api/*", ""},
                                                       {"host:a.example", ""},
                                                       {"other_hosts", ""},
                                                       {"referrers", ""}};
  ASSERT_EQ(expected.size(), first.size());
  for (const auto& [id, definition] : expected) EXPECT_TRUE(first.count(id)) << id;
  EXPECT_NE(std::string::npos, first.at("status:400-599").find("[[400,599]]")) << first.at("status:400-599");
  EXPECT_NE(std::string::npos, first.at("failures").find("[[400,599]]")) << first.at("failures");
  EXPECT_NE(std::string::npos, first.at("host:a.example").find("\"host\":\"a.example\""));
  // The same tables asked for in another order, and 5xx,4xx for 4xx,5xx.
  const simdjson::dom::element reordered =
      Json({"--no-state", "--referrers", "--site", "https://a.example", "--by-vhost", "--max-vhosts", "1", "--status",
            "404:/api/*", "--status", "5xx,4xx", "--filter", "/img/*", "--this-run"});
  EXPECT_EQ(first, Ids(reordered));
  // With --crawlers the captions change; the ids do not.
  plain.insert(plain.end(), {"--crawlers", "drop"});
  const simdjson::dom::element dropped = Json(plain);
  std::map<std::string, std::string> droppedIds = Ids(dropped);
  ASSERT_EQ(first.size(), droppedIds.size());
  for (const auto& [id, definition] : first) EXPECT_TRUE(droppedIds.count(id)) << id;
  EXPECT_NE(std::string::npos, std::string(std::string_view(dropped["tables"].at(0)["caption"])).find("crawlers"));
  EXPECT_EQ("drop", std::string(std::string_view(dropped["tables"].at(0)["definition"]["crawlers"])));
}

// The columns the manual lists, in order: the items of the list after
// "has these columns".
std::vector<std::string> ManualCsvColumns() {
  std::vector<std::string> columns;
  bool in = false;
  for (const std::string& line : ReportSection()) {
    if (line.find("has these columns") != std::string::npos) in = true;
    if (!in) continue;
    if (line.rfind("- `", 0) == 0) {
      columns.push_back(line.substr(3, line.find('`', 3) - 3));
    } else if (!columns.empty() && line.empty()) {
      break;
    }
  }
  return columns;
}

// The columns --help names for --csv: "in the columns a, b, c (".
std::vector<std::string> HelpCsvColumns(const std::string& help) {
  const std::size_t option = help.find("--csv");
  std::string text;  // the paragraph on one line, one blank between words
  for (std::size_t at = option; at < help.size() && help.compare(at, 2, "\n\n") != 0; ++at) {
    const char c = help[at] == '\n' ? ' ' : help[at];
    if (c != ' ' || text.empty() || text.back() != ' ') text += c;
  }
  const std::size_t from = text.find("in the columns ");
  std::vector<std::string> columns;
  if (from == std::string::npos) return columns;
  const std::string list = text.substr(from + 15, text.find(" (", from) - from - 15);
  std::istringstream split(list);
  for (std::string c; std::getline(split, c, ',');) columns.push_back(c.substr(c.find_first_not_of(' ')));
  return columns;
}

TEST_F(JsonSchemaTest, TheCsvHeaderHelpAndManualNameTheSameColumns) {
  const ProgramResult r = RunProgram(TARNWELL_BIN,
                                     {"--plugin", TARNWELL_MODULE_PATH, "--no-state", "-o", dir.Path("r.html"), "--csv",
                                      dir.Path("r.csv"), dir.Path("a.log")},
                                     dir.path());
  ASSERT_EQ(0, r.status) << r.err;
  const std::vector<std::vector<std::string>> csv = report_probe::ReadCsv(dir.Read("r.csv"));
  ASSERT_FALSE(csv.empty());
  const std::vector<std::string> manual = ManualCsvColumns();
  EXPECT_GE(manual.size(), 6u) << "the test no longer reads the manual's list";
  EXPECT_EQ(manual, csv[0]);
  const ProgramResult help = RunProgram(TARNWELL_BIN, {"--help"}, dir.path());
  EXPECT_EQ(manual, HelpCsvColumns(help.out)) << help.out;
  EXPECT_EQ(manual, HelpCsvColumns(ReadFile(TARNWELL_OPTIONS_TXT)));
  // Each record has a field for each of them.
  for (const auto& record : csv) EXPECT_EQ(manual.size(), record.size());
}

}  // namespace
