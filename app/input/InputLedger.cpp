#include "app/input/InputLedger.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string_view>

#include "app/common/Wording.h"
#include "app/files/Env.h"
#include "app/input/LogInput.h"
#include "host/HostError.h"
#include "host/LittleEndian.h"

namespace {

// The marks entry: the tail mark, then the gzip mark.
const std::size_t kMarksSize = 3 * 4 + 2 * 8 + 4;
// A checkpoint in its entry: the offset, then the mark.
const std::size_t kCheckpointSize = 8 + 3 * 4;

// The fields start at bytes 0, 4, 8, 12, 20 and 28 and fill 32, which is kMarksSize. ReadMarks
// loads from these same positions, so the two must change together.
std::vector<unsigned char> MarksPayload(const TailMark& tail, const GzipMark& gzip) {
  std::vector<unsigned char> out;
  little_endian::Append32(out, tail.length);
  little_endian::Append32(out, tail.crc);
  little_endian::Append32(out, tail.lastLine);
  little_endian::Append64(out, gzip.size);
  little_endian::Append64(out, gzip.trailer);
  little_endian::Append32(out, gzip.headCrc);
  return out;
}

// Checks no length itself: the caller first makes sure that `in` holds kMarksSize bytes.
void ReadMarks(const std::vector<unsigned char>& in, TailMark& tail, GzipMark& gzip) {
  tail.length = little_endian::Load32(in, 0);
  tail.crc = little_endian::Load32(in, 4);
  tail.lastLine = little_endian::Load32(in, 8);
  gzip.size = little_endian::Load64(in, 12);
  gzip.trailer = little_endian::Load64(in, 20);
  gzip.headCrc = little_endian::Load32(in, 28);
}

// A text in an entry: its length in four bytes, then its bytes.
void AppendText(std::vector<unsigned char>& out, const std::string& text) {
  little_endian::Append32(out, static_cast<std::uint32_t>(text.size()));
  out.insert(out.end(), text.begin(), text.end());
}

// Reads the text at `at` and moves `at` behind it; on failure both stay as they were. The texts
// "w3c" and "" take 4 + 3 + 4 + 0 = 11 bytes, and `at` goes from 0 to 7 to 11. `at` must not
// exceed the size on entry, or the unsigned subtraction wraps.
bool TakeText(const std::vector<unsigned char>& in, std::size_t& at, std::string& text) {
  if (in.size() - at < 4) return false;
  const std::uint32_t n = little_endian::Load32(in, at);
  if (in.size() - at - 4 < n) return false;
  text.assign(in.begin() + static_cast<long>(at + 4), in.begin() + static_cast<long>(at + 4 + n));
  at += 4 + n;
  return true;
}

// Whether the first `length` bytes of `text` hold a line that is not a
// directive: what W3C logs begin with, the same in many of them, never
// tells one log from another.
bool HoldsALogLine(const std::string& text, std::size_t length) {
  for (std::size_t at = 0; at < length;) {
    const std::size_t end = text.find('\n', at);
    const std::size_t stop = end == std::string::npos || end > length ? length : end;
    if (stop > at && text[at] != '#') return true;
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return false;
}

bool Finished(const InputLedger::Record& r, const GzipMark& gzip) { return gzip.size > 0 && r.gzip == gzip; }

// A prefix's bytes through its first line that is not a directive. Two
// prefixes alike beyond their directives have the same head, unless one of
// them ends inside that line: what lets a look over many records pass most
// of them by a hash.
struct Head {
  std::uint64_t hash = 0;
  bool whole = false;  // the line ends within the prefix
  bool any = false;    // the prefix holds such a line, or the start of one
};

Head HeadOf(const std::string& prefix) {
  Head head;
  for (std::size_t at = 0; at < prefix.size();) {
    const std::size_t end = prefix.find('\n', at);
    const std::size_t stop = end == std::string::npos ? prefix.size() : end;
    if (stop > at && prefix[at] != '#') {
      head.any = true;
      head.whole = end != std::string::npos;
      const std::size_t length = head.whole ? end + 1 : prefix.size();
      head.hash = std::hash<std::string_view>()(std::string_view(prefix.data(), length));
      return head;
    }
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return head;
}

// A log's file name without what rotation adds to it: a compression's
// suffix, a number, a date (`access.log.2.gz`, `access.log-20261231` and
// `access.log` are all `access.log`).
std::string Stem(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  for (bool shorter = true; shorter;) {
    shorter = false;
    for (const char* suffix : {".gz", ".bz2", ".xz", ".zst"}) {
      const std::size_t n = std::char_traits<char>::length(suffix);
      if (name.size() > n && name.compare(name.size() - n, n, suffix) == 0) {
        name.resize(name.size() - n);
        shorter = true;
      }
    }
    std::size_t digits = name.size();
    while (digits > 0 && name[digits - 1] >= '0' && name[digits - 1] <= '9') --digits;
    if (digits > 1 && digits < name.size() &&
        (name[digits - 1] == '.' || name[digits - 1] == '-' || name[digits - 1] == '_')) {
      name.resize(digits - 1);
      shorter = true;
    }
  }
  return name;
}

// Whether `name` and `last`, a log's last name, are names that rotation
// gives one log (`access.log`, `access.log.1`, `/old/access.log.2.gz`,
// but not `/b/access.log` for `/a/access.log`): a
// file that only begins as a log read before did (shares some first lines
// with it, or holds fewer than a kilobyte of it) is that log only there,
// since another log may begin with the same lines, as two hosts' logs do.
bool UnderItsName(const std::string& name, const std::string& last) {
  const std::string stem = Stem(name);
  if (stem.empty() || stem != Stem(last)) return false;
  // In another folder only as a rotated copy (logrotate's olddir): two
  // hosts' logs of one name in folders of their own are two logs.
  const auto folder = [](const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
  };
  const std::size_t slash = name.rfind('/');
  const bool rotated = name.size() - (slash == std::string::npos ? 0 : slash + 1) != stem.size();
  return rotated || folder(name) == folder(last);
}

// Whether a record of head `known` may be alike beyond directives to a
// prefix of head `head`: what Resemble then tells.
bool MayBeAlike(const Head& head, const InputLedger::Record& known) {
  if (!head.any || !known.headAny) return false;
  return !head.whole || !known.headWhole || head.hash == known.headHash;
}

// How alike two first bytes are, and by how many bytes: of two records
// alike in the same way, the one alike by more bytes is the closer.
struct Resemblance {
  InputLedger::Likeness how = InputLedger::kUnlike;
  std::size_t bytes = 0;
  bool operator<(const Resemblance& o) const { return how != o.how ? how < o.how : bytes < o.bytes; }
};

// How `prefix` is like a record's `known`; with `beyondDirectives`, alike
// only where what they share holds a line that is not a directive.
Resemblance Resemble(const std::string& prefix, const std::string& known, bool beyondDirectives) {
  Resemblance like;
  if (prefix.empty() || known.empty()) return like;
  const std::size_t n = std::min(prefix.size(), known.size());
  const std::size_t differ = static_cast<std::size_t>(
      std::mismatch(prefix.begin(), prefix.begin() + static_cast<long>(n), known.begin()).first - prefix.begin());
  if (differ == n) {
    like = Resemblance{InputLedger::kStartsAlike, n};
  } else {
    const std::size_t lineEnd = differ == 0 ? std::string::npos : prefix.rfind('\n', differ - 1);
    if (lineEnd == std::string::npos) return like;
    like = Resemblance{InputLedger::kSharesLines, lineEnd + 1};
  }
  if (beyondDirectives && !HoldsALogLine(prefix, like.bytes)) return Resemblance{};
  return like;
}

// Whether first bytes alike as `like` make a file the log of a record
// whatever its name: all the first bytes the state keeps, alike (the log
// renamed, copied or compressed). Fewer bytes alike, or lines shared and
// then others, may be another log that begins as it did, as two hosts'
// logs begin with the same probe, also in a file that the file system
// gave the freed inode of a log read before.
bool Convincing(const Resemblance& like) {
  return like.how == InputLedger::kFinished ||
         (like.how == InputLedger::kStartsAlike && like.bytes >= LogInput::kPrefixLength);
}

// The name the state file's description gives an entry of an input record.
const char* EntryWords(std::uint8_t kind) {
  static const std::pair<std::uint8_t, const char*> kWords[] = {{StateFile::kInput, "input position"},
                                                                {StateFile::kInputMarks, "input marks"},
                                                                {StateFile::kInputRecords, "records shown"},
                                                                {StateFile::kInputCheckpoints, "input checkpoints"},
                                                                {StateFile::kInputFormat, "input format"}};
  return NameIn(kWords, kind, "input");
}

// Refuses the state file: its entry `e`, of an input record, is damaged as
// `why` says.
[[noreturn]] void Damaged(const std::string& fileName, const StateFile::Entry& e, const std::string& why) {
  // An earlier format names an input by the log's first bytes, which must
  // not reach a terminal as they are.
  throw HostError("state file " + fileName + " holds a damaged input record: its " + EntryWords(e.kind) + " entry \"" +
                  Excerpt(e.name, 64) + "\" " + why + "; it was left unchanged");
}

// The record an input entry (kind kInput or kInputFile) holds, and in
// `prefix` its first bytes.
InputLedger::Record RecordOfEntry(const StateFile::Entry& e, const std::string& fileName, std::string& prefix) {
  InputLedger::Record r;
  std::size_t at = 16;
  if (e.name.empty()) Damaged(fileName, e, "has no name");
  if (e.payload.size() < 16) Damaged(fileName, e, "is shorter than its counts");
  r.offset = little_endian::Load64(e.payload, 0);
  r.lines = little_endian::Load64(e.payload, 8);
  prefix = e.name;
  if (e.kind == StateFile::kInputFile) {
    if (e.payload.size() < 32) Damaged(fileName, e, "is shorter than its file's numbers");
    r.file.device = little_endian::Load64(e.payload, 16);
    r.file.inode = little_endian::Load64(e.payload, 24);
    at = 32;
    if (!TakeText(e.payload, at, prefix)) Damaged(fileName, e, "holds first bytes that run past its end");
    if (prefix.empty()) Damaged(fileName, e, "holds no first bytes");
  }
  r.lastName.assign(e.payload.begin() + static_cast<long>(at), e.payload.end());
  r.records = r.lines;  // a state without the count read records from every log it holds
  return r;
}

void ReadCheckpoints(const StateFile::Entry& e, InputLedger::Record& r, const std::string& fileName) {
  if (e.payload.size() % kCheckpointSize != 0) Damaged(fileName, e, "does not hold whole checkpoints");
  if (e.payload.size() / kCheckpointSize > Checkpoint::kMost) {
    Damaged(fileName, e, "holds more than " + std::to_string(Checkpoint::kMost) + " checkpoints");
  }
  for (std::size_t at = 0; at < e.payload.size(); at += kCheckpointSize) {
    Checkpoint c;
    c.offset = little_endian::Load64(e.payload, at);
    c.mark.length = little_endian::Load32(e.payload, at + 8);
    c.mark.crc = little_endian::Load32(e.payload, at + 12);
    c.mark.lastLine = little_endian::Load32(e.payload, at + 16);
    const std::uint64_t before = r.checkpoints.empty() ? 0 : r.checkpoints.back().offset;
    if (c.offset <= before) Damaged(fileName, e, "holds checkpoints out of order");
    if (c.offset > r.offset) Damaged(fileName, e, "holds a checkpoint past what was read");
    if (c.mark.length > TailMark::kLength || c.mark.length > c.offset) {
      Damaged(fileName, e, "holds a mark longer than what it marks");
    }
    r.checkpoints.push_back(c);
  }
}

void ReadMarksEntry(const StateFile::Entry& e, InputLedger::Record& r, const std::string& fileName) {
  if (e.payload.size() != kMarksSize) Damaged(fileName, e, "is not " + std::to_string(kMarksSize) + " bytes");
  TailMark tail;
  GzipMark gzip;
  ReadMarks(e.payload, tail, gzip);
  if (tail.length > TailMark::kLength || tail.length > r.offset) {
    Damaged(fileName, e, "holds a mark longer than what was read");
  }
  r.tail = tail;
  r.gzip = gzip;
}

void ReadFormat(const StateFile::Entry& e, InputLedger::Record& r, const std::string& fileName) {
  std::size_t at = 0;
  if (!TakeText(e.payload, at, r.format) || !TakeText(e.payload, at, r.w3cFields)) {
    Damaged(fileName, e, "holds a text that runs past its end");
  }
  if (at != e.payload.size()) Damaged(fileName, e, "holds bytes after its two texts");
}

// Reads `e`, an entry of the record `r` other than its input entry.
void ReadEntryOf(const StateFile::Entry& e, InputLedger::Record& r, const std::string& fileName) {
  switch (e.kind) {
    case StateFile::kInputCheckpoints:
      ReadCheckpoints(e, r, fileName);
      break;
    case StateFile::kInputRecords:
      if (e.payload.size() != 8) Damaged(fileName, e, "is not 8 bytes");
      r.records = little_endian::Load64(e.payload, 0);
      break;
    case StateFile::kInputFormat:
      ReadFormat(e, r, fileName);
      break;
    default:
      ReadMarksEntry(e, r, fileName);
      break;
  }
}

}  // namespace

void InputLedger::Load(const std::vector<StateFile::Entry>& entries, const std::string& fileName) {
  records_.clear();
  changed_ = false;
  // Each record's entries share a name: its first bytes in a state of
  // format 4 or before, a number of its own since.
  std::map<std::string, std::size_t> named;
  for (const StateFile::Entry& e : entries) {
    if (e.kind != StateFile::kInput && e.kind != StateFile::kInputFile) continue;
    std::string prefix;
    Record r = RecordOfEntry(e, fileName, prefix);
    SetPrefix(r, prefix);
    if (!named.emplace(e.name, records_.size()).second) Damaged(fileName, e, "has the name of another input");
    records_.push_back(std::move(r));
  }
  for (const StateFile::Entry& e : entries) {
    if (e.kind != StateFile::kInputCheckpoints && e.kind != StateFile::kInputRecords &&
        e.kind != StateFile::kInputFormat && e.kind != StateFile::kInputMarks) {
      continue;
    }
    const auto found = named.find(e.name);
    if (found == named.end()) Damaged(fileName, e, "belongs to no input");
    ReadEntryOf(e, records_[found->second], fileName);
  }
}

void InputLedger::AppendEntries(std::vector<StateFile::Entry>& entries) const {
  for (std::size_t i = 0; i < records_.size(); ++i) {
    const Record& r = records_[i];
    // Two logs may start with the very same bytes: each has a name of its own.
    const std::string name = std::to_string(i + 1);
    StateFile::Entry e{StateFile::kInputFile, name, {}};
    little_endian::Append64(e.payload, r.offset);
    little_endian::Append64(e.payload, r.lines);
    little_endian::Append64(e.payload, r.file.device);
    little_endian::Append64(e.payload, r.file.inode);
    AppendText(e.payload, r.prefix);
    e.payload.insert(e.payload.end(), r.lastName.begin(), r.lastName.end());
    entries.push_back(std::move(e));
    if (r.tail.length > 0 || r.gzip.size > 0) {
      entries.push_back(StateFile::Entry{StateFile::kInputMarks, name, MarksPayload(r.tail, r.gzip)});
    }
    if (!r.checkpoints.empty()) {
      StateFile::Entry points{StateFile::kInputCheckpoints, name, {}};
      for (const Checkpoint& c : r.checkpoints) {
        little_endian::Append64(points.payload, c.offset);
        little_endian::Append32(points.payload, c.mark.length);
        little_endian::Append32(points.payload, c.mark.crc);
        little_endian::Append32(points.payload, c.mark.lastLine);
      }
      entries.push_back(std::move(points));
    }
    StateFile::Entry shown{StateFile::kInputRecords, name, {}};
    little_endian::Append64(shown.payload, r.records);
    entries.push_back(std::move(shown));
    if (!r.format.empty()) {
      StateFile::Entry format{StateFile::kInputFormat, name, {}};
      AppendText(format.payload, r.format);
      AppendText(format.payload, r.w3cFields);
      entries.push_back(std::move(format));
    }
  }
}

const InputLedger::Record* InputLedger::FindFinished(const GzipMark& mark) const {
  // A mark of size 0 means none, and must not match the records that have no gzip mark either.
  if (mark.size == 0) return nullptr;
  for (const Record& r : records_) {
    if (r.gzip == mark) return &r;
  }
  return nullptr;
}

std::size_t InputLedger::Update(std::size_t id, const std::string& prefix, std::uint64_t offset, std::uint64_t lines,
                                const std::string& name, const FileId& file, const TailMark& tail,
                                const GzipMark& gzip) {
  if (prefix.empty() && id == kNew) return kNew;  // an empty log has nothing to remember
  if (id == kNew || id >= records_.size()) {
    Record fresh{prefix, offset, lines, name, tail, gzip, 0, {}, {}, {}, file, true, kNoInput};
    SetPrefix(fresh, prefix);
    records_.push_back(std::move(fresh));
    changed_ = true;
    return records_.size() - 1;
  }
  Record& r = records_[id];
  const Record before = r;
  r.readThisRun = true;
  // Keep the longer of the two prefixes: it tells logs apart better.
  if (prefix.size() > r.prefix.size()) SetPrefix(r, prefix);
  if (offset > r.offset) {
    r.offset = offset;
    r.lines = lines;
    r.tail = TailMark();    // a mark of the old offset tells nothing of the new one
    r.checkpoints.clear();  // placed again for a plain file read this far
  }
  if (offset == r.offset && tail.length > 0) r.tail = tail;
  if (gzip.size > 0) r.gzip = gzip;
  if (file.Known()) r.file = file;
  r.lastName = name;
  // A log found in another file is known by it from now on (a log that
  // was not known by a file keeps its state as it was until it changes).
  changed_ = changed_ || r.prefix != before.prefix || r.offset != before.offset || !(r.tail == before.tail) ||
             !(r.gzip == before.gzip) || (before.file.Known() && r.file != before.file);
  return id;
}

void InputLedger::Take(std::size_t id, std::size_t position) {
  if (id < records_.size()) records_[id].takenBy = position;
}

void InputLedger::SetCheckpoints(std::size_t id, std::vector<Checkpoint> checkpoints) {
  if (id >= records_.size()) return;
  Record& r = records_[id];
  if (r.checkpoints.size() != checkpoints.size()) changed_ = true;
  r.checkpoints = std::move(checkpoints);
}

void InputLedger::SetFormat(std::size_t id, const std::string& format, const std::string& w3cFields) {
  if (id >= records_.size()) return;
  Record& r = records_[id];
  if (r.format == format && r.w3cFields == w3cFields) return;
  r.format = format;
  r.w3cFields = w3cFields;
  changed_ = true;
}

void InputLedger::AddRecords(std::size_t id, std::uint64_t records) {
  if (id >= records_.size() || records == 0) return;
  Record& r = records_[id];
  if (r.records == 0) changed_ = true;  // its format is known from now on
  r.records += records;
}

void InputLedger::Reposition(std::size_t id, const std::string& prefix, std::uint64_t offset, std::uint64_t lines,
                             const std::string& name, const FileId& file, const TailMark& tail) {
  if (id >= records_.size()) return;
  Record& r = records_[id];
  // The shorter prefix, so that the log still matches it once lines other
  // than the ones cut away follow.
  SetPrefix(r, prefix);
  r.offset = offset;
  r.lines = lines;
  r.lastName = name;
  r.tail = tail;
  if (file.Known()) r.file = file;
  r.readThisRun = true;
  // Those after the new read point stand for content that is gone.
  while (!r.checkpoints.empty() && r.checkpoints.back().offset >= offset) r.checkpoints.pop_back();
  changed_ = true;
}

void InputLedger::SetPrefix(Record& r, const std::string& prefix) {
  r.prefix = prefix;
  const Head head = HeadOf(prefix);
  r.headHash = head.hash;
  r.headWhole = head.whole;
  r.headAny = head.any;
}

std::size_t InputLedger::Closest(const std::string& name, const std::string& prefix, const FileId& file,
                                 const GzipMark& gzip, bool sameFile, Likeness& how, std::size_t& bytes) const {
  std::size_t best = kNew;
  Resemblance bestLike;
  const Head head = HeadOf(prefix);
  for (std::size_t i = 0; i < records_.size(); ++i) {
    const Record& r = records_[i];
    if (sameFile ? !file.Known() || r.file != file : file.Known() && r.file == file) continue;
    Resemblance like;
    if (Finished(r, gzip)) {
      like = Resemblance{kFinished, 0};
    } else if (MayBeAlike(head, r)) {
      like = Resemble(prefix, r.prefix, true);
      if (!Convincing(like) && !UnderItsName(name, r.lastName)) like = Resemblance{};
    }
    if (like.how != kUnlike && bestLike < like) {
      best = i;
      bestLike = like;
    }
  }
  how = bestLike.how;
  bytes = bestLike.bytes;
  return best;
}

void InputLedger::Expect(std::vector<Probe> inputs) {
  inputs_ = std::move(inputs);
  for (Probe& p : inputs_) {
    if (p.hasPrefix) p.closest = Closest(p.name, p.prefix, p.file, p.gzip, false, p.likeness, p.alikeBytes);
  }
}

std::size_t InputLedger::OfTheSameFile(std::size_t position, const std::string& name, const std::string& prefix,
                                       const FileId& file, const GzipMark& gzip, Likeness& how) const {
  std::size_t bytes = 0;
  const std::size_t id = Closest(name, prefix, file, gzip, true, how, bytes);
  if (id == kNew || how != kSharesLines) return id;
  // Lines shared with what the file held may be a log cut inside its first
  // bytes and grown again, under its name; or a new log that the file
  // system gave the freed file of another, or that was cut in place while
  // a copy of what it held is an input too.
  for (std::size_t j = 0; j < inputs_.size(); ++j) {
    if (j != position && inputs_[j].closest == id && inputs_[j].likeness == kStartsAlike) return kNew;
  }
  return id;
}

std::size_t InputLedger::Identify(std::size_t position, const std::string& name, const std::string& prefix,
                                  const FileId& file, const GzipMark& gzip, Likeness* how) const {
  // The record of this very file, where it still starts as it did: a
  // renamed log, a log that grew or was cut inside its first bytes.
  Likeness like = kUnlike;
  std::size_t best = OfTheSameFile(position, name, prefix, file, gzip, like);
  if (best == kNew) {
    // Another file's log, which this file continues only where that file
    // is gone or moved (compressed, copied before it was cut) and no other
    // input of the run is as like it.
    std::size_t bytes = 0;
    best = Closest(name, prefix, file, gzip, false, like, bytes);
    if (best == kNew) return kNew;
    const Record& r = records_[best];
    if (r.takenBy != kNoInput && r.takenBy != position) return kNew;
    if (StillInPlace(r, position)) return kNew;
    if (like != kFinished && ResembledByAnother(best, position, file, like, bytes)) return kNew;
  }
  if (how != nullptr) *how = like;
  return best;
}

namespace {

// Whether the regular file at `r`'s last name, which is its file of
// `size` bytes, still starts with its first bytes and is not shorter than
// what was read (a gzip file: still has its mark). It is opened without
// waiting, whatever stands there by then.
bool StillStartsAsItDid(const InputLedger::Record& r, std::uint64_t size) {
  Env& env = Env::Get();
  const int fd = env.Open(r.lastName, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  bool same = false;
  if (FileId::Of(fd) == r.file) {
    std::string head(r.prefix.size(), '\0');
    const ssize_t got = env.Pread(fd, &head[0], head.size(), 0);
    head.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    const bool gzip =
        head.size() >= 2 && static_cast<unsigned char>(head[0]) == 0x1f && static_cast<unsigned char>(head[1]) == 0x8b;
    if (gzip) {
      // Only its mark tells without inflating it; a gzip file read only in
      // part is taken as still there.
      same = r.gzip.size == 0 || GzipMark::Of(fd) == r.gzip;
    } else {
      same = size >= r.offset && Resemble(head, r.prefix, true).how == InputLedger::kStartsAlike;
    }
  }
  env.Close(fd);
  return same;
}

}  // namespace

bool InputLedger::StillInPlace(const Record& r, std::size_t position) const {
  if (!r.file.Known()) return false;
  for (std::size_t j = 0; j < inputs_.size(); ++j) {
    if (j == position || inputs_[j].file != r.file) continue;
    // An input of this run is its file: the log is still there while the
    // file starts as it did (a file cut and written again, or given to
    // another log by the file system, holds another log now; a copy taken
    // before the cut is the log). Starting as it did in fewer bytes than
    // the record keeps is that only under its name, as for the log's own
    // file: another log that got the freed inode may begin with the same
    // lines, or with fewer of them.
    const Probe& p = inputs_[j];
    if (!p.hasPrefix || Finished(r, p.gzip)) return true;
    const Resemblance like = Resemble(p.prefix, r.prefix, true);
    return like.how == kStartsAlike && (Convincing(like) || UnderItsName(p.name, r.lastName));
  }
  std::uint64_t size = 0;
  if (FileId::AtPath(r.lastName, &size) != r.file) return false;
  // At its name, not cut back and still starting as it did (not a new file
  // that was given its freed inode): this input is a copy of it.
  return StillStartsAsItDid(r, size);
}

bool InputLedger::ResembledByAnother(std::size_t id, std::size_t position, const FileId& file, Likeness how,
                                     std::size_t bytes) const {
  const Resemblance mine{how, bytes};
  for (std::size_t j = 0; j < inputs_.size(); ++j) {
    const Probe& p = inputs_[j];
    if (j == position || p.closest != id || (file.Known() && p.file == file)) continue;
    // Another input that is closest to the same record, and as close.
    if (!(Resemblance{p.likeness, p.alikeBytes} < mine)) return true;
  }
  return false;
}
