/*
 * Builds an instance's full name from its number, its plug-in name and a filter text, for which a
 * "Filter" parameter outranks the instance's own filter.
 */
#include "plugin/Tarnwell.h"

void Tarnwell::GetFullName(ParamTable& params, String& fullName, int number) {
  String filterText;
  VTExp* value = nullptr;
  {
    const CSString key("Filter");
    value = params[key];
  }
  if (value != nullptr) {
    const CSString key("Filter");
    filterText.cpy(params[key]->ToString());
  } else {
    filterText.cpy(filter.ToParamStr());
  }
  String result = String::IntToStr(number);
  result.cat(name, -1);
  result.cat(filterText, -1);
  fullName.cpy(result);
}
