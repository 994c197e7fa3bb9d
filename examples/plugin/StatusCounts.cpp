// A minimal page plug-in: how many requests of each status the logs hold,
// one table on the report page, kept from run to run in the state file.
// Built against the installed API (docs/plugin-guide.md); the program runs
// it in the place of its own plug-in:
//   tarnwell --plugin ./status-counts.so access.log

#include <ostream>

#include "containers/LinkedList.h"
#include "containers/Table.h"
#include "containers/TableIterator.h"
#include "containers/TableStream.h"
#include "host/AccessFormatPlugin.h"
#include "host/DataGraph.h"
#include "host/PluginDesc.h"
#include "host/Serialize.h"
#include "plugin/PluginTemplate.h"

namespace {

// The host makes one instance per table that its options ask for (all
// requests, each --filter, each --status) and hands each only the records
// of its table.
class StatusCounts : public PluginTemplate<PagePlugin, StatusCounts> {
 public:
  StatusCounts() : PluginTemplate<PagePlugin, StatusCounts>("StatusCounts"), counts_(&String::Hash, 17) {}

  void ProcessAccess(AccessFormatPlugin& record) override {
    const String status = String::IntToStr(record.GetStatusCode());
    if (int* count = counts_.Find(status)) {
      ++*count;
    } else {
      counts_.Insert(status, 1);
    }
  }

  // The state is the host's to store: a version word, then the table.
  void SaveState(Serialize& stream) override {
    stream.Write(0, &kStateVersion, sizeof kStateVersion);
    stream << counts_;
  }
  void LoadState(Serialize& stream) override {
    int version = 0;
    stream.Read(0, &version, sizeof version);
    if (version == kStateVersion) stream >> counts_;
  }
  void ResetState() override { counts_.Clear(); }

  // One row a status: its code and its requests. The texts handed to the
  // graph are HTML; digits need no escaping.
  void OutputHTML(std::ostream& os, ParamTable& params) override {
    DataGraph graph;
    graph.LoadParams(params);  // the caption and the settings the host gave
    LinkedList<String> labels;
    LinkedList<String> statuses;
    LinkedList<String> requests;
    labels.AddToTail(new LLLink<String>(String("#")));
    statuses.AddToTail(new LLLink<String>(String("Status:")));
    requests.AddToTail(new LLLink<String>(String("Requests:")));
    for (TableIterator<String, int> it(counts_.hashTable); !it.AtEnd(); it.Advance()) {
      statuses.AddToTail(new LLLink<String>(it.Current().primary));
      requests.AddToTail(new LLLink<String>(String::IntToStr(it.Current().secondary)));
    }
    delete graph.labels;  // a list LoadParams may have made is the caller's
    graph.labels = &labels;
    graph.columns.AddToTail(new LLLink<LinkedList<String>*>(&statuses));
    graph.columns.AddToTail(new LLLink<LinkedList<String>*>(&requests));
    graph.WriteHTML(os);
  }

  // The instance's identifier, the key of its state: the number, the
  // plug-in's name and the text of the instance's filter.
  void GetFullName(ParamTable&, String& fullName, int number) override {
    fullName = String::IntToStr(number);
    fullName.cat(name);
    fullName.cat(filter.ToParamStr());
  }

 private:
  static const int kStateVersion = 1;
  Table<String, int> counts_;
};

const int StatusCounts::kStateVersion;

// The program takes the plug-in registered as "Tarnwell" from the module
// that --plugin names. RegisterPlugin carries this build's ABI signature,
// which the host compares with its own.
struct Registration {
  Registration() {
    PluginDesc(&StatusCounts::CreateInstance, "Tarnwell", 0, PluginDesc::kInterfaceVersion,
               &StatusCounts::CreateInstanceData, -1)
        .RegisterPlugin();
  }
};

const Registration registration;

}  // namespace
