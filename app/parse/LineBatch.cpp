/*
 * Turns a chunk of log text into one entry per line, in order, each with a record or the reason
 * there is none. Lines are parsed first, by the given format or by W3C directives; only then are
 * the records' user agents classified, as one batch.
 */
#include "app/parse/LineBatch.h"

#include "app/parse/JsonLine.h"

static_assert(LogInput::Chunk::kReadAhead >= JsonFields::kReadAhead, "JSON lines are parsed where they lie");

const char kDirectiveLine[] = "a directive";

void LineBatch::Prepare() {
  chunk.Prepare();
  // A capacity of 1 MiB, say, reserves 8192 entries.
  lines.reserve(chunk.capacity / kShortestUsualLine);
}

void LineBatch::Parse(const LineFormat& format, AgentCache* agents) {
  if (w3c) {
    ParseW3c();
  } else {
    lines.clear();
    SplitLines(chunk.data.get(), chunk.size, maxLine,
               [this, &format](const char* text, std::size_t length, bool tooLong) {
                 Line line;
                 line.reason = tooLong ? "the line is too long" : ParseLogLine(text, length, format, line.record);
                 line.crawler = false;
                 lines.push_back(line);
               });
  }
  if (agents != nullptr) Classify(*agents);
}

void LineBatch::Classify(AgentCache& agents) {
  agents.Begin();
  for (const Line& line : lines) {
    if (line.reason != nullptr) continue;
    const LogRecord& r = line.record;
    agents.Ask(r.agent, static_cast<std::size_t>(r.agentLength), r.agentPlusBlanks);
  }
  agents.Classify();
  // Answers are numbered by question, not by line: after a record and a skipped line, the next
  // record takes answer 1. Both loops must therefore pass over the same lines.
  std::size_t asked = 0;
  for (Line& line : lines) {
    if (line.reason == nullptr) line.crawler = agents.Answer(asked++);
  }
}

void LineBatch::ParseW3c() {
  lines.clear();
  // A local pointer, so that a directive in the chunk changes how later lines are read but leaves
  // `fields` as it was at the start.
  std::shared_ptr<const W3cFields> current = fields;
  SplitLines(
      chunk.data.get(), chunk.size, maxLine, [this, &current](const char* text, std::size_t length, bool tooLong) {
        Line line;
        line.crawler = false;
        if (tooLong) {
          line.reason = "the line is too long";
        } else if (W3cFields::IsDirective(text, length)) {
          if (W3cFields::IsFieldsDirective(text, length))
            current = std::make_shared<const W3cFields>(std::string(text, length));
          // Being non-null, this also keeps the directive out of Classify.
          line.reason = kDirectiveLine;
        } else {
          line.reason = current == nullptr ? "no #Fields: line before it" : current->Parse(text, length, line.record);
        }
        lines.push_back(line);
      });
}
