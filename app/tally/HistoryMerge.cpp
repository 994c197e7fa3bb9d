/*
 * Merges histories by having the history plug-in read, add and write its own streams. Each Add
 * restores one stream into a fresh, configured instance; the first becomes the running sum, and
 * later ones are added to it. Result saves that sum as a stream. A stream that fails to load or
 * leaves bytes over ends in a HostError naming its source, before the sum is touched.
 */
#include "app/tally/HistoryMerge.h"

#include <utility>

#include "app/tally/TallyInstance.h"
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
  HistoryMerge(const PluginDesc& desc, long keepDays) : desc_(desc), keepDays_(keepDays) {}

  void Add(const std::vector<unsigned char>& stream, const std::string& from) override {
    std::unique_ptr<TallyInstance> instance = Made();
    HistoryMerging* history = dynamic_cast<HistoryMerging*>(instance->plugin.get());
    if (history == nullptr) Unreadable(from, "the history plug-in installed does not merge histories");
    Serialize in = Serialize::Borrowing(stream);
    try {
      instance->plugin->LoadState(in);
    } catch (const HostError& e) {
      Unreadable(from, e.what());
    }
    if (!in.AtEnd()) Unreadable(from, std::to_string(in.Remaining()) + " bytes more than it reads back");
    if (sum_ == nullptr) {
      // Moving the pointer leaves the plug-in where it is, so `history` stays valid as long as
      // sum_ holds it.
      sum_ = std::move(instance);
      sumHistory_ = history;
    } else if (!sumHistory_->AddHistory(*history)) {
      Unreadable(from, "the history plug-in does not add it");
    }
  }

  std::vector<unsigned char> Result() const override {
    Serialize out;
    // With no state added, the result is an empty stream.
    if (sum_ != nullptr) sum_->plugin->SaveState(out);
    return out.TakeBytes();
  }

 private:
  // An instance that drops what a run of the merge's options would.
  std::unique_ptr<TallyInstance> Made() const {
    auto instance = std::make_unique<TallyInstance>();
    instance->plugin.reset(desc_.create());
    if (instance->plugin == nullptr) throw HostError("the history plug-in made no instance");
    instance->params.reset(NewParamTable());
    instance->params->SetDefault(nullptr);
    // Must come before LoadSettings, which reads this table; Add loads the state only after that.
    instance->Set("KeepDays", std::to_string(keepDays_));
    instance->plugin->LoadSettings(instance->params.get());
    return instance;
  }

  const PluginDesc& desc_;
  const long keepDays_;
  std::unique_ptr<TallyInstance> sum_;  // the first state's instance, the others added to it
  HistoryMerging* sumHistory_ = nullptr;
};

}  // namespace

// sizeof counts the closing NUL, 9 in all, so 8 characters are compared: "0History[x]" passes,
// "0Hist" does not.
bool IsHistoryName(const std::string& name) { return name.compare(0, sizeof kHistoryName - 1, kHistoryName) == 0; }

std::unique_ptr<TableMerge> HistoryMergeOf(const PluginDesc& desc, long keepDays) {
  return std::make_unique<HistoryMerge>(desc, keepDays);
}
