/*
 * Compiles a log format written in nginx's or Apache's notation into the LineLayout that log lines
 * are read with. CompileFormatString takes off the configuration's quotes, tells the notation by
 * its first signs of a field, and has ParseNginx or ParseApache cut the text into literals and
 * tokens. JoinUrlParts then merges neighbouring parts of a URL, and only after that does each
 * field get the text before it and its quoting. Name comes last, since its reasons quote the
 * neighbouring fields. Whatever cannot be compiled ends in Refuse, which throws a UsageError.
 */
#include "app/parse/FormatString.h"

#include <cctype>
#include <cstring>
#include <vector>

#include "app/common/UsageError.h"
#include "app/parse/LogTime.h"

const char kNginxCombinedFormatString[] =
    "$remote_addr - $remote_user [$time_local] \"$request\" $status $body_bytes_sent \"$http_referer\" "
    "\"$http_user_agent\"";
const char kCommonFormatString[] = "%h %l %u %t \"%r\" %>s %b";
const char kCombinedFormatString[] = "%h %l %u %t \"%r\" %>s %b \"%{Referer}i\" \"%{User-agent}i\"";
const char kVhostCommonFormatString[] = "%v %h %l %u %t \"%r\" %>s %b";
const char kVhostCombinedFormatString[] = "%v %h %l %u %t \"%r\" %>s %b \"%{Referer}i\" \"%{User-agent}i\"";

namespace {

// A field of a format string as written, before it gets its place.
struct Token {
  std::string name;  // as the reasons name it: "status", "$request_time", "%D"
  LayoutField field;
  bool urlPart = false;  // $uri, $is_args, $args, %U, %q: parts of one URL when side by side
};

// Literal text and fields, in order; literal text between two fields is
// in `literals[i]` before `tokens[i]`, and after the last in `literals.back()`.
struct Pieces {
  // Starts with one empty string, so there is always one literal more than there are tokens and
  // back() is valid. "$status $request" gives the literals "", " " and "" around its two tokens.
  std::vector<std::string> literals{std::string()};
  std::vector<Token> tokens;

  void Text(const std::string& s) { literals.back() += s; }
  void Field(const Token& t) {
    tokens.push_back(t);
    literals.emplace_back();
  }
};

// Quotes the format as the user gave it, not the unquoted text. It never returns, so the callers
// go on without a check.
[[noreturn]] void Refuse(const std::string& format, const std::string& why) {
  throw UsageError("--log-format '" + format + "': " + why);
}

Token Make(const std::string& name, LayoutField::Use use, bool urlPart = false) {
  Token t;
  t.name = name;
  t.field.use = use;
  t.urlPart = urlPart;
  return t;
}

// nginx's variable `v`, as the reasons name it and the run uses it.
Token NginxVariable(const std::string& v) {
  if (v == "status") return Make("status", LayoutField::kStatus);
  if (v == "request") return Make("request", LayoutField::kRequest);
  if (v == "request_uri") return Make("URL", LayoutField::kUrl);
  // $uri lacks the query string, so it may be joined with $is_args and $args. $request_uri already
  // holds the query and is no such part: "$request_uri$args" is refused.
  if (v == "uri" || v == "document_uri") return Make("URL", LayoutField::kUrl, true);
  // Skipped when it stands alone; beside another URL part it is merged into the URL by
  // JoinUrlParts.
  if (v == "is_args" || v == "args" || v == "query_string") return Make("$" + v, LayoutField::kSkip, true);
  if (v == "host" || v == "server_name" || v == "http_host") return Make("virtual host", LayoutField::kHost);
  if (v == "time_local") return Make("time", LayoutField::kTimeLocal);
  if (v == "time_iso8601") return Make("time", LayoutField::kTimeIso);
  if (v == "msec") return Make("time", LayoutField::kTimeEpoch);
  if (v == "body_bytes_sent" || v == "bytes_sent") return Make("byte count", LayoutField::kBytes);
  if (v == "remote_addr") return Make("client address", LayoutField::kSkip);
  if (v == "remote_user") return Make("user", LayoutField::kSkip);
  if (v == "http_referer") return Make("referer", LayoutField::kReferrer);
  if (v == "http_user_agent") return Make("user agent", LayoutField::kUserAgent);
  // Any other variable is accepted and skipped, keeping its own name for the reasons.
  Token t = Make("$" + v, LayoutField::kSkip);
  // Headers and the upstream lists ("10.0.0.1:80, 10.0.0.2:80") may hold blanks.
  for (const char* open : {"http_", "sent_http_", "upstream_", "cookie_", "arg_"}) {
    if (v.compare(0, std::strlen(open), open) == 0) t.field.mayHoldBlanks = true;
  }
  return t;
}

void ParseNginx(const std::string& format, const std::string& text, Pieces& pieces) {
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] != '$') {
      pieces.Text(std::string(1, text[i++]));
      continue;
    }
    std::size_t start = i + 1, end = start;
    // For "${status}", `end` is found at the closing brace and `start` moves past the opening one,
    // leaving "status"; the brace is then stepped over below. Without braces the name runs as far
    // as letters, digits and underscores go.
    const bool braced = start < text.size() && text[start] == '{';
    if (braced) {
      end = text.find('}', start);
      if (end == std::string::npos) Refuse(format, "a ${ without its }");
      ++start;
    } else {
      while (end < text.size() && (std::isalnum(static_cast<unsigned char>(text[end])) || text[end] == '_')) ++end;
    }
    // No name follows, as in "$ " or "${}": the dollar sign is literal text, and only it is
    // consumed, so what follows is read as usual.
    if (end == start) {
      pieces.Text("$");
      ++i;
      continue;
    }
    pieces.Field(NginxVariable(text.substr(start, end - start)));
    i = end + (braced ? 1 : 0);
  }
}

// Apache's %{arg}t: a strftime format, or the time since 1970 in units.
Token ApacheTime(const std::string& format, std::string arg) {
  // The prefix only chooses which moment of the request is logged, not how it is written, so
  // "begin:msec" is read as "msec".
  for (const char* prefix : {"begin:", "end:"}) {
    if (arg.compare(0, std::strlen(prefix), prefix) == 0) arg = arg.substr(std::strlen(prefix));
  }
  Token t = Make("time", LayoutField::kTimeEpoch);
  if (arg == "sec" || arg == "msec" || arg == "usec") {
    // How many of the unit make one second: 1000 for "msec", 1000000 for "usec".
    t.field.scale = arg == "sec" ? 1 : arg == "msec" ? 1000 : 1000000;
    return t;
  }
  // Only the fraction of a second, which cannot date a line by itself, so it is skipped and not
  // used as the time.
  if (arg == "msec_frac" || arg == "usec_frac") return Make("%{" + arg + "}t", LayoutField::kSkip);
  std::string unsupported;
  // A failure with `unsupported` left empty means that the conversions are known but do not add up
  // to a whole date and time; otherwise it names the one that cannot be read.
  if (!SupportedStrftime(arg, unsupported)) {
    Refuse(format, "the time %{" + arg + "}t " +
                       (unsupported.empty() ? "does not give a whole date and time of day (a year, a month, a day, "
                                              "an hour and a minute)"
                                            : "uses " + unsupported + ", which a log time cannot be read with"));
  }
  t.field.use = LayoutField::kTimeFormat;
  t.field.timeFormat = arg;
  return t;
}

// Apache's directive `d` with its argument, as the reasons name it and the
// run uses it.
Token ApacheDirective(const std::string& format, char d, const std::string& arg, bool braced) {
  // Gives "%{Accept}i" or "%D", so that a reason shows the directive as the user knows it, though
  // without any condition or "<" and ">".
  const std::string name = braced ? "%{" + arg + "}" + d : std::string("%") + d;
  switch (d) {
    case 's':
      return Make("status", LayoutField::kStatus);
    case 'r':
      return Make("request", LayoutField::kRequest);
    // The path without its query, which %q writes; hence both are URL parts that may stand side by
    // side.
    case 'U':
      return Make("URL", LayoutField::kUrl, true);
    case 'q':
      return Make("%q", LayoutField::kSkip, true);
    case 'v':
    case 'V':
      return Make("virtual host", LayoutField::kHost);
    case 'b':
    case 'B':
      return Make("byte count", LayoutField::kBytes);
    case 'h':
      return Make("client address", LayoutField::kSkip);
    case 'l':
      return Make("ident", LayoutField::kSkip);
    case 'u':
      return Make("user", LayoutField::kSkip);
    case 't':
      return braced ? ApacheTime(format, arg) : Make("time", LayoutField::kTimeLocal);
    case 'i': {
      // Header names are matched without regard to case, so "%{User-Agent}i" and "%{User-agent}i"
      // are the same field.
      std::string lower = arg;
      for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (lower == "referer") return Make("referer", LayoutField::kReferrer);
      if (lower == "user-agent") return Make("user agent", LayoutField::kUserAgent);
      if (lower == "host") return Make("virtual host", LayoutField::kHost);
      Token t = Make(name, LayoutField::kSkip);
      t.field.mayHoldBlanks = true;  // a header's value
      return t;
    }
    case 'o':
    case 'n':
    case 'e':
    case 'C': {
      Token t = Make(name, LayoutField::kSkip);
      t.field.mayHoldBlanks = true;
      return t;
    }
  }
  // Directives the run has no use for, such as %D, are skipped, but a letter outside this list is
  // refused, so a typing error does not pass as a field.
  if (std::strchr("aAcCDeEfHIkLmnoOpPRSTX^", d) == nullptr) Refuse(format, "'" + name + "' is not a directive");
  return Make(name, LayoutField::kSkip);
}

// Apache's string, its backslash escapes as the configuration writes them.
void ParseApache(const std::string& format, const std::string& text, Pieces& pieces) {
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    // `\"` becomes a plain quote, which the test for quoted fields relies on, and `\t` a tab. A
    // backslash at the very end has nothing to escape and stays as text.
    if (c == '\\' && i + 1 < text.size()) {
      const char e = text[i + 1];
      pieces.Text(std::string(1, e == 't' ? '\t' : e));
      i += 2;
      continue;
    }
    if (c != '%') {
      pieces.Text(std::string(1, c));
      ++i;
      continue;
    }
    // The index moves past the percent sign whether or not a second one follows; "%%" is one
    // literal percent sign.
    if (++i < text.size() && text[i] == '%') {
      pieces.Text("%");
      ++i;
      continue;
    }
    // Conditions ("%400,501{...}i", "%!200r") and the original or final
    // request ("%<s", "%>s") change only when a field reads "-".
    while (i < text.size() &&
           (std::strchr("<>!,", text[i]) != nullptr || std::isdigit(static_cast<unsigned char>(text[i]))))
      ++i;
    std::string arg;
    bool braced = false;
    if (i < text.size() && text[i] == '{') {
      const std::size_t close = text.find('}', i);
      if (close == std::string::npos) Refuse(format, "a %{ without its }");
      arg = text.substr(i + 1, close - i - 1);
      braced = true;
      i = close + 1;
    }
    // Reached by a format ending in "%", "%>" or "%{Referer}", where the letter of the directive
    // is lacking.
    if (i >= text.size()) Refuse(format, "it ends inside a directive");
    const char d = text[i++];
    Token t = ApacheDirective(format, d, arg, braced);
    // The brackets go into the literals around the field, so "%u %t" has " [" before the time,
    // just as "[$time_local]" would. The braced form writes none.
    const bool brackets = d == 't' && !braced;  // %t writes its own brackets
    if (brackets) pieces.Text("[");
    pieces.Field(t);
    if (brackets) pieces.Text("]");
  }
}

// nginx's configuration writes a format as single-quoted pieces one after
// another; the text those pieces hold.
std::string Unquoted(const std::string& format) {
  // `'$remote_addr ' '$status'` becomes "$remote_addr $status": blanks between the pieces are
  // dropped, those inside are kept. If the format does not start with a quote, leaves one open or
  // has other text outside the quotes, it is returned unchanged.
  std::size_t first = format.find_first_not_of(" \t");
  if (first == std::string::npos || format[first] != '\'') return format;
  std::string text;
  for (std::size_t i = first; i < format.size();) {
    if (format[i] == ' ' || format[i] == '\t' || format[i] == '\n') {
      ++i;
      continue;
    }
    if (format[i] != '\'') return format;
    const std::size_t close = format.find('\'', i + 1);
    if (close == std::string::npos) return format;
    text += format.substr(i + 1, close - i - 1);
    i = close + 1;
  }
  return text;
}

// A dollar sign counts only before a letter, an underscore or an opening brace, so "$5" in an
// Apache format does not make it nginx's.
bool LooksLikeNginx(const std::string& s) {
  for (std::size_t i = 0; i + 1 < s.size(); ++i) {
    if (s[i] == '$' && (std::isalpha(static_cast<unsigned char>(s[i + 1])) || s[i + 1] == '_' || s[i + 1] == '{')) {
      return true;
    }
  }
  return false;
}

bool LooksLikeApache(const std::string& s) {
  for (std::size_t i = 0; i + 1 < s.size(); ++i) {
    if (s[i] == '%' && s[i + 1] != '%' && s[i + 1] != ' ') return true;
    // Steps over the second character too, so the "%h" in "%%h" is not taken for a directive.
    if (s[i] == '%') ++i;
  }
  return false;
}

// Side by side URL parts ("$uri$is_args$args", "%U%q") are one URL;
// other fields side by side have no bound between them.
void JoinUrlParts(const std::string& format, Pieces& p) {
  // literals[i] is the text between tokens i - 1 and i. The index moves on only when that text is
  // not empty; after a merge it stays, so the joined field meets its next neighbour.
  // "$uri$is_args$args" shrinks to one token in two steps.
  for (std::size_t i = 1; i < p.tokens.size();) {
    if (!p.literals[i].empty()) {
      ++i;
      continue;
    }
    Token& first = p.tokens[i - 1];
    if (!first.urlPart || !p.tokens[i].urlPart) {
      Refuse(format, "'" + first.name + "' and '" + p.tokens[i].name +
                         "' have nothing between them, so where one ends cannot be told");
    }
    first.field.use = LayoutField::kUrl;
    first.name = "URL";
    p.tokens.erase(p.tokens.begin() + static_cast<long>(i));
    // The empty literal goes with its token, which keeps one literal more than there are tokens.
    p.literals.erase(p.literals.begin() + static_cast<long>(i));
  }
}

// Why a field of a kind with a shape of its own is not of its kind; null
// for the others, whose reason names the field or its time format.
const char* FixedInvalidReason(LayoutField::Use use) {
  static const struct {
    LayoutField::Use use;
    const char* reason;
  } kReasons[] = {
      {LayoutField::kStatus, "the status is not three digits"},
      {LayoutField::kBytes, "the byte count is not a number"},
      {LayoutField::kTimeLocal, "the time is not a log time"},
      {LayoutField::kTimeIso, "the time is not an ISO 8601 time"},
      {LayoutField::kTimeEpoch, "the time is not a number of seconds"},
  };
  for (const auto& r : kReasons) {
    if (r.use == use) return r.reason;
  }
  return nullptr;
}

// The reasons a line fails at each field, in the words of its format.
void Name(LineLayout& layout, const std::vector<Token>& tokens) {
  for (std::size_t i = 0; i < layout.fields.size(); ++i) {
    LayoutField& f = layout.fields[i];
    const std::string& name = tokens[i].name;
    // Comes before the test for brackets and the general case: for a quoted field, the lacking
    // quotes say more than its neighbour does.
    if (f.quoted) {
      f.missing = KeepReason("no quoted " + name);
    } else if (f.use == LayoutField::kTimeLocal && !f.before.empty() && f.before.back() == '[') {
      // Holds for Apache's plain %t and for "[$time_local]" alike, as both leave a bracket at the
      // end of the text before the field.
      f.missing = "no time in brackets";
    } else {
      f.missing = KeepReason(i == 0 ? "the line does not start as its format does"
                                    : "no " + name + " after the " + tokens[i - 1].name);
    }
    if (const char* fixed = FixedInvalidReason(f.use)) {
      f.invalid = fixed;
    } else if (f.use == LayoutField::kTimeFormat) {
      f.invalid = KeepReason("the time is not as " + f.timeFormat + " writes it");
    } else {
      f.invalid = KeepReason("the " + name + " is empty");
    }
  }
  // A format such as "${}" looks like nginx's but yields no token, and back() needs one.
  if (!tokens.empty()) {
    layout.textAfter = KeepReason("text after the " + tokens.back().name);
    layout.textJoined = KeepReason("text joined to the " + tokens.back().name);
  }
}

}  // namespace

LineLayout CompileFormatString(const std::string& format) {
  const std::string text = Unquoted(format);
  // Tested on the unquoted text. Exactly one must hold: "$status %>s" shows both notations, plain
  // words show neither, and each case has its own refusal.
  const bool nginx = LooksLikeNginx(text), apache = LooksLikeApache(text);
  if (nginx && apache) Refuse(format, "it mixes nginx $variables and Apache % directives");
  if (!nginx && !apache) Refuse(format, "it names no field, neither as nginx ($status) nor as Apache (%>s)");
  Pieces pieces;
  if (nginx) {
    ParseNginx(format, text, pieces);
  } else {
    ParseApache(format, text, pieces);
  }
  JoinUrlParts(format, pieces);
  LineLayout layout;
  for (std::size_t i = 0; i < pieces.tokens.size(); ++i) {
    LayoutField f = pieces.tokens[i].field;
    f.before = pieces.literals[i];
    const std::string& next = pieces.literals[i + 1];
    // Needs a quote on both sides. In `"$request"` the field is quoted; in `"$request $status"`
    // neither field is, since each has a quote on one side only.
    f.quoted = !f.before.empty() && f.before.back() == '"' && !next.empty() && next.front() == '"';
    layout.fields.push_back(f);
  }
  // With one literal more than tokens, this is what follows the last field, or the whole text when
  // there is no field.
  layout.after = pieces.literals.back();
  layout.Seal();
  Name(layout, pieces.tokens);
  // Each directive of "%h %t" is fine by itself, so a format lacking the status or the URL is
  // found only here, once the layout is whole.
  if (!layout.Counts()) {
    Refuse(format, "a line must give the status ($status, %>s) and the URL ($request, $request_uri, %r, %U)");
  }
  return layout;
}
