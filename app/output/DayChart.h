#ifndef TARNWELL_APP_OUTPUT_DAYCHART_H_
#define TARNWELL_APP_OUTPUT_DAYCHART_H_

#include <cstdint>
#include <ostream>
#include <string>

#include "app/state/DayFigures.h"

// The error hits per day as an inline SVG chart for the page: no script,
// nothing loaded, within the page's security policy. One stacked bar per
// day of the last kShown days that have figures (5xx at the bottom, then
// 4xx, 3xx and 2xx), each with a <title> that gives its day and numbers
// as text, and a table of the same numbers under it for a reader without
// the chart. Nothing when there are no days.
void WriteDayChart(std::ostream& os, const DayFigures& days, const std::string& heading);

// "2026-12-22": the date of a day counted from 1970-01-01.
std::string DateOf(std::int64_t day);

const int kShownDays = 60;

#endif  // TARNWELL_APP_OUTPUT_DAYCHART_H_
