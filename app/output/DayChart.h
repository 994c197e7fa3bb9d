#ifndef TARNWELL_APP_OUTPUT_DAYCHART_H_
#define TARNWELL_APP_OUTPUT_DAYCHART_H_

#include <cstdint>
#include <ostream>
#include <string>

#include "app/state/DayFigures.h"

// The hits per day as an inline SVG chart for the page: no script, nothing
// loaded, within the page's security policy. The last kShownDays days that
// have figures, oldest on the left, each class on a row of its own with its
// own scale (5xx, then 4xx; with `aboveFailures` 3xx and 2xx too), under a
// legend, with dates under the bars; each day a group with a <title> that
// gives its day and numbers as text. Under it a table of the same numbers,
// in the chart's order (days oldest first, columns as the rows), for a
// reader without the chart. Nothing when there are no days.
void WriteDayChart(std::ostream& os, const DayFigures& days, const std::string& heading, bool aboveFailures);

// "2026-12-22": the date of a day counted from 1970-01-01.
std::string DateOf(std::int64_t day);

const int kShownDays = 60;

#endif  // TARNWELL_APP_OUTPUT_DAYCHART_H_
