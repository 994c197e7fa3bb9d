// Seeded random sequences of what happens to logs and their rotated
// copies (appends, a line being written, logrotate's three schemes, a cut
// back, a log deleted and made again, its end replaced by new lines of
// the same size, in place or by a rename over it, rotated copies of more
// than one gzip member, a W3C server restarting with its fields in another
// order) with runs between them, each checked against a model of the lines
// written: every line that some run could see whole is counted once, or
// twice where a run said that up to so many lines might be, never more;
// and no other line is counted. The page is read by URL, so a URL counts
// once for each such line of it, and a URL that no line has (a line read
// with the wrong fields) is a fault. A failing sequence is cut down to the
// shortest one that still fails, and printed.
//
// Besides one log alone, four servers' logs are given to every run, two
// Combined and two W3C, as one machine's logs are: they rotate together,
// and each new log of a rotation begins with the lines the others begin
// with too (a health probe answered at the same second, the same W3C
// header), so that only what follows those lines, or the file, tells the
// logs apart. A few named sequences pin what the random ones reach only
// now and then.
//
// The same sequences run again with a following process (--follow) that
// starts, stops and is killed between their steps: while it runs, the
// steps happen under it, it reads at its interval whatever it finds, and a
// run is a SIGHUP and the store it makes; while it does not, runs are
// batch runs. A line it may have seen whole between two runs may be
// counted once, never more; a line that a run could see whole is counted,
// once.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/FollowRunner.h"
#include "tests/HtmlProbe.h"
#include "tests/ProgramRunner.h"
#include "tests/TempDir.h"

// The random sequences of several logs that a test run goes through, in
// all, shared out among the slices that CTest runs side by side;
// TARNWELL_MODEL_SEQUENCES asks for another number, TARNWELL_MODEL_SEED
// for one sequence alone.
#ifndef TARNWELL_MODEL_FAMILY_SEQUENCES
#define TARNWELL_MODEL_FAMILY_SEQUENCES 1000
#endif

// The sequences with a follow, shared out alike; TARNWELL_MODEL_FOLLOW_SEQUENCES
// asks for another number.
#ifndef TARNWELL_MODEL_FOLLOW_SEQUENCES
#define TARNWELL_MODEL_FOLLOW_SEQUENCES 300
#endif

namespace {

enum class Step {
  kAppend,
  kStartLine,
  kFinishLine,
  kRenameAndCompress,
  kDelayCompress,
  kCopyTruncate,
  kCutBack,
  kRecreate,
  kReplace,
  kRestart,
  kRun,
  kStartFollow,
  kStopFollow,  // SIGTERM
  kKillFollow,  // SIGHUP, then at once SIGKILL
};

struct Op {
  Step step;
  int lines = 0;       // kAppend: lines added; kCutBack, kReplace: a share, in percent, of the live log's lines kept
  bool other = false;  // a rotation: compressed in two gzip members; kReplace: by a rename over the log
  int family = 0;      // the server whose live log a step acts on (not a rotation, which rotates all, nor a run)
};

bool Rotates(Step step) {
  return step == Step::kRenameAndCompress || step == Step::kDelayCompress || step == Step::kCopyTruncate;
}

enum class Format { kCombined, kW3c };

// One server's log: the live log of that name and its rotated copies.
struct Family {
  std::string name;
  Format format;
};

// The logs of a sequence, every one given to every run, and whether each
// Combined log that a rotation starts begins with the probe line that the
// others of that rotation begin with.
struct LogSet {
  std::vector<Family> families;
  bool probes = false;
};

const LogSet kOneLog = {{{"access.log", Format::kCombined}}, false};
const LogSet kFourServers = {
    {{"a.log", Format::kCombined}, {"b.log", Format::kCombined}, {"c.log", Format::kW3c}, {"d.log", Format::kW3c}},
    true};

std::string Members(const Op& op) { return op.other ? ", in two gzip members" : ""; }

std::string DescribeStep(const Op& op) {
  switch (op.step) {
    case Step::kAppend:
      return "append " + std::to_string(op.lines) + " lines";
    case Step::kStartLine:
      return "write half a line";
    case Step::kFinishLine:
      return "finish the line";
    case Step::kRenameAndCompress:
      return std::string("rotate: rename and compress") + Members(op);
    case Step::kDelayCompress:
      return std::string("rotate: delaycompress") + Members(op);
    case Step::kCopyTruncate:
      return std::string("rotate: copytruncate") + Members(op);
    case Step::kCutBack:
      return "cut the live log back to " + std::to_string(op.lines) + "% of its lines";
    case Step::kRecreate:
      return "delete the live log and make it again, empty";
    case Step::kReplace:
      return "replace the live log's lines after the first " + std::to_string(op.lines) +
             "% by new ones of the same size, " + (op.other ? "by a rename over it" : "in place");
    case Step::kRestart:
      return "the server restarts: a new header, its #Fields: in the other order";
    case Step::kRun:
      return "run";
    case Step::kStartFollow:
      return "start following";
    case Step::kStopFollow:
      return "stop following (SIGTERM)";
    case Step::kKillFollow:
      return "SIGHUP, then kill the follow (SIGKILL)";
  }
  return "?";
}

// A step, with the log it acts on where there are several.
std::string Describe(const Op& op, const LogSet& logs) {
  if (logs.families.size() == 1 || op.step == Step::kRun || op.step >= Step::kStartFollow) return DescribeStep(op);
  if (Rotates(op.step)) return "every log: " + DescribeStep(op);
  return logs.families[static_cast<std::size_t>(op.family)].name + ": " + DescribeStep(op);
}

// The lines of a sequence's files, as the model knows them.
struct LogFile {
  std::vector<int> lines;  // whole lines, by number
  int partial = -1;        // the number of a line half written, or -1
};

// A line written, by its number.
struct Line {
  std::string text;
  std::string url;  // empty for a directive
  int layout = -1;  // of a #Fields: line, the order of the fields it names
};

std::string Clock(int n) {
  char clock[16];
  std::snprintf(clock, sizeof clock, "%02d:%02d:%02d", n / 3600 % 24, n / 60 % 60, n % 60);
  return clock;
}

// Line `n` of a Combined log, its user agent `pad` bytes longer than the shortest.
std::string CombinedLine(int n, int pad = 0) {
  char line[320];  // room for a padded line
  std::snprintf(line, sizeof line, "10.0.%d.%d - - [22/Dec/2026:%s +0000] \"GET /m-%d HTTP/1.1\" 404 7 \"-\" \"m%s\"\n",
                n / 250 % 250, n % 250, Clock(n).c_str(), n, std::string(pad, 'm').c_str());
  return line;
}

// The orders of the fields a W3C server writes, one after the other at
// each restart. Read with the other one, a line's status is not three
// digits.
const char* const kLayouts[] = {"date time cs-method cs-uri-stem sc-status cs(User-Agent)",
                                "date time sc-status cs(User-Agent) cs-uri-stem cs-method"};

std::string W3cLine(int n, int layout, int pad = 0) {
  const std::string start = "2026-12-22 " + Clock(n), url = "/w-" + std::to_string(n);
  const std::string agent = "m" + std::string(static_cast<std::size_t>(pad), 'm');
  return layout == 0 ? start + " GET " + url + " 404 " + agent + "\n" : start + " 404 " + agent + " " + url + " GET\n";
}

// The health probe that every server answers at the same second after
// rotation `generation`, the first line of its new log.
std::string ProbeLine(int generation) {
  return "10.0.0.1 - - [22/Dec/2026:00:" + Clock(generation).substr(3) + " +0000] \"GET /p-" +
         std::to_string(generation) + " HTTP/1.1\" 404 7 \"-\" \"probe\"\n";
}

// What a W3C server writes at the top of a log and when it restarts.
std::vector<std::string> W3cHeader(const std::string& clock, int layout) {
  return {"#Software: Microsoft Internet Information Services 10.0\n", "#Version: 1.0\n",
          "#Date: 2026-12-22 " + clock + "\n", std::string("#Fields: ") + kLayouts[layout] + "\n"};
}

// What a run said on standard error, in a few lines: the first skipped
// lines and every other note.
std::string Gist(const std::string& said) {
  std::istringstream in(said);
  std::string gist, line;
  for (int skipped = 0, lines = 0; std::getline(in, line) && lines < 8;) {
    const bool skip = line.find(": skipped: ") != std::string::npos;
    if (skip && skipped++ >= 2) continue;
    gist += line + "\n";
    ++lines;
  }
  return gist;
}

class Sequence {
 public:
  explicit Sequence(const LogSet& logs) : logs_(logs), fresh_(logs.families.size(), true) {
    for (const Family& family : logs.families) {
      dir_.Write(family.name, "");
      files_[family.name] = LogFile();
    }
  }

  // Runs `ops` in a fresh folder; false, with `why`, when an outcome is
  // not the model's.
  bool Passes(const std::vector<Op>& ops, std::string& why) {
    for (const Op& op : ops) {
      if (!Do(op, why)) return false;
    }
    return Do(Op{Step::kRun}, why) && Do(Op{Step::kStopFollow}, why) && Check(why);
  }

 private:
  bool Do(const Op& op, std::string& why) {
    switch (op.step) {
      case Step::kAppend:
        Append(op.family, op.lines);
        return true;
      case Step::kStartLine:
        StartLine(op.family);
        return true;
      case Step::kFinishLine:
        FinishLine(op.family);
        return true;
      case Step::kRenameAndCompress:
      case Step::kDelayCompress:
      case Step::kCopyTruncate:
        RotateAll(op.step, op.other);
        return true;
      case Step::kCutBack:
        CutBack(op.family, op.lines);
        return true;
      case Step::kRecreate:
        Recreate(op.family);
        return true;
      case Step::kReplace:
        Replace(op);
        return true;
      case Step::kRestart:
        Restart(op.family);
        return true;
      case Step::kRun:
        return follow_ ? Sync(why) : Run(why);
      case Step::kStartFollow:
        return StartFollow(why);
      case Step::kStopFollow:
        return StopFollow(why);
      case Step::kKillFollow:
        KillFollow();
        return true;
    }
    return false;
  }

  const Family& FamilyOf(int f) const { return logs_.families[static_cast<std::size_t>(f)]; }
  LogFile& Live(int f) { return files_[FamilyOf(f).name]; }

  int NewLine(Line line) {
    lines_.push_back(std::move(line));
    return static_cast<int>(lines_.size()) - 1;
  }

  // The text of a record of server `f` with the next number, or the one
  // `ahead` of it.
  std::string RecordText(int f, int layout, int pad = 0, int ahead = 0) const {
    const int n = static_cast<int>(lines_.size()) + ahead;
    return FamilyOf(f).format == Format::kW3c ? W3cLine(n, layout, pad) : CombinedLine(n, pad);
  }

  int NewRecord(int f, int layout, int pad = 0) {
    const int n = static_cast<int>(lines_.size());
    const std::string url = (FamilyOf(f).format == Format::kW3c ? "/w-" : "/m-") + std::to_string(n);
    return NewLine(Line{RecordText(f, layout, pad), url});
  }

  // Line `n` added to `file`; its text.
  std::string Put(LogFile& file, int n) {
    file.lines.push_back(n);
    return lines_[static_cast<std::size_t>(n)].text;
  }

  // The order of the fields that the first `count` lines of `file` leave
  // in effect (the last #Fields: line among them), or -1 for none.
  int LayoutAfter(const LogFile& file, std::size_t count) const {
    for (std::size_t i = std::min(count, file.lines.size()); i-- > 0;) {
      const int layout = lines_[static_cast<std::size_t>(file.lines[i])].layout;
      if (layout >= 0) return layout;
    }
    return -1;
  }
  int LayoutOf(const LogFile& file) const { return LayoutAfter(file, file.lines.size()); }

  // What a server writes before its next line: a W3C header where its log
  // has no #Fields: line; the probe, where its log is the empty one that a
  // rotation began. A log cut back or made again gets no probe, whose
  // bytes would be those the log had there before.
  std::string Lead(int f) {
    LogFile& live = Live(f);
    std::string text;
    if (FamilyOf(f).format == Format::kW3c && LayoutOf(live) < 0) {
      text = Header(live, Clock(generation_), 0);
    } else if (FamilyOf(f).format == Format::kCombined && logs_.probes && fresh_[static_cast<std::size_t>(f)] &&
               live.lines.empty()) {
      text = Put(live, NewLine(Line{ProbeLine(generation_), "/p-" + std::to_string(generation_)}));
    }
    fresh_[static_cast<std::size_t>(f)] = false;
    return text;
  }

  std::string Header(LogFile& live, const std::string& clock, int layout) {
    std::string text;
    for (const std::string& directive : W3cHeader(clock, layout)) {
      const bool fields = directive.compare(0, 8, "#Fields:") == 0;
      text += Put(live, NewLine(Line{directive, "", fields ? layout : -1}));
    }
    return text;
  }

  void Append(int f, int count) {
    std::string text = Lead(f);
    LogFile& live = Live(f);
    const int layout = LayoutOf(live);
    for (int i = 0; i < count; ++i) text += Put(live, NewRecord(f, layout));
    dir_.Append(FamilyOf(f).name, text);
  }

  void StartLine(int f) {
    const std::string lead = Lead(f);
    LogFile& live = Live(f);
    live.partial = NewRecord(f, LayoutOf(live));
    const std::string& text = lines_[static_cast<std::size_t>(live.partial)].text;
    dir_.Append(FamilyOf(f).name, lead + text.substr(0, text.size() / 2));
  }

  void FinishLine(int f) {
    LogFile& live = Live(f);
    const std::string& text = lines_[static_cast<std::size_t>(live.partial)].text;
    dir_.Append(FamilyOf(f).name, text.substr(text.size() / 2));
    live.lines.push_back(live.partial);
    live.partial = -1;
  }

  // A W3C server writes its header again when it starts, with its fields
  // in the other order (the first, where the log had none).
  void Restart(int f) {
    LogFile& live = Live(f);
    const int layout = LayoutOf(live) == 1 ? 0 : 1;
    dir_.Append(FamilyOf(f).name, Header(live, Clock(static_cast<int>(lines_.size())), layout));
  }

  std::uint64_t Bytes(const LogFile& file, std::size_t from, std::size_t to) const {
    std::uint64_t bytes = 0;
    for (std::size_t i = from; i < to; ++i) bytes += lines_[static_cast<std::size_t>(file.lines[i])].text.size();
    return bytes;
  }

  void CutBack(int f, int percent) {
    LogFile& live = Live(f);
    live.lines.resize(live.lines.size() * static_cast<std::size_t>(percent) / 100);
    const std::uint64_t bytes = Bytes(live, 0, live.lines.size());
    EXPECT_EQ(0, truncate(dir_.Path(FamilyOf(f).name).c_str(), static_cast<off_t>(bytes)));
    fresh_[static_cast<std::size_t>(f)] = false;
  }

  void Recreate(int f) {
    const std::string& name = FamilyOf(f).name;
    std::remove(dir_.Path(name).c_str());
    dir_.Write(name, "");
    files_[name] = LogFile();
    fresh_[static_cast<std::size_t>(f)] = false;
  }

  // The live log's lines after the first `op.lines` percent replaced by
  // new ones, the last padded so that the log keeps its size. A W3C log
  // keeps its first #Fields: line, and the new lines are written in the
  // order of the fields the kept lines leave in effect.
  void Replace(const Op& op) {
    const int f = op.family;
    LogFile& live = Live(f);
    std::size_t least = 0;
    if (FamilyOf(f).format == Format::kW3c) {
      while (least < live.lines.size() && lines_[static_cast<std::size_t>(live.lines[least])].layout < 0) ++least;
      if (least == live.lines.size()) return;
      ++least;
    }
    std::size_t kept = std::max(least, live.lines.size() * static_cast<std::size_t>(op.lines) / 100);
    std::uint64_t keptBytes = Bytes(live, 0, kept), size = Bytes(live, kept, live.lines.size());
    // A line that is shorter than the shortest new one cannot be replaced alone.
    while (kept > least && size < RecordText(f, LayoutAfter(live, kept)).size()) {
      --kept;
      keptBytes -= Bytes(live, kept, kept + 1);
      size += Bytes(live, kept, kept + 1);
    }
    const int layout = LayoutAfter(live, kept);
    if (size < RecordText(f, layout).size()) return;
    live.lines.resize(kept);
    std::string text;
    while (size - text.size() >= RecordText(f, layout).size() + RecordText(f, layout, 0, 1).size() + 8) {
      text += Put(live, NewRecord(f, layout));
    }
    const int pad = static_cast<int>(size - text.size() - RecordText(f, layout).size());
    text += Put(live, NewRecord(f, layout, pad));
    fresh_[static_cast<std::size_t>(f)] = false;
    const std::string& name = FamilyOf(f).name;
    const std::string whole = dir_.Read(name).substr(0, keptBytes) + text;
    if (op.other) {
      dir_.Write(name + ".new", whole);
      ASSERT_EQ(0, std::rename(dir_.Path(name + ".new").c_str(), dir_.Path(name).c_str()));
      return;
    }
    std::FILE* file = std::fopen(dir_.Path(name).c_str(), "r+");
    ASSERT_NE(nullptr, file);
    std::fseek(file, static_cast<long>(keptBytes), SEEK_SET);
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
  }

  // Logrotate rotates every log of its configuration in one go.
  void RotateAll(Step scheme, bool members2) {
    for (const Family& family : logs_.families) Rotate(family.name, scheme, members2);
    ++generation_;
    std::fill(fresh_.begin(), fresh_.end(), true);
  }

  // One rotation as logrotate does it, with `rotate 3`.
  void Rotate(const std::string& log, Step scheme, bool members2) {
    Remove(log + ".3.gz");
    Move(log + ".2.gz", log + ".3.gz");
    if (scheme == Step::kRenameAndCompress) {
      Move(log + ".1.gz", log + ".2.gz");
      Move(log, log + ".1");
      Compress(log + ".1", log + ".1.gz", members2);
    } else {
      Compress(log + ".1", log + ".2.gz", members2);
      if (scheme == Step::kDelayCompress) {
        Move(log, log + ".1");
      } else {
        dir_.Write(log + ".1", dir_.Read(log));
        files_[log + ".1"] = files_[log];
        ASSERT_EQ(0, truncate(dir_.Path(log).c_str(), 0));
      }
    }
    dir_.Write(log, "");
    files_[log] = LogFile();
  }

  void Remove(const std::string& name) {
    std::remove(dir_.Path(name).c_str());
    files_.erase(name);
  }

  void Move(const std::string& from, const std::string& to) {
    if (files_.count(from) == 0) return;
    ASSERT_EQ(0, std::rename(dir_.Path(from).c_str(), dir_.Path(to).c_str()));
    files_[to] = files_[from];
    files_.erase(from);
  }

  // In two members, split inside a line, where `members2` is set.
  void Compress(const std::string& from, const std::string& to, bool members2) {
    if (files_.count(from) == 0) return;
    const std::string content = dir_.Read(from);
    const std::size_t split = members2 ? content.size() / 2 : content.size();
    gzFile gz = gzopen(dir_.Path(to).c_str(), "wb");
    gzwrite(gz, content.data(), static_cast<unsigned>(split));
    gzclose(gz);
    if (split < content.size()) {
      gz = gzopen(dir_.Path(to).c_str(), "ab");
      gzwrite(gz, content.data() + split, static_cast<unsigned>(content.size() - split));
      gzclose(gz);
    }
    const LogFile lines = files_[from];
    Remove(from);
    files_[to] = lines;
  }

  std::vector<std::string> Args() const {
    return {"--plugin", TARNWELL_MODULE_PATH, "--top", "all",
            "--state",  dir_.Path("state"),   "-o",    dir_.Path("report.html")};
  }

  // Every line of the files there now is one a run sees whole.
  void SeeAll() {
    for (const auto& entry : files_) visible_.insert(entry.second.lines.begin(), entry.second.lines.end());
  }

  // What the run said may be counted twice: "up to N lines may be ...".
  void TakeDoubt(const std::string& said) {
    for (std::size_t at = said.find("up to "); at != std::string::npos; at = said.find("up to ", at + 1)) {
      doubt_ += std::stoi(said.substr(at + 6));
    }
  }

  bool Run(std::string& why) {
    std::vector<std::string> args = Args();
    args.push_back("-q");
    for (const auto& entry : files_) args.push_back(dir_.Path(entry.first));
    SeeAll();
    const ProgramResult r = RunProgram(TARNWELL_BIN, args, dir_.path());
    said_ = r.err;
    if (r.status != 0) {
      why = "a run exited " + std::to_string(r.status) + ": " + r.err;
      return false;
    }
    TakeDoubt(r.err);
    return true;
  }

  // A follow names every log and every rotated copy, there or not yet,
  // as a shell's log* would name them once they are there.
  bool StartFollow(std::string& why) {
    if (follow_) return true;
    std::vector<std::string> args = Args();
    args.push_back("--follow=1");
    for (const Family& family : logs_.families) {
      for (const char* suffix : {"", ".1", ".1.gz", ".2.gz", ".3.gz"}) args.push_back(dir_.Path(family.name + suffix));
    }
    followed_ = true;
    SeeAll();
    follow_ = std::make_unique<Following>(TARNWELL_BIN, args, dir_.path());
    if (follow_->WaitForStores(1, "(the start)")) return true;
    why = "the follow did not start: " + follow_->Said();
    return false;
  }

  bool Sync(std::string& why) {
    SeeAll();
    if (follow_->LookAgain()) return true;
    why = "the follow made no store after SIGHUP: " + follow_->Said();
    return false;
  }

  bool StopFollow(std::string& why) {
    if (!follow_) return true;
    SeeAll();
    const ProgramResult r = follow_->Stop();
    follow_.reset();
    said_ = r.err;
    TakeDoubt(r.err);
    if (r.status == 0) return true;
    why = "the follow exited " + std::to_string(r.status) + " on SIGTERM: " + r.err;
    return false;
  }

  // What it stored before the kill is what the next run goes on from.
  void KillFollow() {
    if (!follow_) return;
    kill(follow_->pid(), SIGHUP);
    const ProgramResult r = follow_->Kill();
    follow_.reset();
    TakeDoubt(r.err);
  }

  // The hits the page gives each URL of the table of all requests.
  std::map<std::string, int> Counted() const {
    std::map<std::string, int> counted;
    const std::vector<std::string> tables = html_probe::InstanceTables(dir_.Read("report.html"));
    if (tables.empty()) return counted;
    for (const auto& cells : html_probe::BodyRows("<table>" + tables[0] + "</table>")) {
      if (cells.size() < 3) continue;
      const html_probe::Anchor url = html_probe::ReadAnchor(cells[1]);
      counted[url.count > 0 ? url.text : html_probe::TextOf(cells[1])] += std::stoi(html_probe::TextOf(cells[2]));
    }
    return counted;
  }

  // Each URL counted once for each line of it seen whole by a run, or up
  // to twice where the runs said that lines might be, never more than they
  // said; no other URL counted.
  bool Check(std::string& why) {
    std::map<std::string, int> expected, most;
    for (const int n : visible_) {
      const std::string& url = lines_[static_cast<std::size_t>(n)].url;
      if (!url.empty()) ++expected[url];
    }
    // A follow may have seen any line whole, between two runs.
    for (const Line& line : lines_) {
      if (!line.url.empty() && followed_) ++most[line.url];
    }
    std::map<std::string, int> counted = Counted();
    for (const auto& entry : expected) counted.emplace(entry.first, 0);
    std::ostringstream wrong;
    int differences = 0, twice = 0;
    for (const auto& [url, got] : counted) {
      const int want = expected.count(url) ? expected[url] : 0;
      const int may = std::max(want, most.count(url) ? most[url] : 0);
      if (got >= want && got <= may) continue;
      if (got > may && got <= may + want) {
        twice += got - may;
        continue;
      }
      if (got != want && differences++ < 5) wrong << " " << url << ": " << got << " hits, not " << want << ";";
    }
    if (twice > doubt_ && differences++ < 5) {
      wrong << " " << twice << " lines counted twice, where the runs said up to " << doubt_ << ";";
    }
    if (differences == 0) return true;
    why = std::to_string(differences) + " faults:" + wrong.str();
    if (!said_.empty()) why += "\nthe last run said:\n" + Gist(said_);
    return false;
  }

  const LogSet& logs_;
  TempDir dir_;
  std::map<std::string, LogFile> files_;
  std::vector<Line> lines_;  // every line written, by number
  std::vector<bool> fresh_;  // of each server: its live log is the one a rotation began, not yet written to
  int generation_ = 0;       // rotations so far
  std::set<int> visible_;
  long doubt_ = 0;                     // lines the runs said might be counted twice
  std::string said_;                   // by the last run, on standard error
  std::unique_ptr<Following> follow_;  // while one runs
  bool followed_ = false;              // a follow ran in the sequence
};

// How often each kind of step comes, as the bounds, below 100, of the
// draws that give it. While a line is half written, a draw below that of
// a run gives a run, and any other finishes the line; otherwise a draw
// above them all gives no step.
struct Odds {
  int append, run, rotate, change, startLine, restart;
};

// Those of one log, as they always were.
const Odds kOneLogOdds = {35, 60, 78, 84, 89, 89};
// Several logs rotate less often, so that a server's live log lives long
// enough for a restart and a cut back to follow each other.
const Odds kSeveralLogsOdds = {30, 52, 60, 74, 78, 92};

std::vector<Op> RandomOps(unsigned seed, int count, const LogSet& logs) {
  std::mt19937 random(seed);
  const int families = static_cast<int>(logs.families.size());
  const Odds& odds = families > 1 ? kSeveralLogsOdds : kOneLogOdds;
  std::vector<int> w3c;  // the servers that restart
  for (int f = 0; f < families; ++f) {
    if (logs.families[static_cast<std::size_t>(f)].format == Format::kW3c) w3c.push_back(f);
  }
  // One log: no draw, so that the sequences of one log stay what they were.
  const auto server = [&]() { return families > 1 ? static_cast<int>(random() % static_cast<unsigned>(families)) : 0; };
  std::vector<Op> ops;
  int open = -1;  // the server with a line half written
  while (static_cast<int>(ops.size()) < count) {
    const int pick = static_cast<int>(random() % 100);
    if (pick < odds.append && open < 0) {
      // Now and then a long stretch, so that cuts fall between checkpoints too.
      const int most = random() % 5 == 0 ? 400 : 40;
      ops.push_back(Op{Step::kAppend, 1 + static_cast<int>(random() % most)});
      ops.back().family = server();
    } else if (pick < odds.run) {
      ops.push_back(Op{Step::kRun});
    } else if (pick < odds.rotate && open < 0) {
      const Step schemes[] = {Step::kRenameAndCompress, Step::kDelayCompress, Step::kCopyTruncate};
      const Step scheme = schemes[random() % 3];
      ops.push_back(Op{scheme, 0, random() % 3 == 0});
    } else if (pick < odds.change && open < 0) {
      const Step changes[] = {Step::kRecreate, Step::kCutBack, Step::kCutBack, Step::kReplace};
      const Step change = changes[random() % 4];
      // Half the time a deep cut, before the log's first checkpoints.
      const int kept = static_cast<int>(random() % (random() % 2 == 0 ? 100 : 10));
      ops.push_back(Op{change, kept, random() % 2 == 0});
      ops.back().family = server();
    } else if (pick < odds.startLine && open < 0) {
      open = server();
      ops.push_back(Op{Step::kStartLine, 0, false, open});
    } else if (pick < odds.restart && open < 0 && !w3c.empty()) {
      ops.push_back(Op{Step::kRestart, 0, false, w3c[random() % w3c.size()]});
    } else if (open >= 0) {
      ops.push_back(Op{Step::kFinishLine, 0, false, open});
      open = -1;
    }
  }
  if (open >= 0) ops.push_back(Op{Step::kFinishLine, 0, false, open});
  return ops;
}

// The steps of RandomOps with a follow started, stopped and killed
// between them: it starts first, and then every few steps one of the
// three comes (a stop or a kill where one runs). Never while a line is
// half written, so that the sequence can be cut down alike.
std::vector<Op> FollowingOps(unsigned seed, int count, const LogSet& logs) {
  const std::vector<Op> steps = RandomOps(seed, count, logs);
  std::mt19937 random(seed ^ 0x5bd1e995u);
  std::vector<Op> ops = {Op{Step::kStartFollow}};
  bool following = true, open = false;
  for (const Op& op : steps) {
    ops.push_back(op);
    open = (open || op.step == Step::kStartLine) && op.step != Step::kFinishLine;
    if (open || random() % 6 != 0) continue;
    ops.push_back(Op{following ? (random() % 3 == 0 ? Step::kKillFollow : Step::kStopFollow) : Step::kStartFollow});
    following = !following;
  }
  return ops;
}

bool Passes(const std::vector<Op>& ops, const LogSet& logs, std::string& why) {
  Sequence sequence(logs);
  return sequence.Passes(ops, why);
}

// Whether a line being written is finished only once begun, in the same
// log, and nothing but runs comes before it is.
bool Sound(const std::vector<Op>& ops) {
  int open = -1;
  for (const Op& op : ops) {
    if (op.step == Step::kFinishLine && (open < 0 || op.family != open)) return false;
    if (open >= 0 && op.step != Step::kRun && op.step != Step::kFinishLine) return false;
    if (op.step == Step::kStartLine) open = op.family;
    if (op.step == Step::kFinishLine) open = -1;
  }
  return open < 0;
}

// The shortest sequence found, by leaving out one step or two side by side
// at a time, that still fails, and stays sound.
std::vector<Op> Shortest(std::vector<Op> ops, const LogSet& logs) {
  for (bool shorter = true; shorter;) {
    shorter = false;
    // One step, or two side by side (a line begun and finished).
    for (std::size_t width = 1; width <= 2 && !shorter; ++width) {
      for (std::size_t i = 0; i + width <= ops.size(); ++i) {
        std::vector<Op> fewer = ops;
        fewer.erase(fewer.begin() + static_cast<long>(i), fewer.begin() + static_cast<long>(i + width));
        std::string why;
        if (Sound(fewer) && !Passes(fewer, logs, why)) {
          ops = fewer;
          shorter = true;
          break;
        }
      }
    }
  }
  return ops;
}

std::string Steps(const std::vector<Op>& ops, const LogSet& logs) {
  std::string steps;
  for (const Op& op : ops) steps += "\n  " + Describe(op, logs);
  return steps + "\n  run";
}

// Fails the test with the shortest sequence that still fails like `ops`.
void ExpectPasses(const std::vector<Op>& ops, const LogSet& logs, const std::string& name) {
  std::string why;
  if (Passes(ops, logs, why)) return;
  const std::vector<Op> shortest = Shortest(ops, logs);
  Passes(shortest, logs, why);
  ADD_FAILURE() << name << " fails: " << why << "\nthe shortest sequence that fails:" << Steps(shortest, logs);
}

unsigned FromEnvironment(const char* name, unsigned otherwise) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? static_cast<unsigned>(std::strtoul(value, nullptr, 10)) : otherwise;
}

// TARNWELL_MODEL_SEED runs that one sequence alone (in the first slice).
void ExpectSeedsPass(unsigned first, unsigned last, const LogSet& logs, int steps, bool following = false) {
  const unsigned only = FromEnvironment("TARNWELL_MODEL_SEED", 0);
  if (only != 0) first = last = first == 1 ? only : 0;
  for (unsigned seed = first; seed != 0 && seed <= last; ++seed) {
    const std::vector<Op> ops = following ? FollowingOps(seed, steps, logs) : RandomOps(seed, steps, logs);
    ExpectPasses(ops, logs, (following ? "following, seed " : "seed ") + std::to_string(seed));
  }
}

TEST(RotationModelTest, RandomRotationSequencesCountEveryVisibleLineOnce) {
  // CI runs a bounded number; TARNWELL_MODEL_SEQUENCES asks for more.
  ExpectSeedsPass(1, FromEnvironment("TARNWELL_MODEL_SEQUENCES", 40), kOneLog, 16);
}

// The servers of kFourServers, by their place in it.
enum Server : int { kA, kB, kC, kD };

Op Append(int server, int lines) { return Op{Step::kAppend, lines, false, server}; }
Op CutBack(int server, int percent) { return Op{Step::kCutBack, percent, false, server}; }
Op Restart(int server) { return Op{Step::kRestart, 0, false, server}; }
const Op kRun{Step::kRun};

// Sequences that the random ones reach only now and then, each a case
// that a log reader gets wrong in its own way.
TEST(RotationModelTest, NamedSequencesCountEveryVisibleLineOnce) {
  const struct {
    const char* name;
    std::vector<Op> ops;
  } cases[] = {
      {"two Combined logs that begin with the same probe line, run three times",
       {Append(kA, 100), Append(kB, 100), kRun, kRun}},
      {"a W3C log begun after another with the same header was read", {Append(kC, 10), kRun, Append(kD, 10), kRun}},
      {"yesterday's IIS log beside today's, both begun with the same first lines",
       {Append(kC, 100), Op{Step::kDelayCompress}, Append(kC, 100), kRun, Append(kC, 10), kRun}},
      {"a W3C log cut back to before its server's restart, past its first KiB",
       {Append(kC, 60), Restart(kC), Append(kC, 40), kRun, CutBack(kC, 50), Append(kC, 20)}},
      {"a small W3C log cut back inside its first KiB and grown again",
       {Append(kC, 10), kRun, CutBack(kC, 50), Append(kC, 10)}},
  };
  // Each as it is: a shorter one could fail for another reason.
  for (const auto& c : cases) {
    std::string why;
    EXPECT_TRUE(Passes(c.ops, kFourServers, why))
        << c.name << ": " << why << "\nthe steps:" << Steps(c.ops, kFourServers);
  }
}

// The sequences of several servers' logs, in slices that CTest runs side
// by side.
class RotationModelSlice : public testing::TestWithParam<unsigned> {};

const unsigned kSlices = 10;

TEST_P(RotationModelSlice, LogsThatBeginWithTheSameLinesCountEveryVisibleLineOnce) {
  const unsigned all = FromEnvironment("TARNWELL_MODEL_SEQUENCES", TARNWELL_MODEL_FAMILY_SEQUENCES);
  ExpectSeedsPass(all * GetParam() / kSlices + 1, all * (GetParam() + 1) / kSlices, kFourServers, 20);
}

INSTANTIATE_TEST_SUITE_P(Seeds, RotationModelSlice, testing::Range(0u, kSlices));

// The sequences again, with a follow: a third of them of several servers'
// logs, in slices of their own.
class RotationModelFollowSlice : public testing::TestWithParam<unsigned> {};

TEST_P(RotationModelFollowSlice, AFollowAndBatchRunsCountEveryVisibleLineOnce) {
  const unsigned all = FromEnvironment("TARNWELL_MODEL_FOLLOW_SEQUENCES", TARNWELL_MODEL_FOLLOW_SEQUENCES);
  const unsigned first = all * GetParam() / kSlices + 1, last = all * (GetParam() + 1) / kSlices;
  for (unsigned seed = first; seed <= last; ++seed) {
    if (seed % 3 == 0) {
      ExpectSeedsPass(seed, seed, kFourServers, 20, true);
    } else {
      ExpectSeedsPass(seed, seed, kOneLog, 16, true);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Seeds, RotationModelFollowSlice, testing::Range(0u, kSlices));

}  // namespace
