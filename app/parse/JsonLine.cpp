#include "app/parse/JsonLine.h"

#include <simdjson.h>

#include <algorithm>
#include <climits>
#include <iterator>
#include <string_view>

#include "app/parse/LineLayout.h"
#include "app/parse/LogTime.h"

static_assert(JsonFields::kReadAhead >= simdjson::SIMDJSON_PADDING, "a line's read-ahead must cover simdjson's");

namespace {

using simdjson::ondemand::object;
using simdjson::ondemand::value;

// The values a line's walk found for each target, with their ranks.
struct Found {
  std::string_view raw[JsonFields::kTargets];
  int rank[JsonFields::kTargets];
  Found() { std::fill(std::begin(rank), std::end(rank), INT_MAX); }
  bool requestLine = false;
};

// A token as simdjson gives it, without the blanks that follow it.
std::string_view Trimmed(std::string_view raw) {
  while (!raw.empty() && (raw.back() == ' ' || raw.back() == '\t' || raw.back() == '\r' || raw.back() == '\n')) {
    raw.remove_suffix(1);
  }
  return raw;
}

// The content of a JSON string token, escapes kept; false for another token.
bool StringContent(std::string_view raw, std::string_view& content) {
  if (raw.size() < 2 || raw.front() != '"' || raw.back() != '"') return false;
  content = raw.substr(1, raw.size() - 2);
  return true;
}

// The first value of the list `v` (a header's values, as Caddy logs them),
// or nothing for an empty list; false for JSON that is not well formed.
bool FirstOfList(value v, std::string_view& raw) {
  simdjson::ondemand::array list;
  if (v.get_array().get(list) != simdjson::SUCCESS) return false;
  raw = std::string_view();
  bool first = true;
  for (auto element : list) {
    value e;
    if (element.get(e) != simdjson::SUCCESS) return false;
    if (first) raw = Trimmed(e.raw_json_token());
    first = false;
  }
  return true;
}

// Walks `obj`'s fields along `nodes`, keeping what the targets want; false
// for JSON that is not well formed where it was read.
bool Walk(object obj, const std::vector<JsonFields::Node>& nodes, Found& found) {
  for (auto field : obj) {
    std::string_view key;
    if (field.unescaped_key().get(key) != simdjson::SUCCESS) return false;
    const JsonFields::Node* node = nullptr;
    for (const JsonFields::Node& n : nodes) {
      if (n.key == key) node = &n;
    }
    if (node == nullptr) continue;  // the value is skipped as the next field is read
    value v;
    simdjson::ondemand::json_type type;
    if (field.value().get(v) != simdjson::SUCCESS || v.type().get(type) != simdjson::SUCCESS) return false;
    if (type == simdjson::ondemand::json_type::object) {
      object child;
      if (v.get_object().get(child) != simdjson::SUCCESS || !Walk(child, node->children, found)) return false;
      continue;
    }
    if (node->target < 0 || node->rank >= found.rank[node->target]) continue;
    if (type == simdjson::ondemand::json_type::array) {
      if (!FirstOfList(v, found.raw[node->target])) return false;
      found.rank[node->target] = node->rank;
      continue;
    }
    found.raw[node->target] = Trimmed(v.raw_json_token());
    found.rank[node->target] = node->rank;
    if (node->target == JsonFields::kUrl) found.requestLine = node->requestLine;
  }
  return true;
}

// Whether nothing but blanks follows the object that was read.
bool AtEnd(simdjson::ondemand::document& doc, const char* end) {
  const char* at = nullptr;
  if (doc.current_location().get(at) != simdjson::SUCCESS) return true;  // past the last token
  for (; at < end; ++at) {
    if (*at != ' ' && *at != '\t' && *at != '\r') return false;
  }
  return true;
}

bool Status(std::string_view raw, int& status) {
  std::string_view digits = raw;
  StringContent(raw, digits);
  if (digits.size() != 3) return false;
  status = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return false;
    status = status * 10 + (c - '0');
  }
  return true;
}

// A time as JSON logs write it: seconds since 1970 as a number or a text,
// ISO 8601, or a log time. kMalformed when it is none of them; what names
// no instant when one of them has its shape.
TimeRead Time(std::string_view raw, std::int64_t& seconds, std::int32_t& zone) {
  std::string_view text;
  zone = 0;
  if (!StringContent(raw, text)) return ParseEpochTime(raw.data(), raw.size(), 1, seconds);
  TimeRead read = ParseIsoTime(text.data(), text.size(), seconds, &zone);
  if (read == TimeRead::kMalformed) read = ParseLogTime(text.data(), text.size(), seconds, &zone);
  if (read == TimeRead::kMalformed) read = ParseEpochTime(text.data(), text.size(), 1, seconds);
  return read;
}

}  // namespace

JsonFields::JsonFields() {
  // The defaults of Caddy (request.uri, request.host, status, ts), Traefik
  // (RequestPath, RequestHost, DownstreamStatus, StartUTC) and the JSON
  // layouts nginx and Apache users write (uri, request, host, time).
  for (const char* p : {"status", "status_code", "response.status", "DownstreamStatus"}) Add(kStatus, p);
  for (const char* p : {"request.uri", "uri", "request_uri", "url", "path", "RequestPath"}) Add(kUrl, p);
  Add(kUrl, "request", true);
  for (const char* p : {"request.host", "host", "vhost", "server_name", "RequestHost"}) Add(kHost, p);
  for (const char* p : {"ts", "time", "timestamp", "@timestamp", "time_iso8601", "time_local", "StartUTC"}) {
    Add(kTime, p);
  }
  // Caddy logs a header as a list of its values: the first is taken.
  for (const char* p : {"request.headers.Referer", "http_referer", "referer", "referrer", "request_Referer"}) {
    Add(kReferrer, p);
  }
  for (const char* p : {"request.headers.User-Agent", "http_user_agent", "user_agent", "agent", "request_User-Agent"}) {
    Add(kAgent, p);
  }
  Rebuild();
}

void JsonFields::Add(Target target, const std::string& path, bool requestLine) {
  paths_[target].emplace_back(path, requestLine);
}

bool JsonFields::Map(const std::string& name, const std::string& path) {
  static const char* const kNames[kTargets] = {"status", "url", "host", "time", "referrer", "agent"};
  if (path.empty() || path.front() == '.' || path.back() == '.' || path.find("..") != std::string::npos) return false;
  for (int t = 0; t < kTargets; ++t) {
    if (name != kNames[t]) continue;
    paths_[t].assign(1, {path, false});
    Rebuild();
    return true;
  }
  return false;
}

void JsonFields::Rebuild() {
  root_.clear();
  int rank = 0;
  for (int t = 0; t < kTargets; ++t) {
    for (const auto& [path, requestLine] : paths_[t]) {
      std::vector<Node>* level = &root_;
      Node* node = nullptr;
      for (std::size_t start = 0; start <= path.size();) {
        std::size_t dot = path.find('.', start);
        if (dot == std::string::npos) dot = path.size();
        const std::string key = path.substr(start, dot - start);
        node = nullptr;
        for (Node& n : *level) {
          if (n.key == key) node = &n;
        }
        if (node == nullptr) {
          level->push_back(Node{key, -1, 0, false, {}});
          node = &level->back();
        }
        level = &node->children;
        start = dot + 1;
      }
      if (node->target < 0) {
        node->target = t;
        node->rank = rank;
        node->requestLine = requestLine;
      }
      ++rank;
    }
  }
}

const char* JsonFields::Parse(const char* line, std::size_t length, LogRecord& record) const {
  thread_local simdjson::ondemand::parser parser;
  simdjson::ondemand::document doc;
  if (parser.iterate(line, length, length + kReadAhead).get(doc) != simdjson::SUCCESS) return "not JSON";
  object obj;
  if (doc.get_object().get(obj) != simdjson::SUCCESS) return "not a JSON object";
  Found found;
  if (!Walk(obj, root_, found) || !AtEnd(doc, line + length)) return "not well-formed JSON";
  if (found.rank[kStatus] == INT_MAX) return "the JSON object has no status";
  if (!Status(found.raw[kStatus], record.status)) return "the status is not three digits";
  std::string_view url;
  if (found.rank[kUrl] == INT_MAX) return "the JSON object has no URL";
  if (!StringContent(found.raw[kUrl], url) || url.empty()) return "the URL is not a text, or empty";
  if (found.requestLine) {
    RequestTarget(url.data(), url.data() + url.size(), record);
  } else {
    record.url = url.data();
    record.urlLength = static_cast<int>(url.size());
  }
  std::string_view host;
  record.vhost = nullptr;
  record.vhostLength = 0;
  if (found.rank[kHost] != INT_MAX && StringContent(found.raw[kHost], host) && !host.empty()) {
    record.vhost = host.data();
    record.vhostLength = static_cast<int>(host.size());
  }
  // A value that is no time leaves the record without one.
  const TimeRead read =
      found.rank[kTime] == INT_MAX ? TimeRead::kMalformed : Time(found.raw[kTime], record.time, record.zone);
  if (read != TimeRead::kRead && read != TimeRead::kMalformed) return TimeReason(read);
  record.hasTime = read == TimeRead::kRead;
  std::string_view referrer;
  record.referrer = nullptr;
  record.referrerLength = 0;
  if (found.rank[kReferrer] != INT_MAX && StringContent(found.raw[kReferrer], referrer) && !referrer.empty() &&
      referrer != "-") {
    record.referrer = referrer.data();
    record.referrerLength = static_cast<int>(referrer.size());
  }
  std::string_view agent;
  record.agent = nullptr;
  record.agentLength = 0;
  record.agentPlusBlanks = false;
  if (found.rank[kAgent] != INT_MAX && StringContent(found.raw[kAgent], agent) && !agent.empty() && agent != "-") {
    record.agent = agent.data();
    record.agentLength = static_cast<int>(agent.size());
  }
  return nullptr;
}
