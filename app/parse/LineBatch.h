#ifndef TARNWELL_APP_PARSE_LINEBATCH_H_
#define TARNWELL_APP_PARSE_LINEBATCH_H_

#include <cstddef>
#include <memory>
#include <vector>

#include "app/common/Pages.h"
#include "app/crawlers/AgentCache.h"
#include "app/input/LogInput.h"
#include "app/parse/LogParser.h"

// The reason of a W3C directive line ("#Fields: ..."): a line read that is
// neither a record nor a skipped line.
extern const char kDirectiveLine[];

// A chunk of an input's lines, read straight into its memory, and the
// parse of each line, made away from the reader.
struct LineBatch {
  struct Line {
    const char* reason;  // null for a record
    LogRecord record;    // when reason is null; url points into the chunk
    bool crawler;        // the record's user agent is a crawler's (when classified)
  };
  using Lines = std::vector<Line, PageAllocator<Line>>;

  LogInput::Chunk chunk;
  std::size_t maxLine = LogInput::kDefaultMaxLine;
  Lines lines;  // filled by Parse, in order
  // A W3C log's chunk: its lines are read by `fields`, the #Fields:
  // directive in effect where it starts (null: none yet), and by those
  // inside it after them.
  bool w3c = false;
  std::shared_ptr<const W3cFields> fields;

  // Splits the chunk into lines and parses each; with `agents`, tells
  // each record's user agent a crawler's or a person's.
  void Parse(const LineFormat& format, AgentCache* agents = nullptr);
  // Takes the room that a chunk of ordinary lines needs, on the calling
  // thread.
  void Prepare();

 private:
  // Lines shorter than this, on average, make the list of lines grow on
  // the thread that parses them.
  static const std::size_t kShortestUsualLine = 128;

  void ParseW3c();
  void Classify(AgentCache& agents);
};

#endif  // TARNWELL_APP_PARSE_LINEBATCH_H_
