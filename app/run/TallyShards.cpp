#include "app/run/TallyShards.h"

#include <new>
#include <utility>

#include "host/HostError.h"
#include "host/Serialize.h"

// A shard: its instance, the lines of the batch it is handed with their
// keys' hashes, and where each hash was first seen.
class TallyShards::Shard : public DispatchLane {
 public:
  Shard(InstanceSet& instances, std::unique_ptr<Plugin> plugin)
      : DispatchLane(instances, 0), plugin_(std::move(plugin)) {}
  ~Shard() override = default;

  std::vector<std::uint32_t> lines;
  std::vector<std::uint64_t> hashes;  // of the keys at `lines`
  std::uint64_t first = 0;            // the number in the run of the batch's first line
  // Set, the next pass reads the instance's tally for the merge into
  // `counted` instead, and the instance and `seen` are gone after it.
  bool finishing = false;
  ShardPairs counted;

 protected:
  void Pass(const LineBatch& batch, const std::vector<std::uint32_t>& selected) override {
    if (finishing) {
      Finish();
      return;
    }
    for (std::size_t k = 0; k < selected.size(); ++k) {
      // The lines were parsed on other cores: their URLs are asked for a
      // few records ahead, as the counting thread does.
      if (k + kPrefetchDistance < selected.size())
        __builtin_prefetch(batch.lines[selected[k + kPrefetchDistance]].record.url);
      FillRecord(record_, batch.lines[selected[k]].record);
      plugin_->ProcessAccess(record_);
      seen_.Note(hashes[k], first + selected[k]);
    }
  }

 private:
  static const std::size_t kPrefetchDistance = 8;

  void Finish() {
    Serialize stream;
    plugin_->SaveState(stream);
    plugin_.reset();
    counted = ReadShard(stream.TakeBytes(), seen_);
    seen_ = FirstSeen();
  }

  FirstSeen seen_;

 private:
  std::unique_ptr<Plugin> plugin_;
  AccessFormatPlugin record_;
};

TallyShards::TallyShards(InstanceSet& instances, int shards) : instances_(instances) {
  for (int i = 0; i < shards; ++i) {
    std::unique_ptr<Plugin> plugin = instances.MakeShard();
    if (plugin == nullptr) throw HostError("the error plug-in made no instance for a shard");
    auto shard = std::make_unique<Shard>(instances, std::move(plugin));
    shards_.push_back(shard.get());
    lanes_.push_back(std::move(shard));
  }
  instances_.ShardAllTable(true);
}

TallyShards::~TallyShards() {
  if (folded_) return;
  try {
    Fold();
  } catch (...) {
    // The run has failed already, or memory ran out: it ends with that error.
  }
  instances_.ShardAllTable(false);
}

void TallyShards::Start(const LineBatch& batch, const std::vector<std::uint32_t>& selected, std::uint64_t first) {
  for (Shard* shard : shards_) {
    shard->lines.clear();
    shard->hashes.clear();
    shard->first = first;
  }
  for (const std::uint32_t i : selected) {
    const LogRecord& r = batch.lines[i].record;
    if (r.status <= 200) continue;  // the table counts none of these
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
  // Each shard saves and reads its tally, and frees it, on its own thread.
  for (Shard* shard : shards_) {
    shard->finishing = true;
    shard->Start(none_, shard->lines);
  }
  LaneWait(&lanes_).Now();
  std::vector<ShardPairs> counted;
  for (Shard* shard : shards_) counted.push_back(std::move(shard->counted));
  const std::vector<unsigned char> merged = MergeShards(instances_.AllTableState(), counted);
  instances_.LoadAllTable(merged);
  instances_.ShardAllTable(false);
}
