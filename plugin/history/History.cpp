/*
 * Keeps a history per failing status and URL, fed by ProcessAccess or merged in by Add, and
 * carries it between runs through SaveState and LoadState. The pairs share one last day, now_,
 * against which Trim measures their age. Counting, merging and restoring clear reported_ and
 * trimmed_, so that trimming and the cached report are done anew. Settings must be loaded before
 * records are counted, because a new pair is stamped with run_ at its first hit.
 */
#include "plugin/history/History.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <limits>
#include <utility>

#include "host/AccessFormatPlugin.h"
#include "host/HostError.h"
#include "host/LittleEndian.h"
#include "host/Serialize.h"
#include "plugin/VersionedState.h"

namespace {

// A pair in the state stream: its first and last day, hits and first run
// (not in version 1), then each of its kept days that has hits, as the
// days before its last one (0 to kDays - 1) and the hits.
const unsigned kFixedBytesOfVersion1 = 4 + 4 + 8;
const unsigned kFixedBytes = kFixedBytesOfVersion1 + 8;
const unsigned kDayBytes = 1 + 4;
const unsigned kHeadBytes = 1 + 8 + 8;  // whether now is known, now, dropped

// Clamps where a plain cast would wrap: day 2147483648 becomes 2147483647, not a day in the far
// past.
std::int32_t DayIn32(std::int64_t day) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(day, std::numeric_limits<std::int32_t>::min(),
                                                            std::numeric_limits<std::int32_t>::max()));
}

// Whether `key` is a failure's: three digits of a 4xx or 5xx status, a TAB.
bool IsFailureKey(const std::string& key) {
  return key.size() >= 4 && (key[0] == '4' || key[0] == '5') && key[1] >= '0' && key[1] <= '9' && key[2] >= '0' &&
         key[2] <= '9' && key[3] == '\t';
}

// Its days with hits, appended to `out`; how many.
std::uint32_t Encode(const KeyHistory& h, std::vector<unsigned char>& out) {
  little_endian::Append32(out, static_cast<std::uint32_t>(h.first));
  little_endian::Append32(out, static_cast<std::uint32_t>(h.last));
  little_endian::Append64(out, h.hits);
  little_endian::Append64(out, h.firstRun);
  std::uint32_t days = 0;
  // Offsets rise from 0, the strict order Decode demands: with last at 100 and hits on days 100
  // and 97, this writes 0 and 3 and returns 2.
  for (int back = 0; back < KeyHistory::kDays; ++back) {
    const std::uint32_t n = h.On(h.last - back);
    if (n == 0) continue;
    out.push_back(static_cast<unsigned char>(back));
    little_endian::Append32(out, n);
    ++days;
  }
  return days;
}

unsigned FixedBytesOf(int version) { return version == 1 ? kFixedBytesOfVersion1 : kFixedBytes; }

// The history of `days` days with hits at `from`, in a state of
// `version`; throws HostError for days out of order or outside the window.
KeyHistory Decode(const unsigned char* from, std::uint32_t days, int version) {
  KeyHistory h;
  h.first = static_cast<std::int32_t>(little_endian::Load32(from));
  h.last = static_cast<std::int32_t>(little_endian::Load32(from + 4));
  h.hits = little_endian::Load64(from + 8);
  if (version != 1) h.firstRun = little_endian::Load64(from + kFixedBytesOfVersion1);
  // Starting at -1 lets offset 0 through first; after that each offset must exceed the one before,
  // which also rules out duplicates.
  int before = -1;
  for (std::uint32_t i = 0; i < days; ++i) {
    const unsigned char* day = from + FixedBytesOf(version) + kDayBytes * i;
    const std::uint32_t n = little_endian::Load32(day + 1);
    if (day[0] <= before || day[0] >= KeyHistory::kDays || n == 0) {
      throw HostError("a pair of the history has its days out of order, outside its window or without hits");
    }
    before = day[0];
    // perDay is a ring indexed by the day modulo kDays. C++ remainders take the dividend's sign,
    // so kDays is added before the second modulo: day -1 lands in slot kDays - 1. The subtraction
    // is done in 64 bits, so a day near the 32-bit minimum can't overflow.
    const std::int64_t d = static_cast<std::int64_t>(h.last) - day[0];
    h.perDay[static_cast<std::size_t>(((d % KeyHistory::kDays) + KeyHistory::kDays) % KeyHistory::kDays)] = n;
  }
  return h;
}

}  // namespace

History::History() : PluginTemplate<PagePlugin, History>(String("TarnwellHistory")) { showOnPage = 1; }

History::~History() = default;

void History::LoadSettings(ParamTable* params) {
  PagePlugin::LoadSettings(params);
  if (params == nullptr) return;
  if (VTExp* keep = (*params)[CSString("KeepDays")]) {
    const String text = keep->ToString();
    // atoll gives 0 for text that is no number, so such a value, like zero or a negative one,
    // leaves keepDays_ unchanged.
    const long long days = std::atoll(text.chars());
    if (days > 0) keepDays_ = days;
  }
  if (VTExp* merged = (*params)[CSString("Merged")]) merged_ = merged->ToString() == String("1");
  if (VTExp* begins = (*params)[CSString("Begins")]) begins_ = begins->ToString() == String("1");
  if (VTExp* run = (*params)[CSString("Run")]) run_ = std::strtoull(run->ToString().chars(), nullptr, 10);
  if (VTExp* from = (*params)[CSString("FollowFrom")]) {
    followFrom_ = std::strtoull(from->ToString().chars(), nullptr, 10);
  }
}

// Settings such as keepDays_ and run_ survive a reset; only what records or a restored state
// brought is cleared.
void History::ResetState() {
  keys_.clear();
  reported_ = trimmed_ = false;
  hasNow_ = earlierNow_ = false;
  now_ = 0;
  dropped_ = 0;
}

void History::ProcessAccess(AccessFormatPlugin& record) {
  if (!record.HasDay()) return;
  reported_ = trimmed_ = false;
  const std::int64_t day = record.Day();
  // now_ only moves forward here, and before the status test, so successes count towards it and
  // records logged late don't pull it back.
  if (!hasNow_ || day > now_) now_ = day;
  hasNow_ = true;
  const int status = record.GetStatusCode();
  if (status < 400 || status > 599) return;
  const char digits[3] = {static_cast<char>('0' + status / 100), static_cast<char>('0' + status / 10 % 10),
                          static_cast<char>('0' + status % 10)};
  scratch_.assign(digits, 3);
  scratch_ += '\t';
  scratch_.append(record.UrlChars(), static_cast<std::size_t>(record.UrlLength()));
  const auto found = keys_.find(scratch_);
  if (found != keys_.end()) {
    found->second.Hit(DayIn32(day));
    return;
  }
  // Marked as first seen in this run, which Report relies on when an earlier run's state was
  // restored.
  KeyHistory h = KeyHistory::Of(DayIn32(day));
  h.fresh = true;
  h.firstRun = run_;
  keys_.emplace(scratch_, h);
}

void History::GetFullName(ParamTable& params, String& fullName, int number) {
  (void)params;
  String result = String::IntToStr(number);
  result.cat(String("History"), -1);
  result.cat(filter.ToParamStr(), -1);
  fullName.cpy(result);
}

// With keepDays_ at 400 and now_ at 1000, a pair last seen on day 600 stays and one of day 599
// goes. dropped_ is saved with the state, so it sums over runs.
void History::Trim() {
  if (!hasNow_ || trimmed_) return;
  trimmed_ = true;
  for (auto it = keys_.begin(); it != keys_.end();) {
    if (now_ - it->second.last > keepDays_) {
      it = keys_.erase(it);
      ++dropped_;
    } else {
      ++it;
    }
  }
}

// Trimming comes first, so that the head's dropped_ and the count agree with the pairs written
// after them.
void History::SaveState(Serialize& stream) {
  Trim();
  const std::int32_t version = kStateVersion;
  stream.Write(0, &version, 4);
  unsigned char head[kHeadBytes];
  head[0] = hasNow_ ? 1 : 0;
  little_endian::Store64(head + 1, static_cast<std::uint64_t>(now_));
  little_endian::Store64(head + 9, dropped_);
  stream.Write(1, head, kHeadBytes);
  unsigned char count[8];
  little_endian::Store64(count, keys_.size());
  stream.Write(1, count, 8);
  std::vector<unsigned char> body;
  for (const auto& [key, h] : keys_) {
    // The sizes go out ahead of the body, so ReadKey knows its length: 404, a TAB and /a with two
    // days of hits take 6 + 24 + 10 = 40 bytes.
    body.assign(key.begin(), key.end());
    const std::uint32_t days = Encode(h, body);
    unsigned char sizes[8];
    little_endian::Store32(sizes, static_cast<std::uint32_t>(key.size()));
    little_endian::Store32(sizes + 4, days);
    stream.Write(2, sizes, 8);
    stream.Write(3, body.data(), static_cast<unsigned>(body.size()));
  }
}

void History::LoadState(Serialize& stream) {
  ResetState();
  const int version = ReadStateVersion(stream);
  if (version != 1 && version != kStateVersion) {
    SayStateDiscarded(name);
    return;
  }
  unsigned char head[kHeadBytes];
  stream.Read(1, head, kHeadBytes);
  if (head[0] > 1) throw HostError("the history's flag of a known day is neither 0 nor 1");
  // earlierNow_ notes that the restored state already held a record; ProcessAccess sets only
  // hasNow_, which lets Report tell the two apart.
  hasNow_ = earlierNow_ = head[0] == 1;
  // now_ must be set before the pairs are read, as ReadKey checks each last day against it.
  now_ = static_cast<std::int64_t>(little_endian::Load64(head + 1));
  dropped_ = little_endian::Load64(head + 9);
  unsigned char count[8];
  stream.Read(1, count, 8);
  const std::uint64_t n = little_endian::Load64(count);
  for (std::uint64_t i = 0; i < n; ++i) ReadKey(stream, version);
  reported_ = trimmed_ = false;
}

void History::ReadKey(Serialize& stream, int version) {
  unsigned char sizes[8];
  stream.Read(2, sizes, 8);
  const std::uint64_t length = little_endian::Load32(sizes), days = little_endian::Load32(sizes + 4);
  const unsigned fixed = FixedBytesOf(version);
  // Checked before the buffer is allocated, so a corrupt length can't ask for more than the stream
  // holds; the sum is taken in 64 bits, where a 32-bit length can't overflow it.
  if (days > KeyHistory::kDays || length + fixed + kDayBytes * days > stream.Remaining()) {
    throw HostError("a pair of the history is longer than its stream");
  }
  std::vector<unsigned char> body(length + fixed + kDayBytes * days);
  stream.Read(3, body.data(), static_cast<unsigned>(body.size()));
  std::string key(body.begin(), body.begin() + static_cast<std::ptrdiff_t>(length));
  const KeyHistory h = Decode(body.data() + length, static_cast<std::uint32_t>(days), version);
  if (!IsFailureKey(key)) throw HostError("a key of the history is not a 4xx or 5xx status, a TAB and a URL");
  if (h.first > h.last || !hasNow_ || h.last > now_ || h.hits == 0) {
    throw HostError("a pair of the history has its days out of order or no hit");
  }
  if (!keys_.emplace(std::move(key), h).second) throw HostError("a pair of the history is in it twice");
}

void History::Add(const History& other) {
  for (const auto& [key, h] : other.keys_) {
    const auto found = keys_.find(key);
    if (found == keys_.end()) {
      keys_.emplace(key, h);
    } else {
      found->second.Add(h);
    }
  }
  reported_ = trimmed_ = false;
  // Done before hasNow_ is updated below: when only the other history has a day, its now_ is taken
  // even if it is less than the 0 held here.
  if (other.hasNow_ && (!hasNow_ || other.now_ > now_)) now_ = other.now_;
  hasNow_ = hasNow_ || other.hasNow_;
  dropped_ += other.dropped_;
}

// Another kind of HistoryMerging makes the cast null, and false tells the caller that nothing was
// added.
bool History::AddHistory(HistoryMerging& other) {
  const History* history = dynamic_cast<const History*>(&other);
  if (history == nullptr) return false;
  Add(*history);
  return true;
}
