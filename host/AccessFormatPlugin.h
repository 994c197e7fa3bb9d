#ifndef TARNWELL_HOST_ACCESSFORMATPLUGIN_H_
#define TARNWELL_HOST_ACCESSFORMATPLUGIN_H_

#include <cstdint>

#include "host/Export.h"
#include "host/String.h"

// The access record being processed, as the host hands it to each plug-in.
// The host fills one accessor per parsed log line with Set; the URL is kept
// as a view of the line and made into a String only when a plug-in asks for
// it, so a record that nobody asks for its URL costs no allocation. The one
// String is refilled in place from record to record.
//
// A log that writes the query apart from the path (W3C's cs-uri-stem and
// cs-uri-query) gives both: the URL is then the path, "?" and the query.
//
// REQUIRES: the bytes passed to Set stay valid until the next Set.
// Not thread-safe.
class TARNWELL_API AccessFormatPlugin {
 public:
  AccessFormatPlugin() = default;
  AccessFormatPlugin(const AccessFormatPlugin&) = delete;
  AccessFormatPlugin& operator=(const AccessFormatPlugin&) = delete;
  virtual ~AccessFormatPlugin() = default;

  void Set(int status, const char* url, int urlLength, const char* query = nullptr, int queryLength = 0) {
    status_ = status;
    urlChars_ = url;
    urlLength_ = urlLength;
    query_ = query;
    queryLength_ = queryLength;
    urlMade_ = false;
  }

  virtual int GetStatusCode() const { return status_; }
  // The requested URL. The reference is valid until the next Set.
  virtual String& GetURL() {
    if (!urlMade_) {
      url_.Assign(urlChars_, urlLength_);
      if (queryLength_ > 0) url_.append("?", 1).append(query_, queryLength_);
      urlMade_ = true;
    }
    return url_;
  }

  // The referrer and the virtual host the log wrote for the record (empty
  // where it wrote none, or "-"), as views of the line, valid until the
  // next Set.
  void SetReferrer(const char* chars, int length) {
    referrerChars_ = chars;
    referrerLength_ = length;
  }
  void SetVhost(const char* chars, int length) {
    vhostChars_ = chars;
    vhostLength_ = length;
  }
  const char* ReferrerChars() const { return referrerChars_; }
  int ReferrerLength() const { return referrerLength_; }
  const char* VhostChars() const { return vhostChars_; }
  int VhostLength() const { return vhostLength_; }

  // The day of the record's time as logged (days since 1970-01-01 in the
  // zone the log wrote, as the chart by day counts them); none for a
  // record without a time. Set after Set, for each record.
  void SetDay(bool known, std::int64_t day) {
    hasDay_ = known;
    day_ = day;
  }
  bool HasDay() const { return hasDay_; }
  std::int64_t Day() const { return day_; }

  // The URL bytes, without making a String where the log wrote it whole.
  const char* UrlChars() { return queryLength_ > 0 ? GetURL().chars() : urlChars_; }
  int UrlLength() { return queryLength_ > 0 ? GetURL().length() : urlLength_; }

 private:
  int status_ = 0;
  const char* urlChars_ = "";
  int urlLength_ = 0;
  const char* query_ = nullptr;
  int queryLength_ = 0;
  const char* referrerChars_ = "";
  int referrerLength_ = 0;
  const char* vhostChars_ = "";
  int vhostLength_ = 0;
  bool urlMade_ = false;
  String url_;
  // After every member a module built before them reads, so that those
  // keep their places.
  bool hasDay_ = false;
  std::int64_t day_ = 0;
};

#endif  // TARNWELL_HOST_ACCESSFORMATPLUGIN_H_
