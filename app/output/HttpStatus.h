#ifndef TARNWELL_APP_OUTPUT_HTTPSTATUS_H_
#define TARNWELL_APP_OUTPUT_HTTPSTATUS_H_

#include <cstdint>

#include "app/state/RunTotals.h"

// What a status means to a reader of the page: its reason phrase (RFC
// 9110, and the few others servers log) and the class of error hits it
// falls in. Error hits are every status above 200: most are not failures.
enum class StatusClass {
  kOtherSuccess,  // 2xx: 206 partial content, 204 no content, ...
  kRedirect,      // 3xx: redirects and not modified
  kClientError,   // 4xx
  kServerError,   // 5xx
  kOther,         // 1xx, and what no standard names
};

StatusClass ClassOf(int status);
// The error hits of `t` in class `c`.
std::uint64_t HitsOf(const RunTotals& t, StatusClass c);
// "4xx client errors", ...
const char* ClassName(StatusClass c);
// The style's name of the class ("tw-c4"), as the tables' rows have it.
const char* ClassStyle(StatusClass c);
// "Not Found"; empty for a status with none.
const char* ReasonPhrase(int status);

#endif  // TARNWELL_APP_OUTPUT_HTTPSTATUS_H_
