#include "plugin/Tarnwell.h"

#include <climits>

#include "host/AccessFormatPlugin.h"

Tarnwell::Tarnwell() : PluginTemplate<PagePlugin, Tarnwell>(String("Tarnwell")), errorCounts(&String::Hash, 17) {
  showOnPage = 1;
  ResetState();
}

// Members go first (the tally, bucket lists from the last to the first),
// then the PagePlugin part.
Tarnwell::~Tarnwell() = default;

void Tarnwell::ResetState() {
  errorCounts.Clear();
  errorCounts.SetDefault(0);
}

void Tarnwell::ProcessAccess(AccessFormatPlugin& record) {
  const int status = record.GetStatusCode();
  if (status <= 200) return;
  String key = String::IntToStr(status);
  key.cat(String("\t"), -1);
  key.cat(record.GetURL(), -1);
  int& hits = errorCounts[key];
  // A count that has reached the largest int stays there: overflowing
  // would be undefined and would show a negative count.
  if (hits < INT_MAX) ++hits;
}
