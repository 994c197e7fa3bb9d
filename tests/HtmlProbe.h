#ifndef TARNWELL_TESTS_HTMLPROBE_H_
#define TARNWELL_TESTS_HTMLPROBE_H_

#include <cstdlib>
#include <string>
#include <vector>

// A small reader of the tables the report writes, for tests: it finds the
// parts of one table and reads anchors the way a browser reads them
// (attribute values and texts with their character references decoded).

namespace html_probe {

inline std::string Decode(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '&') {
      out += s[i];
      continue;
    }
    const std::size_t end = s.find(';', i);
    if (end == std::string::npos) {
      out += s[i];
      continue;
    }
    const std::string name = s.substr(i + 1, end - i - 1);
    std::string decoded;
    if (name == "amp")
      decoded = "&";
    else if (name == "lt")
      decoded = "<";
    else if (name == "gt")
      decoded = ">";
    else if (name == "quot")
      decoded = "\"";
    else if (name == "apos")
      decoded = "'";
    else if (name.size() > 1 && name[0] == '#') {
      const long code = (name[1] == 'x' || name[1] == 'X') ? std::strtol(name.c_str() + 2, nullptr, 16)
                                                           : std::strtol(name.c_str() + 1, nullptr, 10);
      if (code > 0 && code < 128) decoded = std::string(1, static_cast<char>(code));
    }
    if (decoded.empty()) {
      out += s[i];
      continue;
    }
    out += decoded;
    i = end;
  }
  return out;
}

// The inner texts of every <tag ...>...</tag> in `html`, in order.
inline std::vector<std::string> Elements(const std::string& html, const std::string& tag) {
  std::vector<std::string> found;
  std::size_t at = 0;
  const std::string close = "</" + tag + ">";
  while ((at = html.find("<" + tag, at)) != std::string::npos) {
    const char after = html[at + 1 + tag.size()];
    if (after != '>' && after != ' ') {
      ++at;
      continue;
    }
    const std::size_t open = html.find('>', at);
    const std::size_t end = html.find(close, open);
    if (open == std::string::npos || end == std::string::npos) break;
    found.push_back(html.substr(open + 1, end - open - 1));
    at = end + close.size();
  }
  return found;
}

// The report's instance tables, without its summary of error hits by
// status and the history's lists (HistoryLists has those).
inline std::vector<std::string> InstanceTables(const std::string& html) {
  std::vector<std::string> tables;
  for (const std::string& t : Elements(html, "table")) {
    if (t.find("<th>Status (class)</th>") != std::string::npos) continue;
    if (t.find("class=\"tw-status\"") == std::string::npos && t.find("<th>Status</th>") == std::string::npos) {
      tables.push_back(t);
    }
  }
  return tables;
}

// The history's lists (New failures, Rising, Gone quiet), those that have rows.
inline std::vector<std::string> HistoryLists(const std::string& html) {
  std::vector<std::string> lists;
  for (const std::string& t : Elements(html, "table")) {
    if (t.find("<th>Status (class)</th>") != std::string::npos) lists.push_back(t);
  }
  return lists;
}

inline int Count(const std::string& html, const std::string& what) {
  int n = 0;
  for (std::size_t at = 0; (at = html.find(what, at)) != std::string::npos; at += what.size()) ++n;
  return n;
}

struct Anchor {
  int count = 0;       // anchors in the cell
  int otherTags = 0;   // tags other than <a> and </a>
  std::string target;  // href of the first anchor, decoded
  std::string text;    // its text, decoded
  std::string before;  // the cell's text before the anchor, decoded
};

// Reads the anchors of one cell's inner HTML as a browser tokenises it.
inline Anchor ReadAnchor(const std::string& cell) {
  Anchor a;
  std::size_t i = 0;
  bool inAnchor = false;
  std::string text;
  while (i < cell.size()) {
    if (cell[i] != '<') {
      text += cell[i++];
      continue;
    }
    std::size_t j = i + 1;
    const bool closing = j < cell.size() && cell[j] == '/';
    if (closing) ++j;
    std::string name;
    while (j < cell.size() && cell[j] != ' ' && cell[j] != '>' && cell[j] != '/') name += cell[j++];
    // Attributes: name=value with the value quoted by ' or " or bare.
    std::string href;
    while (j < cell.size() && cell[j] != '>') {
      if (cell[j] == ' ') {
        ++j;
        continue;
      }
      std::string attr;
      while (j < cell.size() && cell[j] != '=' && cell[j] != ' ' && cell[j] != '>') attr += cell[j++];
      std::string value;
      if (j < cell.size() && cell[j] == '=') {
        ++j;
        const char quote = cell[j];
        if (quote == '\'' || quote == '"') {
          const std::size_t end = cell.find(quote, j + 1);
          value = cell.substr(j + 1, end - j - 1);
          j = end + 1;
        } else {
          while (j < cell.size() && cell[j] != ' ' && cell[j] != '>') value += cell[j++];
        }
      }
      if (attr == "href") href = Decode(value);
    }
    i = j + 1;
    if (name == "a" && !closing) {
      if (++a.count == 1) {
        a.target = href;
        a.before = Decode(text);
      }
      text.clear();
      inAnchor = true;
    } else if (name == "a") {
      if (inAnchor && a.count == 1) a.text = Decode(text);
      inAnchor = false;
      text.clear();
    } else {
      ++a.otherTags;
    }
  }
  return a;
}

// Cells of the table's body rows, each row's cells in order.
inline std::vector<std::vector<std::string>> BodyRows(const std::string& html) {
  std::vector<std::vector<std::string>> rows;
  for (const std::string& body : Elements(html, "tbody")) {
    for (const std::string& row : Elements(body, "tr")) rows.push_back(Elements(row, "td"));
  }
  return rows;
}

// A cell's text with its tags removed.
inline std::string TextOf(const std::string& cell) {
  std::string out;
  bool inTag = false;
  for (char c : cell) {
    if (c == '<')
      inTag = true;
    else if (c == '>')
      inTag = false;
    else if (!inTag)
      out += c;
  }
  return Decode(out);
}

}  // namespace html_probe

#endif  // TARNWELL_TESTS_HTMLPROBE_H_
