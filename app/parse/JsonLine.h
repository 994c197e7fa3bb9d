#ifndef TARNWELL_APP_PARSE_JSONLINE_H_
#define TARNWELL_APP_PARSE_JSONLINE_H_

#include <cstddef>
#include <string>
#include <vector>

#include "app/parse/LogRecord.h"

// Reads access-log lines that are one JSON object each (Caddy's default,
// nginx's and Traefik's JSON logs), by the paths of the fields that hold
// a record's status, URL, host and time. Each has a list of paths from the
// common servers' defaults (docs/manual.md has the table); Map replaces
// one's list with a path of the user's (--field). The first path of a
// list that a line has wins.
//
// Parsed with simdjson's on-demand API, in one pass over each object.
// The record's texts point into the line as logged (a URL keeps its JSON
// escapes, as text formats keep theirs). Thread-safe: each thread parses
// with a parser of its own.
class JsonFields {
 public:
  enum Target { kStatus, kUrl, kHost, kTime, kReferrer, kAgent, kTargets };

  JsonFields();

  // "status", "url", "host", "time", "referrer" or "agent" and a dotted
  // path ("request.uri");
  // false, with nothing changed, for a name it does not know or an empty
  // path.
  bool Map(const std::string& name, const std::string& path);

  // Null when the line is a JSON object with a status and a URL, with
  // `record` filled; otherwise why not.
  // REQUIRES: kReadAhead bytes after the line may be read.
  const char* Parse(const char* line, std::size_t length, LogRecord& record) const;

  static const std::size_t kReadAhead = 64;

  // A node of the paths, by key: a value that a target takes (`target` ≥
  // 0), an object whose fields lead to more, or both.
  struct Node {
    std::string key;
    int target = -1;
    int rank = 0;              // of the paths of its target: lower wins
    bool requestLine = false;  // a "METHOD TARGET PROTOCOL" text, not a URL
    std::vector<Node> children;
  };

 private:
  void Add(Target target, const std::string& path, bool requestLine = false);
  void Rebuild();

  std::vector<std::pair<std::string, bool>> paths_[kTargets];  // each target's paths, in rank order
  std::vector<Node> root_;
};

#endif  // TARNWELL_APP_PARSE_JSONLINE_H_
