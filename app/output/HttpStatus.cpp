#include "app/output/HttpStatus.h"

StatusClass ClassOf(int status) {
  switch (status / 100) {
    case 2:
      return StatusClass::kOtherSuccess;
    case 3:
      return StatusClass::kRedirect;
    case 4:
      return StatusClass::kClientError;
    case 5:
      return StatusClass::kServerError;
  }
  return StatusClass::kOther;
}

std::uint64_t HitsOf(const RunTotals& t, StatusClass c) {
  switch (c) {
    case StatusClass::kOtherSuccess:
      return t.HitsBetween(201, 299);
    case StatusClass::kRedirect:
      return t.HitsBetween(300, 399);
    case StatusClass::kClientError:
      return t.HitsBetween(400, 499);
    case StatusClass::kServerError:
      return t.HitsBetween(500, 599);
    case StatusClass::kOther:
      break;
  }
  return t.HitsBetween(0, 199) + t.HitsBetween(600, RunTotals::kStatuses - 1);
}

const char* ClassName(StatusClass c) {
  switch (c) {
    case StatusClass::kOtherSuccess:
      return "2xx other successes (206 partial content, ...)";
    case StatusClass::kRedirect:
      return "3xx redirects and not modified";
    case StatusClass::kClientError:
      return "4xx client errors";
    case StatusClass::kServerError:
      return "5xx server errors";
    case StatusClass::kOther:
      break;
  }
  return "other statuses";
}

const char* ClassStyle(StatusClass c) {
  switch (c) {
    case StatusClass::kOtherSuccess:
      return "tw-c2";
    case StatusClass::kRedirect:
      return "tw-c3";
    case StatusClass::kClientError:
      return "tw-c4";
    case StatusClass::kServerError:
      return "tw-c5";
    case StatusClass::kOther:
      break;
  }
  return "tw-c0";
}

const char* ReasonPhrase(int status) {
  switch (status) {
    case 100:
      return "Continue";
    case 101:
      return "Switching Protocols";
    case 103:
      return "Early Hints";
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 202:
      return "Accepted";
    case 203:
      return "Non-Authoritative Information";
    case 204:
      return "No Content";
    case 205:
      return "Reset Content";
    case 206:
      return "Partial Content";
    case 207:
      return "Multi-Status";
    case 300:
      return "Multiple Choices";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 304:
      return "Not Modified";
    case 305:
      return "Use Proxy";
    case 307:
      return "Temporary Redirect";
    case 308:
      return "Permanent Redirect";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 402:
      return "Payment Required";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 406:
      return "Not Acceptable";
    case 407:
      return "Proxy Authentication Required";
    case 408:
      return "Request Timeout";
    case 409:
      return "Conflict";
    case 410:
      return "Gone";
    case 411:
      return "Length Required";
    case 412:
      return "Precondition Failed";
    case 413:
      return "Content Too Large";
    case 414:
      return "URI Too Long";
    case 415:
      return "Unsupported Media Type";
    case 416:
      return "Range Not Satisfiable";
    case 417:
      return "Expectation Failed";
    case 421:
      return "Misdirected Request";
    case 422:
      return "Unprocessable Content";
    case 423:
      return "Locked";
    case 424:
      return "Failed Dependency";
    case 425:
      return "Too Early";
    case 426:
      return "Upgrade Required";
    case 428:
      return "Precondition Required";
    case 429:
      return "Too Many Requests";
    case 431:
      return "Request Header Fields Too Large";
    case 444:
      return "No Response (nginx)";
    case 451:
      return "Unavailable For Legal Reasons";
    case 494:
      return "Request Header Too Large (nginx)";
    case 495:
      return "SSL Certificate Error (nginx)";
    case 496:
      return "SSL Certificate Required (nginx)";
    case 497:
      return "HTTP Request Sent to HTTPS Port (nginx)";
    case 499:
      return "Client Closed Request (nginx)";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    case 504:
      return "Gateway Timeout";
    case 505:
      return "HTTP Version Not Supported";
    case 506:
      return "Variant Also Negotiates";
    case 507:
      return "Insufficient Storage";
    case 508:
      return "Loop Detected";
    case 511:
      return "Network Authentication Required";
  }
  return "";
}
