/*
 * The base answer never looks at the record, so only an override can reject one.
 */
#include "host/Filter.h"

bool Filter::Accepts(AccessFormatPlugin&) const { return true; }
