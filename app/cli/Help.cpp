/*
 * Builds the text that --help prints: an introduction, one entry per row of an included table,
 * then the exit statuses. Each entry puts the synopsis at the left and the description, wrapped,
 * in a column of its own. Entries appear in the table's order.
 */
#include "app/cli/Help.h"

#include <cstddef>

namespace {

struct HelpOption {
  const char* synopsis;
  const char* description;
};

const HelpOption kOptions[] = {
#include "HelpOptions.inc"
};

const char kIntro[] =
    "Usage: tarnwell [OPTION]... LOG...\n"
    "  or:  tarnwell --merge [OPTION]... STATE...\n"
    "Count the requests of web-server access logs with a status above 200 by\n"
    "status and URL, add them to the counts of earlier runs, and write an HTML\n"
    "report, highest count first, that leads with the failures (4xx, 5xx). LOG is\n"
    "a file, gzip-compressed or not, or - for standard input. Lines that earlier\n"
    "runs read are not counted again.\n"
    "\n";

const char kExitStatus[] =
    "\n"
    "Exit status: 0 on success, 1 when the run failed (the message says what was\n"
    "written), 2 for a usage error. See tarnwell(1).\n";

const std::size_t kColumn = 23;  // where descriptions start
const std::size_t kWidth = 79;

// `text` in lines of at most kWidth, each but the first indented to kColumn.
std::string Wrapped(const std::string& text, std::size_t column) {
  std::string out;
  std::size_t at = 0;
  while (at < text.size()) {
    // With descriptions starting at 23, a line holds 79 - 23 = 56 characters.
    std::size_t end = at + (kWidth - column);
    if (end >= text.size()) {
      end = text.size();
    } else {
      // The search includes `end` itself, so a blank right after 56 full characters still breaks
      // there. A word too long for the line is cut at the width; `blank > at` keeps each pass
      // moving forward.
      const std::size_t blank = text.rfind(' ', end);
      if (blank != std::string::npos && blank > at) end = blank;
    }
    out += text.substr(at, end - at) + "\n";
    at = end;
    while (at < text.size() && text[at] == ' ') ++at;
    if (at < text.size()) out += std::string(kColumn, ' ');
    column = kColumn;
  }
  return out;
}

}  // namespace

std::string HelpText() {
  std::string text = kIntro;
  for (const HelpOption& option : kOptions) {
    std::string line = std::string(option.synopsis[1] == '-' ? "      " : "  ") + option.synopsis;
    // At least one blank must follow the synopsis: 22 characters with the indent still fit, 23
    // move the description to the next line. This also keeps the unsigned subtraction below from
    // wrapping.
    if (line.size() + 1 > kColumn) {
      text += line + "\n" + std::string(kColumn, ' ');
    } else {
      text += line + std::string(kColumn - line.size(), ' ');
    }
    text += Wrapped(option.description, kColumn);
  }
  return text + kExitStatus;
}
