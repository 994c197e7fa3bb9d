// Seeded random sequences of what happens to a live log and its rotated
// copies (appends, a line being written, logrotate's three schemes, a cut
// back, a log deleted and made again, its end replaced by new lines of
// the same size, in place or by a rename over it, rotated copies of more
// than one gzip member) with runs between them, each checked
// against a model of the lines written: every line that some run could see
// whole is counted once, or twice where a run said that up to so many
// lines might be, never more; and no other line is counted. A failing sequence is cut down to the shortest
// one that still fails, and printed.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/HtmlProbe.h"
#include "tests/ProgramRunner.h"
#include "tests/TempDir.h"

namespace {

enum class Step {
  kAppend, kStartLine, kFinishLine, kRenameAndCompress, kDelayCompress, kCopyTruncate, kCutBack, kRecreate,
  kReplace, kRun
};

struct Op {
  Step step;
  int lines = 0;  // kAppend: lines added; kCutBack, kReplace: a share, in percent, of the live log's lines kept
  bool other = false;  // a rotation: compressed in two gzip members; kReplace: by a rename over the log
};

std::string Members(const Op& op) { return op.other ? ", in two gzip members" : ""; }

std::string Describe(const Op& op) {
  switch (op.step) {
    case Step::kAppend: return "append " + std::to_string(op.lines) + " lines";
    case Step::kStartLine: return "write half a line";
    case Step::kFinishLine: return "finish the line";
    case Step::kRenameAndCompress: return std::string("rotate: rename and compress") + Members(op);
    case Step::kDelayCompress: return std::string("rotate: delaycompress") + Members(op);
    case Step::kCopyTruncate: return std::string("rotate: copytruncate") + Members(op);
    case Step::kCutBack: return "cut the live log back to " + std::to_string(op.lines) + "% of its lines";
    case Step::kRecreate: return "delete the live log and make it again, empty";
    case Step::kReplace:
      return "replace the live log's lines after the first " + std::to_string(op.lines) +
             "% by new ones of the same size, " + (op.other ? "by a rename over it" : "in place");
    case Step::kRun: return "run";
  }
  return "?";
}

// The lines of a sequence's files, as the model knows them.
struct LogFile {
  std::vector<int> lines;  // whole lines, by number
  int partial = -1;        // the number of a line half written, or -1
};

// Line `n`, its user agent `pad` bytes longer than the shortest.
std::string LineText(int n, int pad = 0) {
  char line[320];  // room for a padded line
  std::snprintf(line, sizeof line,
                "10.0.%d.%d - - [22/Dec/2026:%02d:%02d:%02d +0000] \"GET /m-%d HTTP/1.1\" 404 7 \"-\" \"m%s\"\n",
                n / 250 % 250, n % 250, n / 3600 % 24, n / 60 % 60, n % 60, n, std::string(pad, 'm').c_str());
  return line;
}

class Sequence {
 public:
  // Runs `ops` in a fresh folder; false, with `why`, when an outcome is
  // not the model's.
  bool Passes(const std::vector<Op>& ops, std::string& why) {
    for (const Op& op : ops) {
      if (!Do(op, why)) return false;
    }
    return Do(Op{Step::kRun}, why) && Check(why);
  }

 private:
  bool Do(const Op& op, std::string& why) {
    switch (op.step) {
      case Step::kAppend: {
        std::string text;
        for (int i = 0; i < op.lines; ++i) {
          files_["access.log"].lines.push_back(next_);
          text += Text(next_++);
        }
        dir_.Append("access.log", text);
        return true;
      }
      case Step::kStartLine: {
        const std::string text = Text(next_);
        files_["access.log"].partial = next_++;
        dir_.Append("access.log", text.substr(0, text.size() / 2));
        return true;
      }
      case Step::kFinishLine: {
        LogFile& live = files_["access.log"];
        const std::string text = Text(live.partial);
        dir_.Append("access.log", text.substr(text.size() / 2));
        live.lines.push_back(live.partial);
        live.partial = -1;
        return true;
      }
      case Step::kRenameAndCompress:
      case Step::kDelayCompress:
      case Step::kCopyTruncate: Rotate(op.step, op.other); return true;
      case Step::kCutBack: {
        LogFile& live = files_["access.log"];
        live.lines.resize(live.lines.size() * static_cast<std::size_t>(op.lines) / 100);
        std::uint64_t bytes = 0;
        for (const int n : live.lines) bytes += Text(n).size();
        EXPECT_EQ(0, truncate(dir_.Path("access.log").c_str(), static_cast<off_t>(bytes)));
        return true;
      }
      case Step::kRecreate:
        std::remove(dir_.Path("access.log").c_str());
        dir_.Write("access.log", "");
        files_["access.log"] = LogFile();
        return true;
      case Step::kReplace: Replace(op); return true;
      case Step::kRun: return Run(why);
    }
    return false;
  }

  std::string Text(int n) const {
    const auto pad = pads_.find(n);
    return LineText(n, pad == pads_.end() ? 0 : pad->second);
  }

  // The live log's lines after the first `op.lines` percent replaced by
  // new ones, the last padded so that the log keeps its size.
  void Replace(const Op& op) {
    LogFile& live = files_["access.log"];
    std::size_t kept = live.lines.size() * static_cast<std::size_t>(op.lines) / 100;
    std::uint64_t keptBytes = 0, size = 0;
    for (std::size_t i = 0; i < live.lines.size(); ++i) (i < kept ? keptBytes : size) += Text(live.lines[i]).size();
    // A line that is shorter than the shortest new one cannot be replaced alone.
    while (kept > 0 && size < LineText(next_).size()) {
      --kept;
      keptBytes -= Text(live.lines[kept]).size();
      size += Text(live.lines[kept]).size();
    }
    if (size < LineText(next_).size()) return;
    live.lines.resize(kept);
    std::string text;
    while (size - text.size() >= LineText(next_).size() + LineText(next_ + 1).size() + 8) {
      live.lines.push_back(next_);
      text += Text(next_++);
    }
    pads_[next_] = static_cast<int>(size - text.size() - LineText(next_).size());
    live.lines.push_back(next_);
    text += Text(next_++);
    const std::string whole = dir_.Read("access.log").substr(0, keptBytes) + text;
    if (op.other) {
      dir_.Write("access.log.new", whole);
      ASSERT_EQ(0, std::rename(dir_.Path("access.log.new").c_str(), dir_.Path("access.log").c_str()));
      return;
    }
    std::FILE* f = std::fopen(dir_.Path("access.log").c_str(), "r+");
    ASSERT_NE(nullptr, f);
    std::fseek(f, static_cast<long>(keptBytes), SEEK_SET);
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  }

  // One rotation as logrotate does it, with `rotate 3`.
  void Rotate(Step scheme, bool members2) {
    Remove("access.log.3.gz");
    Move("access.log.2.gz", "access.log.3.gz");
    if (scheme == Step::kRenameAndCompress) {
      Move("access.log.1.gz", "access.log.2.gz");
      Move("access.log", "access.log.1");
      Compress("access.log.1", "access.log.1.gz", members2);
    } else {
      Compress("access.log.1", "access.log.2.gz", members2);
      if (scheme == Step::kDelayCompress) {
        Move("access.log", "access.log.1");
      } else {
        dir_.Write("access.log.1", dir_.Read("access.log"));
        files_["access.log.1"] = files_["access.log"];
        ASSERT_EQ(0, truncate(dir_.Path("access.log").c_str(), 0));
      }
    }
    dir_.Write("access.log", "");
    files_["access.log"] = LogFile();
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

  bool Run(std::string& why) {
    std::vector<std::string> args = {"--plugin", TARNWELL_MODULE_PATH, "-q", "--top", "all", "--state",
                                     dir_.Path("state"), "-o", dir_.Path("report.html")};
    for (const auto& [name, file] : files_) {
      args.push_back(dir_.Path(name));
      visible_.insert(file.lines.begin(), file.lines.end());
    }
    const ProgramResult r = RunProgram(TARNWELL_BIN, args, dir_.path());
    if (r.status != 0) {
      why = "a run exited " + std::to_string(r.status) + ": " + r.err;
      return false;
    }
    // What the run said may be counted twice: "up to N lines may be ...".
    for (std::size_t at = r.err.find("up to "); at != std::string::npos; at = r.err.find("up to ", at + 1)) {
      doubt_ += std::stoi(r.err.substr(at + 6));
    }
    return true;
  }

  // Each line seen whole by a run counted once, or twice where the runs
  // said that lines might be, never more than they said; no other line
  // counted.
  bool Check(std::string& why) {
    std::map<int, int> counted;
    const std::vector<std::string> tables = html_probe::InstanceTables(dir_.Read("report.html"));
    if (!tables.empty()) {
      for (const auto& cells : html_probe::BodyRows("<table>" + tables[0] + "</table>")) {
        if (cells.size() < 3) continue;
        const std::string& row = cells[1];
        const std::size_t at = row.find("/m-");
        if (at == std::string::npos) continue;
        counted[std::stoi(row.substr(at + 3))] = std::stoi(html_probe::TextOf(cells[2]));
      }
    }
    std::ostringstream wrong;
    int differences = 0, twice = 0;
    for (int n = 0; n < next_; ++n) {
      const int expected = visible_.count(n) ? 1 : 0;
      const int got = counted.count(n) ? counted[n] : 0;
      if (expected == 1 && got == 2) {
        ++twice;
        continue;
      }
      if (expected != got && differences++ < 5) wrong << " line " << n << ": " << got << " hits, not " << expected << ";";
    }
    if (twice > doubt_ && differences++ < 5) {
      wrong << " " << twice << " lines counted twice, where the runs said up to " << doubt_ << ";";
    }
    if (differences == 0) return true;
    why = std::to_string(differences) + " faults:" + wrong.str();
    return false;
  }

  TempDir dir_;
  std::map<std::string, LogFile> files_ = {{"access.log", LogFile()}};
  std::set<int> visible_;
  std::map<int, int> pads_;  // lines padded to replace others of their size
  int next_ = 0;
  long doubt_ = 0;  // lines the runs said might be counted twice

 public:
  Sequence() { dir_.Write("access.log", ""); }
};

std::vector<Op> RandomOps(unsigned seed, int count) {
  std::mt19937 random(seed);
  std::vector<Op> ops;
  bool partial = false;
  while (static_cast<int>(ops.size()) < count) {
    const int pick = static_cast<int>(random() % 100);
    if (pick < 35 && !partial) {
      // Now and then a long stretch, so that cuts fall between checkpoints too.
      const int most = random() % 5 == 0 ? 400 : 40;
      ops.push_back(Op{Step::kAppend, 1 + static_cast<int>(random() % most)});
    } else if (pick < 60) {
      ops.push_back(Op{Step::kRun});
    } else if (pick < 78 && !partial) {
      const Step schemes[] = {Step::kRenameAndCompress, Step::kDelayCompress, Step::kCopyTruncate};
      const Step scheme = schemes[random() % 3];
      ops.push_back(Op{scheme, 0, random() % 3 == 0});
    } else if (pick < 84 && !partial) {
      const Step changes[] = {Step::kRecreate, Step::kCutBack, Step::kCutBack, Step::kReplace};
      const Step change = changes[random() % 4];
      // Half the time a deep cut, before the log's first checkpoints.
      const int kept = static_cast<int>(random() % (random() % 2 == 0 ? 100 : 10));
      ops.push_back(Op{change, kept, random() % 2 == 0});
    } else if (pick < 89 && !partial) {
      ops.push_back(Op{Step::kStartLine});
      partial = true;
    } else if (partial) {
      ops.push_back(Op{Step::kFinishLine});
      partial = false;
    }
  }
  if (partial) ops.push_back(Op{Step::kFinishLine});
  return ops;
}

bool Passes(const std::vector<Op>& ops, std::string& why);

// Whether a line being written is finished only once begun, and no
// rotation or other line comes before it is.
bool Sound(const std::vector<Op>& ops) {
  bool open = false;
  for (const Op& op : ops) {
    const bool rotation = op.step == Step::kRenameAndCompress || op.step == Step::kDelayCompress ||
                          op.step == Step::kCopyTruncate || op.step == Step::kCutBack || op.step == Step::kRecreate ||
                          op.step == Step::kReplace;
    if (op.step == Step::kFinishLine && !open) return false;
    if (open && (rotation || op.step == Step::kStartLine || op.step == Step::kAppend)) return false;
    if (op.step == Step::kStartLine) open = true;
    if (op.step == Step::kFinishLine) open = false;
  }
  return !open;
}

// The shortest sequence found, by leaving out one step or two side by side
// at a time, that still fails, and stays sound.
std::vector<Op> Shortest(std::vector<Op> ops) {
  for (bool shorter = true; shorter;) {
    shorter = false;
    // One step, or two side by side (a line begun and finished).
    for (std::size_t width = 1; width <= 2 && !shorter; ++width) {
      for (std::size_t i = 0; i + width <= ops.size(); ++i) {
        std::vector<Op> fewer = ops;
        fewer.erase(fewer.begin() + static_cast<long>(i), fewer.begin() + static_cast<long>(i + width));
        std::string why;
        if (Sound(fewer) && !Passes(fewer, why)) {
          ops = fewer;
          shorter = true;
          break;
        }
      }
    }
  }
  return ops;
}

bool Passes(const std::vector<Op>& ops, std::string& why) {
  Sequence sequence;
  return sequence.Passes(ops, why);
}

TEST(RotationModelTest, RandomRotationSequencesCountEveryVisibleLineOnce) {
  // CI runs a bounded number; TARNWELL_MODEL_SEQUENCES asks for more.
  const char* more = std::getenv("TARNWELL_MODEL_SEQUENCES");
  const unsigned sequences = more != nullptr ? static_cast<unsigned>(std::strtoul(more, nullptr, 10)) : 40;
  const int kSteps = 16;
  for (unsigned seed = 1; seed <= sequences; ++seed) {
    const std::vector<Op> ops = RandomOps(seed, kSteps);
    std::string why;
    if (Passes(ops, why)) continue;
    const std::vector<Op> shortest = Shortest(ops);
    std::string steps;
    for (const Op& op : shortest) steps += "\n  " + Describe(op);
    Passes(shortest, why);
    ADD_FAILURE() << "seed " << seed << " fails: " << why << "\nthe shortest sequence that fails:" << steps
                  << "\n  run";
  }
}

}  // namespace
