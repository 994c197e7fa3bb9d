#ifndef TARNWELL_PLUGIN_REFERRERS_REFERRERKEY_H_
#define TARNWELL_PLUGIN_REFERRERS_REFERRERKEY_H_

#include <cstddef>
#include <string_view>

#include "host/String.h"

// The referrer plug-in's tally key: which broken URL a record asked for,
// with its status, and where the link to it came from. A URL and a
// referrer may hold any byte a log can (TABs among them), so the URL's
// length is in the key and the key is taken apart by it, never by a
// separator that the URL might hold:
//
//   status digits, TAB, the URL's length in decimal, TAB, the URL, TAB,
//   the referrer's kind (one byte), the referrer
//
// ("404\t6\t/a\tb.c\tEhttps://x.example/"). The first state version's keys
// lacked the length ("404\t/a\tEhttps://…"); KeyOfFirstVersion turns one
// into today's.

namespace referrer_key {

// The referrer's kinds: a page of the site itself, of another site, none.
const char kSameSite = 'S', kElsewhere = 'E', kNone = 'N';

// A key taken apart: views of the key's own text, valid while it lives.
struct Parts {
  std::string_view status, url, referrer;
  std::string_view group;  // the key up to the URL's end: one per status and URL
  char kind = 0;
};

// The key of `status` (its digits), `url` and the referrer's `kind` and
// `referrer` (empty for none). A URL or a referrer longer than `most`
// bytes is cut there and marked "[cut]", so that a hostile log cannot make
// one key unbounded.
String Make(std::string_view status, std::string_view url, char kind, std::string_view referrer, std::size_t most);

// Takes `key` apart; false for a text that is not such a key.
bool Parse(std::string_view key, Parts& parts);

// A key of the first state version in today's form. It was taken apart at
// its first two TABs, so a URL holding a TAB lost its rest to the
// referrer; now its URL runs to the first TAB after which a kind stands
// (kNone only at the key's end), which is where it ended in every key
// whose URL held no TAB followed by a kind's letter. A text that no split
// makes a key comes back as it was.
String KeyOfFirstVersion(std::string_view old);

}  // namespace referrer_key

#endif  // TARNWELL_PLUGIN_REFERRERS_REFERRERKEY_H_
