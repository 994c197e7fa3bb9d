#include "app/tally/HistoryMerge.h"

#include <utility>

#include "host/HistorySource.h"
#include "host/HostError.h"
#include "host/Plugin.h"
#include "host/Serialize.h"

namespace {

const char kHistoryName[] = "0History";

[[noreturn]] void Unreadable(const std::string& from, const std::string& why) {
  throw HostError(from + ": the history of the failures cannot be merged: " + why);
}

class HistoryMerge : public TableMerge {
 public:
  explicit HistoryMerge(const PluginDesc& desc) : desc_(desc) {}

  void Add(const std::vector<unsigned char>& stream, const std::string& from) override {
    std::unique_ptr<Plugin> plugin(desc_.create());
    HistoryMerging* history = dynamic_cast<HistoryMerging*>(plugin.get());
    if (history == nullptr) Unreadable(from, "the history plug-in installed does not merge histories");
    Serialize in = Serialize::Borrowing(stream);
    try {
      plugin->LoadState(in);
    } catch (const HostError& e) {
      Unreadable(from, e.what());
    }
    if (!in.AtEnd()) Unreadable(from, std::to_string(in.Remaining()) + " bytes more than it reads back");
    if (sum_ == nullptr) {
      sum_ = std::move(plugin);
      sumHistory_ = history;
    } else if (!sumHistory_->AddHistory(*history)) {
      Unreadable(from, "the history plug-in does not add it");
    }
  }

  std::vector<unsigned char> Result() const override {
    Serialize out;
    if (sum_ != nullptr) sum_->SaveState(out);
    return out.TakeBytes();
  }

 private:
  const PluginDesc& desc_;
  std::unique_ptr<Plugin> sum_;  // the first state's instance, the others added to it
  HistoryMerging* sumHistory_ = nullptr;
};

}  // namespace

bool IsHistoryName(const std::string& name) { return name.compare(0, sizeof kHistoryName - 1, kHistoryName) == 0; }

std::unique_ptr<TableMerge> HistoryMergeOf(const PluginDesc& desc) { return std::make_unique<HistoryMerge>(desc); }
