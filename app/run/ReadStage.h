#ifndef TARNWELL_APP_RUN_READSTAGE_H_
#define TARNWELL_APP_RUN_READSTAGE_H_

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "app/input/InputLedger.h"
#include "app/input/InputMarks.h"
#include "app/input/InputSummary.h"
#include "app/input/LogInput.h"
#include "app/input/ProgressLine.h"
#include "app/input/SkipNotices.h"
#include "app/parse/ParseWorkers.h"
#include "app/run/DispatchLane.h"
#include "app/run/InputStream.h"
#include "app/run/RunOptions.h"
#include "app/run/TallyShards.h"
#include "app/state/RunTotals.h"
#include "app/tally/InstanceSet.h"
#include "host/AccessFormatPlugin.h"
#include "host/HostError.h"

// The run's reading stage: reads the inputs of one run, in their order.
// Has each found where it goes on from what earlier runs read (the input
// ledger, Resumption), reads it in chunks on a thread of its own, has the
// chunks parsed on the parsing threads, and passes the records to the
// instances in input order from the calling thread. Skipped lines are
// told on `err` (the first few) and counted.
//
// With parsing threads, the next input that no earlier run read (each on a
// first run) is read and parsed ahead while the one before it is counted,
// in a bounded number of batches; when its turn comes, one found to be
// known by then is read again as if it had not been.
class ReadStage {
 public:
  // Fewer lines than this, none a record, are too few to call a log's
  // format wrong: a torn line or two of junk are skipped lines.
  static const std::uint64_t kLinesToJudgeAFormat = 10;

  // With `crawlers` (for --crawlers), records are told a crawler's or a
  // person's as they are parsed; it must outlive the stage.
  ReadStage(const RunOptions& options, std::ostream& err, const CrawlerClassifier* crawlers = nullptr);
  ~ReadStage();
  ReadStage(const ReadStage&) = delete;
  ReadStage& operator=(const ReadStage&) = delete;

  // The inputs that Read will be called for, in order: the ledger learns
  // which files they are and how they begin, and the next of them may be
  // read ahead.
  void Expect(const std::vector<std::string>& inputs, InputLedger& ledger);
  // Reads one input, dispatching its new records. REQUIRES: after Expect,
  // the inputs in its order.
  InputSummary Read(const std::string& path, InstanceSet& instances, InputLedger& ledger, RunTotals& run);
  // Bytes read from the inputs' files so far (compressed bytes for gzip):
  // their content, and what the checks that a log is still what was read
  // looked at.
  std::uint64_t InputBytesRead() const { return bytesBefore_ + (BytesReadByMarks() - marksBefore_); }
  // Records read so far that name a virtual host.
  std::uint64_t HostRecords() const { return hostRecords_; }
  // Ends the counting: the tables counted in shards, if any, are put
  // together (TallyShards::Fold). REQUIRES: after the last Read, before
  // anything reads the instances.
  void Finish();

 private:
  // An input that the ledger knows as a gzip file read to its end: not
  // read again, only marked as this input's.
  InputSummary Finished(LogInput& input, const GzipMark& gzip, std::size_t position, InputSummary summary,
                        InputLedger& ledger);
  // Reads an input opened in this turn (not read ahead) and known by its
  // first bytes, if at all: a new log, or one read before, from where it
  // goes on (Resumption).
  InputSummary ReadOn(const std::string& path, std::unique_ptr<LogInput> input, const GzipMark& gzip,
                      std::size_t position, InputSummary summary, InstanceSet& instances, InputLedger& ledger,
                      RunTotals& run);
  // What earlier runs knew of the format of a log read before: the
  // summary tells another format than this run's, and a W3C log has the
  // layout it had where it was read to.
  void TakeFormatOf(const InputLedger::Record& known, InputSummary& summary);
  // The layout of a W3C log at where `in` is: its last #Fields: line
  // before there; null when it has none.
  std::shared_ptr<const W3cFields> FieldsBefore(const std::string& path, LogInput& in);
  // The name the input at `path` is told by, where it is not its path;
  // empty otherwise.
  std::string NameOf(const std::string& path) const {
    const auto told = options_.inputNames.find(path);
    return told == options_.inputNames.end() ? std::string() : told->second;
  }
  // What the ledger is told of an input before any is read; the bytes it
  // takes are counted as the inputs' own.
  InputLedger::Probe ProbeOf(const std::string& path, const InputLedger& ledger);
  // The gzip mark of the input at `position`, taken once a run.
  static GzipMark MarkOf(LogInput& input, const InputLedger& ledger, std::size_t position);
  // Records in the ledger how far the input was read, the records it
  // showed and, for a plain log, its checkpoints.
  void NoteRead(LogInput& in, const std::string& prefix, bool repositioned, const GzipMark& gzip, std::uint64_t records,
                const InputSummary& summary, InputLedger& ledger);
  // The next input, opened while the one before it is read. One that no
  // earlier run read is read ahead (`stream`); another is left open, its
  // marks taken (`input`), for its turn.
  struct Ahead {
    std::size_t position = 0;  // in the expected inputs
    std::string prefix;
    GzipMark gzip;
    FileId file;
    std::string name;
    std::unique_ptr<InputStream> stream;
    std::unique_ptr<LogInput> input;
  };
  // Opens the expected input at `position`, and reads it ahead when the
  // ledger does not know it.
  void ReadAhead(std::size_t position, InputLedger& ledger);
  // The input at `position` as ReadAhead left it: read ahead, when the
  // ledger still does not know it (its reading is dropped otherwise), or
  // open; null when it was not opened ahead.
  std::unique_ptr<Ahead> TakeAhead(std::size_t position, InputLedger& ledger);
  // Whether the ledger knows nothing of the log opened ahead.
  static bool Unknown(const InputLedger& ledger, const Ahead& ahead);
  // A stream to read an input with, `ahead` of the one being counted or
  // not: a spare one, or a new one.
  std::unique_ptr<InputStream> TakeStream(bool ahead);
  // Reads the input from the stream and passes the parsed batches on as
  // they come back, in order; the stream is spare again after it.
  void Feed(std::unique_ptr<InputStream> stream, std::unique_ptr<LogInput>& in, InputSummary& summary,
            InstanceSet& instances, RunTotals& run);
  // Reads an input read ahead: a new log.
  InputSummary ReadNew(std::unique_ptr<Ahead> ahead, InstanceSet& instances, InputLedger& ledger, RunTotals& run);
  // Feeds the input (from `stream` when it was read ahead, else from `in`,
  // where it is left after) and records how far it was read, unless its
  // lines are found in another format.
  void FeedAndNote(std::unique_ptr<InputStream> stream, std::unique_ptr<LogInput>& in, const std::string& prefix,
                   bool repositioned, const GzipMark& gzip, std::uint64_t recordsKnown, std::uint64_t linesKnown,
                   InputSummary& summary, InstanceSet& instances, InputLedger& ledger, RunTotals& run);
  // Whether the record is in the window of times the run counts; one
  // without a time is not, when there is a window.
  bool InWindow(const LogRecord& r) const {
    if (!options_.hasSince && !options_.hasUntil) return true;
    return r.hasTime && (!options_.hasSince || r.time >= options_.since) &&
           (!options_.hasUntil || r.time <= options_.until);
  }
  // Whether --crawlers leaves the record out of the tables, counting it
  // for the summary.
  bool LeftOutByCrawlers(const LineBatch::Line& line, RunTotals& run) const {
    if (options_.crawlers == CrawlerChoice::kNotAsked) return false;
    const bool failure = line.record.status >= 400 && line.record.status <= 599;
    run.classifiedFailures += failure;
    run.crawlerRecords += line.crawler;
    run.withAgent += line.record.agentLength > 0;
    run.crawlerFailures += failure && line.crawler;
    const bool out = (options_.crawlers == CrawlerChoice::kDrop && line.crawler) ||
                     (options_.crawlers == CrawlerChoice::kOnly && !line.crawler);
    run.leftOutByCrawlers += out;
    return out;
  }
  // Passes a parsed batch's records to the instances, in line order.
  void Drain(const LineBatch& batch, const std::string& name, InstanceSet& instances, RunTotals& run,
             InputSummary& summary);
  // What the run counts of each line of a batch; the lines whose records
  // go on to the instances are left in selected_.
  void CountLines(const LineBatch& batch, const std::string& name, RunTotals& run, InputSummary& summary);
  // The selected records to the instances, the lanes' on threads of their
  // own when there are threads to spare.
  void DispatchSelected(const LineBatch& batch, InstanceSet& instances);
  // Makes a thread for each lane of `instances` and enables them, when the
  // run has parsing threads and the system threads to give; and the
  // shards of the tables that every record above 200 reaches.
  void StartLanes(InstanceSet& instances);
  void StartShards(InstanceSet& instances);
  void Skip(const std::string& name, std::uint64_t number, const char* reason, RunTotals& run, InputSummary& summary);
  // An input whose format is not known yet (no run has read a record from
  // it) and of which no line of at least kLinesToJudgeAFormat, all runs'
  // `lines` together, is a record is in another format than the one tried:
  // counted as it is, its lines would be marked as read and could never be
  // counted again. This run's part is left unread, with the reason in
  // `summary`, and the run goes on.
  void RefuseFormat(const std::string& name, const std::string& prefix, std::uint64_t lines, InputSummary& summary,
                    RunTotals& run);

  const RunOptions& options_;
  std::ostream& err_;
  std::unique_ptr<ProgressLine> progress_;
  SkipNotices notices_;  // of all inputs
  ParseWorkers workers_;
  std::size_t streamBatches_;  // of every stream the stage makes
  std::vector<std::string> expected_;
  std::size_t position_ = 0;  // of the input being read, in expected_
  std::vector<std::unique_ptr<InputStream>> spare_;
  std::unique_ptr<Ahead> ahead_;
  AccessFormatPlugin record_;
  std::vector<std::uint32_t> selected_;  // of the batch being drained: the lines whose records go on
  std::vector<std::uint32_t> failures_;  // those of them with a status of 400 to 599, for the lanes
  // The lanes' threads (InstanceSet::Lanes), made at the first record when
  // the run has threads to spare; they go before the streams, whose
  // batches they read.
  std::vector<std::unique_ptr<DispatchLane>> lanes_;
  bool lanesTried_ = false;
  // The shards of the table of every request and the failures', made
  // with the lanes when the run asks for them (--shards); and the lines
  // of the batches drained before, which number each line in the run.
  std::unique_ptr<TallyShards> shards_;
  std::uint64_t linesDrained_ = 0;
  std::uint64_t bytesBefore_ = 0;
  std::uint64_t marksBefore_ = BytesReadByMarks();  // what the marks had read before this stage
  // Of the input being read: where its content was found to end with the
  // mark an earlier run kept, and that mark (none: the largest offset).
  std::uint64_t verifiedAt_ = ~std::uint64_t{0};
  TailMark verifiedTail_;
  std::uint64_t hostRecords_ = 0;
  std::uint64_t firstLine_ = 0;  // lines of the input that earlier runs read
  // Of the input being read: its record in the ledger (kNew: none yet),
  // and its file.
  std::size_t id_ = InputLedger::kNew;
  FileId file_;
  // Of a W3C input: the #Fields: directive in effect where it is read
  // from, and once read, where it was read to (null: none).
  bool w3c_ = false;
  std::shared_ptr<const W3cFields> fields_;
};

#endif  // TARNWELL_APP_RUN_READSTAGE_H_
