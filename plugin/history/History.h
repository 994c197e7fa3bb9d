#ifndef TARNWELL_PLUGIN_HISTORY_HISTORY_H_
#define TARNWELL_PLUGIN_HISTORY_HISTORY_H_

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <unordered_map>
#include <vector>

#include "host/HistorySource.h"
#include "host/Plugin.h"
#include "plugin/PluginTemplate.h"
#include "plugin/history/KeyHistory.h"

class AccessFormatPlugin;
class Serialize;

// The page plug-in of what changed: for each failing (status, URL) of a
// 4xx or 5xx status, its history (KeyHistory), and the day of the last
// record of all runs ("now", from the records' own times, never the
// clock: a replay of old logs gives the page its runs gave). Its page part
// opens with three lists, New failures, Rising and Gone quiet
// (HistoryReport), each with a sparkline of its last kSparkDays days; the
// same lists as data through HistorySource. A record without a time is
// not in it.
//
// A pair not seen for "KeepDays" days (default kDefaultKeepDays) is
// dropped from the history, and counted as dropped; the error plug-in's
// table keeps it.
//
// The host owns each instance and calls it from one thread at a time.
class History : public PluginTemplate<PagePlugin, History>, public HistorySource, public HistoryMerging {
 public:
  // Version 2 keeps each pair's first run; a state of version 1 is read
  // with every pair's unknown.
  static const int kStateVersion = 2;
  static const int kDefaultKeepDays = 400;
  static const int kListRows = 50;  // rows of each list on the page
  static const int kSparkDays = 14;
  static const std::uint64_t kFloor = 5;  // hits of a week, at least, to rise or go quiet

  History();
  ~History() override;

  // Reads "KeepDays", "Merged" (1: the state restored is a merge of
  // servers' states, whose new failures are those of the last day), "Run"
  // (this run's number on the state) and "FollowFrom" (a follow's first
  // run's; 0 or none: not a follow) and "Begins" (1: the history begins
  // with this run over a state of earlier runs, and tells nothing new).
  void LoadSettings(ParamTable* params) override;
  void LoadState(Serialize& stream) override;
  void SaveState(Serialize& stream) override;
  void ResetState() override;
  void ProcessAccess(AccessFormatPlugin& record) override;
  // "0History", then the filter's text: never the name of an error table.
  void GetFullName(ParamTable& params, String& fullName, int number) override;
  void OutputHTML(std::ostream& os, ParamTable& params) override;

  HistoryReport Report(std::size_t most) override;
  void ListKeys(std::vector<HistoryRow>& rows) override;
  bool AddHistory(HistoryMerging& other) override;

  // Adds `other`'s pairs to these: each pair's history added (KeyHistory's
  // Add), "now" the later one, the dropped summed. For a merge of states.
  void Add(const History& other);

 private:
  // Drops the pairs not seen for keepDays_ up to now.
  void Trim();
  HistoryRow RowOf(const std::string& key, const KeyHistory& h, bool allDays) const;
  void ReadKey(Serialize& stream, int version);

  std::unordered_map<std::string, KeyHistory> keys_;
  // The last report, for as long as nothing is counted or restored: the
  // page and the outputs for programs ask for the same one.
  bool reported_ = false;
  std::size_t reportedMost_ = 0;
  HistoryReport report_;
  bool trimmed_ = false;  // since the last record or restore
  std::string scratch_;   // the key of the record being counted
  bool hasNow_ = false;
  std::int64_t now_ = 0;
  bool earlierNow_ = false;  // whether the state restored held a record
  std::uint64_t dropped_ = 0;
  std::int64_t keepDays_ = kDefaultKeepDays;
  bool merged_ = false;  // "Merged"
  bool begins_ = false;  // "Begins"
  std::uint64_t run_ = 0, followFrom_ = 0;
};

#endif  // TARNWELL_PLUGIN_HISTORY_HISTORY_H_
