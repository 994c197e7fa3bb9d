/*
 * Remembers how far each log was read and finds a log again by its prefix, the bytes it starts
 * with, not by its file name. Load rebuilds the records from the state file's entries, and
 * AppendEntries turns each record back into several entries that share the prefix as their name.
 * Update creates records and moves the read point forward only; SetCheckpoints, SetFormat and
 * AddRecords then add to the record Find picks, and do nothing without one. Reposition alone can
 * move a read point back. They set changed_ when a difference counts as worth saving.
 */
#include "app/input/InputLedger.h"

#include <algorithm>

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

bool StartsWith(const std::string& text, const std::string& start) {
  return text.compare(0, start.size(), start) == 0;
}

}  // namespace

// Goes over the entries once for each kind. The kInput pass comes first because the others look up
// the record by its prefix, so the order of entries of different kinds in the file does not
// matter.
void InputLedger::Load(const std::vector<StateFile::Entry>& entries, const std::string& fileName) {
  records_.clear();
  changed_ = false;
  for (const StateFile::Entry& e : entries) {
    if (e.kind != StateFile::kInput) continue;
    // Two 64-bit numbers take the first 16 bytes; the rest, which may be nothing, is the last
    // name.
    if (e.payload.size() < 16 || e.name.empty()) {
      throw HostError("state file " + fileName + " holds a damaged input record; it was left unchanged");
    }
    Record r;
    r.prefix = e.name;
    r.offset = little_endian::Load64(e.payload, 0);
    r.lines = little_endian::Load64(e.payload, 8);
    r.lastName.assign(e.payload.begin() + 16, e.payload.end());
    r.records = r.lines;  // a state without the count read records from every log it holds
    records_.push_back(std::move(r));
  }
  for (const StateFile::Entry& e : entries) {
    if (e.kind != StateFile::kInputCheckpoints) continue;
    Record* r = nullptr;
    for (Record& candidate : records_) {
      if (candidate.prefix == e.name) r = &candidate;
    }
    // The payload must be whole checkpoints of 20 bytes: 60 bytes hold three, 50 are refused.
    if (r == nullptr || e.payload.size() % kCheckpointSize != 0 ||
        e.payload.size() / kCheckpointSize > Checkpoint::kMost) {
      throw HostError("state file " + fileName + " holds a damaged input record; it was left unchanged");
    }
    for (std::size_t at = 0; at < e.payload.size(); at += kCheckpointSize) {
      Checkpoint c;
      c.offset = little_endian::Load64(e.payload, at);
      c.mark.length = little_endian::Load32(e.payload, at + 8);
      c.mark.crc = little_endian::Load32(e.payload, at + 12);
      c.mark.lastLine = little_endian::Load32(e.payload, at + 16);
      // Offsets must rise strictly from above 0 and may reach the record's own offset: with that
      // at 1000, 300, 600, 1000 passes and 300, 300 does not. Reposition relies on this order when
      // it drops checkpoints from the end.
      const std::uint64_t before = r->checkpoints.empty() ? 0 : r->checkpoints.back().offset;
      if (c.offset <= before || c.offset > r->offset || c.mark.length > TailMark::kLength || c.mark.length > c.offset) {
        throw HostError("state file " + fileName + " holds a damaged input record; it was left unchanged");
      }
      r->checkpoints.push_back(c);
    }
  }
  for (const StateFile::Entry& e : entries) {
    if (e.kind != StateFile::kInputRecords) continue;
    Record* r = nullptr;
    for (Record& candidate : records_) {
      if (candidate.prefix == e.name) r = &candidate;
    }
    if (e.payload.size() != 8 || r == nullptr) {
      throw HostError("state file " + fileName + " holds a damaged input record; it was left unchanged");
    }
    r->records = little_endian::Load64(e.payload, 0);
  }
  for (const StateFile::Entry& e : entries) {
    if (e.kind != StateFile::kInputFormat) continue;
    Record* r = nullptr;
    for (Record& candidate : records_) {
      if (candidate.prefix == e.name) r = &candidate;
    }
    // Both texts together must use up the payload; bytes left over count as damage.
    std::size_t at = 0;
    if (r == nullptr || !TakeText(e.payload, at, r->format) || !TakeText(e.payload, at, r->w3cFields) ||
        at != e.payload.size()) {
      throw HostError("state file " + fileName + " holds a damaged input record; it was left unchanged");
    }
  }
  for (const StateFile::Entry& e : entries) {
    if (e.kind != StateFile::kInputMarks) continue;
    Record* r = nullptr;
    for (Record& candidate : records_) {
      if (candidate.prefix == e.name) r = &candidate;
    }
    TailMark tail;
    GzipMark gzip;
    // The size is tested before reading, and the record is touched only once the marks have passed
    // the checks below.
    if (e.payload.size() == kMarksSize) ReadMarks(e.payload, tail, gzip);
    if (e.payload.size() != kMarksSize || r == nullptr || tail.length > TailMark::kLength || tail.length > r->offset) {
      throw HostError("state file " + fileName + " holds a damaged input record; it was left unchanged");
    }
    r->tail = tail;
    r->gzip = gzip;
  }
}

void InputLedger::AppendEntries(std::vector<StateFile::Entry>& entries) const {
  for (const Record& r : records_) {
    StateFile::Entry e{StateFile::kInput, r.prefix, {}};
    little_endian::Append64(e.payload, r.offset);
    little_endian::Append64(e.payload, r.lines);
    e.payload.insert(e.payload.end(), r.lastName.begin(), r.lastName.end());
    entries.push_back(std::move(e));
    // A zero length or size stands for no mark, so with neither there is nothing to save, and Load
    // leaves both at their defaults.
    if (r.tail.length > 0 || r.gzip.size > 0) {
      entries.push_back(StateFile::Entry{StateFile::kInputMarks, r.prefix, MarksPayload(r.tail, r.gzip)});
    }
    if (!r.checkpoints.empty()) {
      StateFile::Entry points{StateFile::kInputCheckpoints, r.prefix, {}};
      for (const Checkpoint& c : r.checkpoints) {
        little_endian::Append64(points.payload, c.offset);
        little_endian::Append32(points.payload, c.mark.length);
        little_endian::Append32(points.payload, c.mark.crc);
        little_endian::Append32(points.payload, c.mark.lastLine);
      }
      entries.push_back(std::move(points));
    }
    // Written even when the count is 0: without this entry Load would take the number of lines for
    // it.
    StateFile::Entry shown{StateFile::kInputRecords, r.prefix, {}};
    little_endian::Append64(shown.payload, r.records);
    entries.push_back(std::move(shown));
    if (!r.format.empty()) {
      StateFile::Entry format{StateFile::kInputFormat, r.prefix, {}};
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

// Matches when either prefix starts with the other, since a log may have grown or been seen
// shorter before. The longest stored prefix wins: with "ab" and "abcd" stored, both "abcde" and
// "a" find "abcd". Of equally long ones the first is kept.
InputLedger::Record* InputLedger::Find(const std::string& prefix) {
  if (prefix.empty()) return nullptr;
  Record* best = nullptr;
  for (Record& r : records_) {
    const bool same = StartsWith(prefix, r.prefix) || StartsWith(r.prefix, prefix);
    if (same && (best == nullptr || r.prefix.size() > best->prefix.size())) best = &r;
  }
  return best;
}

void InputLedger::Update(const std::string& prefix, std::uint64_t offset, std::uint64_t lines,
                         const std::string& name, const TailMark& tail, const GzipMark& gzip) {
  if (prefix.empty()) return;  // an empty log has nothing to remember
  Record* r = Find(prefix);
  if (r == nullptr) {
    records_.push_back(Record{prefix, offset, lines, name, tail, gzip, 0, {}, {}, {}, true});
    changed_ = true;
    return;
  }
  // A copy to compare with at the end, so that reading a log again without news does not set
  // changed_.
  const Record before = *r;
  r->readThisRun = true;
  // Keep the longer of the two prefixes: it tells logs apart better.
  if (prefix.size() > r->prefix.size()) r->prefix = prefix;
  if (offset > r->offset) {
    r->offset = offset;
    r->lines = lines;
    r->tail = TailMark();  // a mark of the old offset tells nothing of the new one
    r->checkpoints.clear();  // placed again for a plain file read this far
  }
  // The tail mark belongs to one offset, so it is taken only when it was made at the record's read
  // point. With the record at 500, a call with 300 leaves the tail alone, and one with 500 renews
  // it.
  if (offset == r->offset && tail.length > 0) r->tail = tail;
  if (gzip.size > 0) r->gzip = gzip;
  r->lastName = name;
  // A new lastName alone does not count as a change; lines changes only together with the offset.
  changed_ = changed_ || r->prefix != before.prefix || r->offset != before.offset || !(r->tail == before.tail) ||
             !(r->gzip == before.gzip);
}

// Comes after Update, which creates the record and clears the checkpoints when the read point
// advances. The offsets must rise and stay within the record's offset, or Load refuses the saved
// state.
void InputLedger::SetCheckpoints(const std::string& prefix, std::vector<Checkpoint> checkpoints) {
  Record* r = Find(prefix);
  if (r == nullptr) return;
  if (r->checkpoints.size() != checkpoints.size()) changed_ = true;
  r->checkpoints = std::move(checkpoints);
}

void InputLedger::SetFormat(const std::string& prefix, const std::string& format, const std::string& w3cFields) {
  Record* r = Find(prefix);
  if (r == nullptr || (r->format == format && r->w3cFields == w3cFields)) return;
  r->format = format;
  r->w3cFields = w3cFields;
  changed_ = true;
}

void InputLedger::AddRecords(const std::string& prefix, std::uint64_t records) {
  Record* r = Find(prefix);
  if (r == nullptr || records == 0) return;
  // Only the step from none to some sets changed_: going from 0 to 40 does, going from 40 to 45
  // does not.
  if (r->records == 0) changed_ = true;  // its format is known from now on
  r->records += records;
}

// Finds the record whose prefix shares the most whole lines with `prefix` before the two differ.
// For "a\nbc\nd" against "a\nbx\n" the first difference is at 3, the last line end before it at 1,
// so 2 bytes are shared. On a tie the earlier record stays.
InputLedger::Record* InputLedger::FindSharingLines(const std::string& prefix) {
  Record* best = nullptr;
  std::size_t bestShared = 0;
  for (Record& r : records_) {
    // std::mismatch takes no end for the second range, so the comparison is cut to the shorter
    // prefix.
    const std::size_t n = std::min(prefix.size(), r.prefix.size());
    const std::size_t differ = static_cast<std::size_t>(
        std::mismatch(prefix.begin(), prefix.begin() + static_cast<long>(n), r.prefix.begin()).first - prefix.begin());
    if (differ == n) continue;  // one starts with the other: Find's
    // The search starts before the differing byte, so that only a line end common to both counts.
    // The test for 0 keeps the subtraction from wrapping.
    const std::size_t lineEnd = prefix.rfind('\n', differ == 0 ? 0 : differ - 1);
    if (differ == 0 || lineEnd == std::string::npos) continue;
    if (lineEnd + 1 > bestShared) {
      best = &r;
      bestShared = lineEnd + 1;
    }
  }
  return best;
}

// Sets the read point without comparing it, so it can go back as well as forward; the gzip mark,
// format and record count stay. Checkpoints at or after the new offset go: of 200, 400 and 600, an
// offset of 400 leaves only 200.
void InputLedger::Reposition(const std::string& prefix, std::uint64_t offset, std::uint64_t lines,
                             const std::string& name, const TailMark& tail, const std::string& formerPrefix) {
  Record* r = Find(prefix);
  // When the start of the log has changed, Find no longer matches, and the record is looked up by
  // exactly the prefix it was stored under.
  if (r == nullptr && !formerPrefix.empty()) {
    for (Record& candidate : records_) {
      if (candidate.prefix == formerPrefix) r = &candidate;
    }
  }
  if (r == nullptr) return;
  // The shorter prefix, so that the log still matches it once lines other
  // than the ones cut away follow.
  r->prefix = prefix;
  r->offset = offset;
  r->lines = lines;
  r->lastName = name;
  r->tail = tail;
  r->readThisRun = true;
  // Those after the new read point stand for content that is gone.
  while (!r->checkpoints.empty() && r->checkpoints.back().offset >= offset) r->checkpoints.pop_back();
  changed_ = true;
}
