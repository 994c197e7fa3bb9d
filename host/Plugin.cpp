/*
 * Supplies the plug-in bases' default check of instance names and the page plug-ins' name for
 * messages.
 */
#include "host/Plugin.h"

bool Plugin::ValidateName(String& candidate) {
  if (candidate.empty()) return false;
  // Read as unsigned, bytes from 0x80 up pass the control test below, so UTF-8 names are accepted.
  const unsigned char* p = reinterpret_cast<const unsigned char*>(candidate.chars());
  for (int i = 0; i < candidate.length(); ++i) {
    if (p[i] < 0x20 || p[i] == 0x7f) return false;
  }
  return true;
}

String PagePlugin::GetPluginFullName() const {
  String full(name);
  full.cat(" Page plugin");
  return full;
}
