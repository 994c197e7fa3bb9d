#include "tarnwell/Filter.h"

bool Filter::Accepts(AccessFormatPlugin&) const { return true; }
