#include "app/input/InputLedger.h"

#include <algorithm>

#include "host/HostError.h"
#include "host/LittleEndian.h"

namespace {

// The marks entry: the tail mark, then the gzip mark.
const std::size_t kMarksSize = 3 * 4 + 2 * 8 + 4;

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

void ReadMarks(const std::vector<unsigned char>& in, TailMark& tail, GzipMark& gzip) {
  tail.length = little_endian::Load32(in, 0);
  tail.crc = little_endian::Load32(in, 4);
  tail.lastLine = little_endian::Load32(in, 8);
  gzip.size = little_endian::Load64(in, 12);
  gzip.trailer = little_endian::Load64(in, 20);
  gzip.headCrc = little_endian::Load32(in, 28);
}

bool StartsWith(const std::string& text, const std::string& start) {
  return text.compare(0, start.size(), start) == 0;
}

}  // namespace

void InputLedger::Load(const std::vector<StateFile::Entry>& entries, const std::string& fileName) {
  records_.clear();
  changed_ = false;
  for (const StateFile::Entry& e : entries) {
    if (e.kind != StateFile::kInput) continue;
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
    if (e.kind != StateFile::kInputMarks) continue;
    Record* r = nullptr;
    for (Record& candidate : records_) {
      if (candidate.prefix == e.name) r = &candidate;
    }
    TailMark tail;
    GzipMark gzip;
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
    if (r.tail.length > 0 || r.gzip.size > 0) {
      entries.push_back(StateFile::Entry{StateFile::kInputMarks, r.prefix, MarksPayload(r.tail, r.gzip)});
    }
    StateFile::Entry shown{StateFile::kInputRecords, r.prefix, {}};
    little_endian::Append64(shown.payload, r.records);
    entries.push_back(std::move(shown));
  }
}

const InputLedger::Record* InputLedger::FindFinished(const GzipMark& mark) const {
  if (mark.size == 0) return nullptr;
  for (const Record& r : records_) {
    if (r.gzip == mark) return &r;
  }
  return nullptr;
}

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
    records_.push_back(Record{prefix, offset, lines, name, tail, gzip, 0, true});
    changed_ = true;
    return;
  }
  const Record before = *r;
  r->readThisRun = true;
  // Keep the longer of the two prefixes: it tells logs apart better.
  if (prefix.size() > r->prefix.size()) r->prefix = prefix;
  if (offset > r->offset) {
    r->offset = offset;
    r->lines = lines;
    r->tail = TailMark();  // a mark of the old offset tells nothing of the new one
  }
  if (offset == r->offset && tail.length > 0) r->tail = tail;
  if (gzip.size > 0) r->gzip = gzip;
  r->lastName = name;
  changed_ = changed_ || r->prefix != before.prefix || r->offset != before.offset || !(r->tail == before.tail) ||
             !(r->gzip == before.gzip);
}

void InputLedger::AddRecords(const std::string& prefix, std::uint64_t records) {
  Record* r = Find(prefix);
  if (r == nullptr || records == 0) return;
  if (r->records == 0) changed_ = true;  // its format is known from now on
  r->records += records;
}

InputLedger::Record* InputLedger::FindSharingLines(const std::string& prefix) {
  Record* best = nullptr;
  std::size_t bestShared = 0;
  for (Record& r : records_) {
    const std::size_t n = std::min(prefix.size(), r.prefix.size());
    const std::size_t differ = static_cast<std::size_t>(
        std::mismatch(prefix.begin(), prefix.begin() + static_cast<long>(n), r.prefix.begin()).first - prefix.begin());
    if (differ == n) continue;  // one starts with the other: Find's
    const std::size_t lineEnd = prefix.rfind('\n', differ == 0 ? 0 : differ - 1);
    if (differ == 0 || lineEnd == std::string::npos) continue;
    if (lineEnd + 1 > bestShared) {
      best = &r;
      bestShared = lineEnd + 1;
    }
  }
  return best;
}

void InputLedger::Reposition(const std::string& prefix, std::uint64_t offset, std::uint64_t lines,
                             const std::string& name, const TailMark& tail, const std::string& formerPrefix) {
  Record* r = Find(prefix);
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
  changed_ = true;
}
