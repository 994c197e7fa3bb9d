#include "app/tally/TableMerge.h"

#include <climits>

#include "containers/TableStream.h"
#include "host/HostError.h"
#include "host/Serialize.h"
#include "host/String.h"

namespace {

[[noreturn]] void Unreadable(const std::string& from, const std::string& why) {
  throw HostError(from + ": a table's state cannot be merged: " + why);
}

// A tally of hits by a text key in the keyed table's stream format, after
// the plug-in's version word (plugin/VersionedState.h): the tables of the
// error plug-in and of the referrer plug-in.
class HitsTallyMerge : public TableMerge {
 public:
  void Add(const std::vector<unsigned char>& stream, const std::string& from) override {
    std::int32_t version = 0;
    const HitsByKey hits = ReadHitsTally(stream, from, version);
    if (added_ && version != version_) {
      Unreadable(from, "its version " + std::to_string(version) + " is not the " + std::to_string(version_) +
                           " of the other states' table");
    }
    version_ = version;
    added_ = true;
    for (const auto& [key, n] : hits) {
      std::uint64_t& sum = hits_[key];
      if (n > static_cast<std::uint64_t>(INT_MAX) - sum)
        Unreadable(from, "a key's hits would pass " + std::to_string(INT_MAX));
      sum += n;
    }
  }

  std::vector<unsigned char> Result() const override {
    Serialize out;
    out.Write(0, &version_, 4);
    table_stream::WriteWord(out, 1);  // a default, 0, as the plug-ins keep it
    table_stream::WriteWord(out, 0);
    table_stream::WriteWord(out, static_cast<std::int32_t>(hits_.size()));
    for (const auto& [key, n] : hits_) {
      String(key.data(), static_cast<int>(key.size())).SaveState(out);
      table_stream::WriteWord(out, static_cast<std::int32_t>(n));
    }
    return out.TakeBytes();
  }

 private:
  bool added_ = false;
  std::int32_t version_ = 0;
  HitsByKey hits_;
};

}  // namespace

HitsByKey ReadHitsTally(const std::vector<unsigned char>& stream, const std::string& from, std::int32_t& version) {
  HitsByKey hits;
  Serialize in = Serialize::Borrowing(stream);
  try {
    version = 0;
    in.Read(0, &version, 4);
    if (table_stream::ReadWord<std::int32_t>(in) != 0) table_stream::ReadWord<std::int32_t>(in);
    const std::int32_t pairs = table_stream::ReadWord<std::int32_t>(in);
    for (std::int32_t i = 0; i < pairs; ++i) {
      String key;
      key.RestoreState(in);
      const std::int32_t n = table_stream::ReadWord<std::int32_t>(in);
      if (n < 0) Unreadable(from, "it holds a count below 0");
      hits[std::string(key.chars(), static_cast<std::size_t>(key.length()))] += static_cast<std::uint64_t>(n);
    }
  } catch (const HostError& e) {
    Unreadable(from, e.what());
  }
  if (!in.AtEnd()) Unreadable(from, std::to_string(in.Remaining()) + " bytes more than it reads back");
  return hits;
}

std::unique_ptr<TableMerge> MergeOf(KeptTable::Kind) { return std::make_unique<HitsTallyMerge>(); }
