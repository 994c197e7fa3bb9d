/*
 * Sorts HTTP statuses into the page's classes and gives the words and style for each. Two constant
 * tables hold the facts: one row per StatusClass, found by using the enum value as an index, and
 * the reason phrases, found by binary search. ClassOf works by arithmetic on the status instead of
 * the first table, so the enum's order, the table's rows and that arithmetic have to change
 * together.
 */
#include "app/output/HttpStatus.h"

#include <algorithm>
#include <iterator>

namespace {

// What the page says of each class, in the order of StatusClass: the
// statuses it counts (kOther also counts those from 600 on), its name and
// its style.
struct ClassFacts {
  int first;
  int last;
  const char* name;
  const char* style;
};

// The first row begins at 201, not 200, because a plain 200 is not an error hit; HitsOf therefore
// leaves 200 out of every class.
const ClassFacts kClasses[] = {
    {201, 299, "2xx other successes (206 partial content, ...)", "tw-c2"},
    {300, 399, "3xx redirects and not modified", "tw-c3"},
    {400, 499, "4xx client errors", "tw-c4"},
    {500, 599, "5xx server errors", "tw-c5"},
    {0, 199, "other statuses", "tw-c0"},
};
// Catches a row added or dropped without its enumerator, provided kOther stays the last one; it
// can't catch two rows swapped.
static_assert(std::size(kClasses) == static_cast<std::size_t>(StatusClass::kOther) + 1, "a row for each class");

const ClassFacts& FactsOf(StatusClass c) { return kClasses[static_cast<std::size_t>(c)]; }

struct Reason {
  int status;
  const char* phrase;
};

// By status, ascending.
const Reason kReasons[] = {
    {100, "Continue"},
    {101, "Switching Protocols"},
    {103, "Early Hints"},
    {200, "OK"},
    {201, "Created"},
    {202, "Accepted"},
    {203, "Non-Authoritative Information"},
    {204, "No Content"},
    {205, "Reset Content"},
    {206, "Partial Content"},
    {207, "Multi-Status"},
    {300, "Multiple Choices"},
    {301, "Moved Permanently"},
    {302, "Found"},
    {303, "See Other"},
    {304, "Not Modified"},
    {305, "Use Proxy"},
    {307, "Temporary Redirect"},
    {308, "Permanent Redirect"},
    {400, "Bad Request"},
    {401, "Unauthorized"},
    {402, "Payment Required"},
    {403, "Forbidden"},
    {404, "Not Found"},
    {405, "Method Not Allowed"},
    {406, "Not Acceptable"},
    {407, "Proxy Authentication Required"},
    {408, "Request Timeout"},
    {409, "Conflict"},
    {410, "Gone"},
    {411, "Length Required"},
    {412, "Precondition Failed"},
    {413, "Content Too Large"},
    {414, "URI Too Long"},
    {415, "Unsupported Media Type"},
    {416, "Range Not Satisfiable"},
    {417, "Expectation Failed"},
    {421, "Misdirected Request"},
    {422, "Unprocessable Content"},
    {423, "Locked"},
    {424, "Failed Dependency"},
    {425, "Too Early"},
    {426, "Upgrade Required"},
    {428, "Precondition Required"},
    {429, "Too Many Requests"},
    {431, "Request Header Fields Too Large"},
    {444, "No Response (nginx)"},
    {451, "Unavailable For Legal Reasons"},
    {494, "Request Header Too Large (nginx)"},
    {495, "SSL Certificate Error (nginx)"},
    {496, "SSL Certificate Required (nginx)"},
    {497, "HTTP Request Sent to HTTPS Port (nginx)"},
    {499, "Client Closed Request (nginx)"},
    {500, "Internal Server Error"},
    {501, "Not Implemented"},
    {502, "Bad Gateway"},
    {503, "Service Unavailable"},
    {504, "Gateway Timeout"},
    {505, "HTTP Version Not Supported"},
    {506, "Variant Also Negotiates"},
    {507, "Insufficient Storage"},
    {508, "Loop Detected"},
    {511, "Network Authentication Required"},
};

}  // namespace

StatusClass ClassOf(int status) {
  const int hundreds = status / 100;
  // Statuses below 200 and from 600 on go to kOther here, so the cast below only sees 2 to 5.
  if (hundreds < 2 || hundreds > 5) return StatusClass::kOther;
  // The enum starts at the 2xx class, hence the 2 taken off: 404 gives 4, then 2, which is
  // kClientError.
  return static_cast<StatusClass>(hundreds - 2);
}

std::uint64_t HitsOf(const RunTotals& t, StatusClass c) {
  const ClassFacts& facts = FactsOf(c);
  // A row holds one range, but kOther has two, on either side of the named classes; the upper one,
  // from 600 to the last status counted, is added here.
  const std::uint64_t beyond = c == StatusClass::kOther ? t.HitsBetween(600, RunTotals::kStatuses - 1) : 0;
  return t.HitsBetween(facts.first, facts.last) + beyond;
}

const char* ClassName(StatusClass c) { return FactsOf(c).name; }

const char* ClassStyle(StatusClass c) { return FactsOf(c).style; }

const char* ReasonPhrase(int status) {
  const Reason* end = std::end(kReasons);
  // The search relies on kReasons being ascending, so a new status must go in at its place. It
  // yields the first entry not below the status: for 418 that is 421, which the equality test
  // below turns into an empty phrase. The test against the end comes first, since a status above
  // 511 has no entry to read.
  const Reason* found =
      std::lower_bound(std::begin(kReasons), end, status, [](const Reason& r, int s) { return r.status < s; });
  return found != end && found->status == status ? found->phrase : "";
}
