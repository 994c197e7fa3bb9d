#include "app/run/TallyShards.h"

#include <utility>

#include "host/HostError.h"
#include "host/Serialize.h"

// A shard: an instance for each table, the lines of the batch it is
// handed with their keys' hashes, and where each hash was first seen. One
// FirstSeen serves every table: a key's records all have its status, so
// the first record of a key that one of the tables counts is the first
// record of that key.
class TallyShards::Shard : public DispatchLane {
 public:
  Shard(InstanceSet& instances, const std::vector<std::size_t>& tables) : DispatchLane(instances, 0) {
    for (const std::size_t i : tables) {
      plugins_.push_back(instances.MakeShard(i));
      if (plugins_.back() == nullptr) throw HostError("the error plug-in made no instance for a shard");
      filters_.push_back(instances.FilterOf(i));
    }
  }
  ~Shard() override = default;

  std::vector<std::uint32_t> lines;
  std::vector<std::uint64_t> hashes;  // of the keys at `lines`
  std::uint64_t first = 0;            // the number in the run of the batch's first line
  // Set, the next pass reads each instance's tally for the merge into
  // `counted` (a table's at its place) instead, and the instances are gone
  // after it.
  bool finishing = false;
  std::vector<ShardPairs> counted;

 protected:
  void Pass(const LineBatch& batch, const std::vector<std::uint32_t>& selected) override {
    if (finishing) {
      Finish();
      return;
    }
    for (std::size_t k = 0; k < selected.size(); ++k) {
      // The lines were parsed on other cores: their URLs are asked for a
      // few records ahead, as the counting thread does.
      if (k + kPrefetchDistance < selected.size()) {
        __builtin_prefetch(batch.lines[selected[k + kPrefetchDistance]].record.url);
      }
      FillRecord(record_, batch.lines[selected[k]].record);
      for (std::size_t t = 0; t < plugins_.size(); ++t) {
        if (filters_[t] == nullptr || filters_[t]->Accepts(record_)) plugins_[t]->ProcessAccess(record_);
      }
      seen_.Note(hashes[k], first + selected[k]);
    }
  }

 private:
  static const std::size_t kPrefetchDistance = 8;

  void Finish() {
    for (auto& plugin : plugins_) {
      Serialize stream;
      plugin->SaveState(stream);
      plugin.reset();
      counted.push_back(ReadShard(stream.TakeBytes(), seen_));
    }
    seen_ = FirstSeen();
  }

  std::vector<std::unique_ptr<Plugin>> plugins_;  // table by table
  std::vector<const Filter*> filters_;            // the tables', held by their instances
  FirstSeen seen_;
  AccessFormatPlugin record_;
};

TallyShards::TallyShards(InstanceSet& instances, const std::vector<std::size_t>& tables, int shards)
    : instances_(instances), tables_(tables) {
  for (int i = 0; i < shards; ++i) {
    auto shard = std::make_unique<Shard>(instances, tables);
    shards_.push_back(shard.get());
    lanes_.push_back(std::move(shard));
  }
  for (const std::size_t i : tables_) instances_.ShardTable(i, true);
}

TallyShards::~TallyShards() {
  if (folded_) return;
  try {
    Fold();
  } catch (...) {
    // The run has failed already, or memory ran out: it ends with that error.
  }
  for (const std::size_t i : tables_) instances_.ShardTable(i, false);
}

void TallyShards::Start(const LineBatch& batch, const std::vector<std::uint32_t>& selected, std::uint64_t first) {
  for (Shard* shard : shards_) {
    shard->lines.clear();
    shard->hashes.clear();
    shard->first = first;
  }
  for (const std::uint32_t i : selected) {
    const LogRecord& r = batch.lines[i].record;
    if (r.status <= 200) continue;  // the tables count none of these
    const char* url = r.url != nullptr ? r.url : "";
    std::size_t length = static_cast<std::size_t>(r.urlLength);
    if (r.queryLength > 0) {
      // The URL as the plug-in reads it (AccessFormatPlugin::GetURL).
      url_.assign(url, length).append(1, '?').append(r.query, static_cast<std::size_t>(r.queryLength));
      url = url_.data();
      length = url_.size();
    }
    const std::uint64_t hash = ShardKeyHash(r.status, url, length);
    Shard& shard = *shards_[ShardOf(hash)];
    shard.lines.push_back(i);
    shard.hashes.push_back(hash);
  }
  for (Shard* shard : shards_) {
    if (!shard->lines.empty()) shard->Start(batch, shard->lines);
  }
}

void TallyShards::Fold() {
  folded_ = true;
  LaneWait(&lanes_).Now();
  // Each shard saves and reads its tallies, and frees them, on its own
  // thread.
  for (Shard* shard : shards_) {
    shard->finishing = true;
    shard->Start(none_, shard->lines);
  }
  LaneWait(&lanes_).Now();
  for (std::size_t t = 0; t < tables_.size(); ++t) {
    std::vector<ShardPairs> counted;
    for (Shard* shard : shards_) counted.push_back(std::move(shard->counted[t]));
    const std::vector<unsigned char> merged = MergeShards(instances_.TableState(tables_[t]), counted);
    instances_.LoadTable(tables_[t], merged);
    instances_.ShardTable(tables_[t], false);
  }
}
