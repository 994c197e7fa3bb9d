#include "app/parse/LogParser.h"

#include "app/parse/FormatString.h"

namespace {

LineLayout Layout(const char* formatString, LineLayout::Rest rest) {
  LineLayout layout = CompileFormatString(formatString);
  layout.rest = rest;
  return layout;
}

}  // namespace

LineFormat LineFormat::Named(FormatKind format) {
  LineFormat f;
  f.kind_ = format;
  static const char* const kNames[] = {"auto", "common", "combined", "vhost", "auto", "json", "w3c"};
  f.identity_ = std::string("--format ") + kNames[static_cast<int>(format)];
  switch (format) {
    case FormatKind::kCommon:
      f.name_ = "the Common Log Format (--format common)";
      f.layouts_.push_back(Layout(kCommonFormatString, LineLayout::kNothing));
      break;
    case FormatKind::kCombined:
      // Servers that add fields after the user agent write Combined still.
      f.name_ = "the Combined Log Format (--format combined)";
      f.layouts_.push_back(Layout(kCombinedFormatString, LineLayout::kAnything));
      break;
    case FormatKind::kVhost: {
      f.name_ = "the Common or Combined Log Format with a virtual host first (--format vhost)";
      LineLayout layout = Layout(kVhostCombinedFormatString, LineLayout::kAnything);
      layout.optionalFrom = layout.fields.size() - 2;  // the referer and the user agent
      f.layouts_.push_back(layout);
      break;
    }
    case FormatKind::kW3c:
      // Its lines are read by the #Fields: directive before them; a line
      // given to Parse has none.
      f.name_ = "the W3C extended log format (--format w3c)";
      f.layouts_.push_back(LineLayout());
      f.layouts_.back().refuse = "no #Fields: line before it";
      break;
    case FormatKind::kJson:
      f.name_ = "JSON lines (--format json)";
      f.json_ = std::make_shared<const JsonFields>();
      break;
    case FormatKind::kAuto:
    case FormatKind::kCustom:
      // Whatever follows the byte count after a blank: Combined's two
      // fields, or more.
      f.kind_ = FormatKind::kAuto;
      f.name_ =
          "the Common or Combined Log Format, with or without a virtual host first, or JSON lines (--format auto)";
      f.layouts_.push_back(Layout(kCommonFormatString, LineLayout::kAfterBlank));
      f.layouts_.push_back(Layout(kVhostCommonFormatString, LineLayout::kAfterBlank));
      f.json_ = std::make_shared<const JsonFields>();
      break;
  }
  return f;
}

bool LineFormat::MayHaveAgents() const {
  if (kind_ == FormatKind::kCommon) return false;
  if (kind_ == FormatKind::kCustom) return layouts_[0].HasAgent();
  return true;
}

void LineFormat::ReadCombinedFields(CombinedFieldsFor which) {
  if (kind_ != FormatKind::kAuto) return;
  if (combinedRead_) {
    if (which == CombinedFieldsFor::kEveryRecord) {
      for (LineLayout& layout : layouts_) layout.lazyFrom = std::string::npos;
    }
    return;
  }
  combinedRead_ = true;
  // Combined first, its two fields optional, then Common with anything
  // after a blank, as before; each with and without a virtual host.
  std::vector<LineLayout> layouts;
  for (const char* combined : {kCombinedFormatString, kVhostCombinedFormatString}) {
    LineLayout layout = Layout(combined, LineLayout::kAfterBlank);
    layout.optionalFrom = layout.fields.size() - 2;
    // A line whose last two fields are not read is what the Common
    // layout after it would make of it: the same record without them.
    if (which == CombinedFieldsFor::kFailures) layout.lazyFrom = layout.optionalFrom;
    layouts.push_back(layout);
  }
  layouts.insert(layouts.begin() + 1, layouts_[0]);
  layouts.push_back(layouts_[1]);
  layouts_ = layouts;
}

LineFormat LineFormat::Custom(const std::string& formatString) {
  LineFormat f;
  f.kind_ = FormatKind::kCustom;
  f.name_ = "the format '" + formatString + "' (--log-format)";
  f.identity_ = "--log-format " + formatString;
  f.layouts_.push_back(CompileFormatString(formatString));
  return f;
}

const char* LineFormat::ParseOthers(const char* line, std::size_t length, LogRecord& record, const char* reason,
                                    std::size_t reached) const {
  // The reason told is that of the layout the line went furthest in.
  for (std::size_t i = 1; i < layouts_.size(); ++i) {
    std::size_t got = 0;
    const char* why = layouts_[i].Match(line, length, record, got);
    if (why == nullptr) return nullptr;
    if (got > reached) {
      reason = why;
      reached = got;
    }
  }
  return reason;
}
