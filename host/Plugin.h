#ifndef TARNWELL_HOST_PLUGIN_H_
#define TARNWELL_HOST_PLUGIN_H_

#include <ostream>

#include "containers/Table.h"
#include "host/Export.h"
#include "host/String.h"
#include "host/VTExp.h"
#include "values/CSString.h"
#include "values/FilterHandle.h"

class AccessFormatPlugin;
class Serialize;

// The parameter table: the host's settings of one instance, by name, letter
// case ignored. The VTExp values belong to the host.
typedef Table<CSString, VTExp*> ParamTable;

// Makes an empty parameter table with the host's hash for CSString keys.
inline ParamTable* NewParamTable() { return new ParamTable(&CSString::Hash, 17); }

// The root of every plug-in. The host creates instances through the
// functions of a registration record, owns them and deletes them through
// Plugin*. The host calls one instance from one thread at a time.
class TARNWELL_API Plugin {
 public:
  typedef unsigned char PluginType;

  explicit Plugin(const String& pluginName) : name(pluginName), settings(nullptr) {}
  Plugin(const Plugin&) = delete;
  Plugin& operator=(const Plugin&) = delete;
  virtual ~Plugin() = default;

  // Keeps the host's settings of this instance. Does not take ownership;
  // the table must outlive the instance's use of it.
  virtual void LoadSettings(ParamTable* params) { settings = params; }
  // Defaults for plug-ins without state: nothing saved, nothing restored.
  virtual void LoadState(Serialize&) {}
  virtual void SaveState(Serialize&) {}
  virtual void ResetState() {}
  virtual String GetName() const { return name; }
  // The plug-in's name with its kind, for the host's messages.
  virtual String GetPluginFullName() const = 0;
  virtual PluginType GetType() const = 0;
  virtual void ProcessAccess(AccessFormatPlugin& record) = 0;
  // Writes the instance's part of the report to `os`.
  virtual void OutputHTML(std::ostream& os, ParamTable& params) = 0;
  // Whether `candidate` can name an instance: not empty and without control
  // characters (TAB, line ends) that would break a listing.
  virtual bool ValidateName(String& candidate);
  // The identifier of one configured instance, into fullName.
  virtual void GetFullName(ParamTable& params, String& fullName, int number) = 0;

  String name;
  ParamTable* settings;
};

// The base of page plug-ins: plug-ins that contribute a table to the
// report page.
class TARNWELL_API PagePlugin : public Plugin {
 public:
  explicit PagePlugin(const String& pluginName) : Plugin(pluginName), showOnPage(0) {}
  ~PagePlugin() override = default;

  String GetPluginFullName() const override;
  // Page plug-ins that count nothing need not override it.
  void ProcessAccess(AccessFormatPlugin&) override {}

  // 1 when the instance's table belongs on the report page.
  int showOnPage;
  // Which records the instance sees.
  FilterHandle filter;
  // The heading the host writes above the instance's table.
  String title;
};

#endif  // TARNWELL_HOST_PLUGIN_H_
