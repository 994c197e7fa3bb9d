// Opens the built plug-in module through the dynamic loader, as the host
// program does, and drives an instance through the registered record.

#include <gtest/gtest.h>

#include <memory>

#include "host/AbiSignature.h"
#include "host/HostError.h"
#include "host/Serialize.h"
#include "host/internal/PluginRegistry.h"
#include "tests/TallyHelpers.h"

namespace {

// The registry is one for the whole process, so each test can call this whatever ran before it: a
// module loaded again adds no second record. The reference returned points at the record the
// registry found, not at a copy made here.
const PluginDesc& LoadTarnwell() {
  PluginRegistry& registry = PluginRegistry::Instance();
  registry.LoadModule(TARNWELL_MODULE_PATH);
  const PluginDesc* desc = registry.Find(String("Tarnwell"));
  // Throwing ends the calling test with a message; the null pointer would otherwise be
  // dereferenced just below.
  if (desc == nullptr) throw HostError("Tarnwell not registered");
  return *desc;
}

TEST(ModuleTest, RegistersTarnwellWithTypeZeroAndItsIntegers) {
  const PluginDesc& desc = LoadTarnwell();
  EXPECT_EQ(0, desc.type);
  EXPECT_EQ(100, desc.interfaceVersion);
  EXPECT_EQ(-1, desc.maxInstances);
  EXPECT_EQ(TARNWELL_MODULE_PATH, Text(desc.module.fileName));
  EXPECT_NO_THROW(PluginRegistry::Accept(desc));
  ASSERT_NE(nullptr, desc.createFromData);
  // Even a pointer that is not null gives no instance: the factory has to be there, but this
  // plug-in's answers null.
  int anything = 0;
  EXPECT_EQ(nullptr, desc.createFromData(&anything));
  // Opening it again registers nothing new and still answers its records.
  EXPECT_EQ(1u, PluginRegistry::Instance().LoadModule(TARNWELL_MODULE_PATH).size());
}

TEST(ModuleTest, AnInstanceMadeByTheRecordCountsAndDeletesThroughPlugin) {
  const PluginDesc& desc = LoadTarnwell();
  // Owned by this test and deleted by hand at its end through the base class, so destruction also
  // goes from the host's side into the module's code.
  Plugin* plugin = desc.create();
  ASSERT_NE(nullptr, plugin);
  EXPECT_EQ(0, plugin->GetType());
  for (int status : {200, 201, 304, 404, 404, 500, -1}) Feed(*plugin, status, "/u");
  Feed(*plugin, 404, "");

  // The counts are not read from the instance that was fed: they go through the saved bytes into a
  // second instance, so a loss in saving or in loading shows up too.
  Serialize state;
  plugin->SaveState(state);
  std::unique_ptr<Plugin> reader(desc.create());
  Serialize in(state.Bytes());
  reader->LoadState(in);
  // Keys are the status, a tab and the URL. Of the eight records fed, 200 and -1 leave no row; the
  // other six make five rows, as the two 404s of /u share one. An empty URL keeps a row of its
  // own.
  const std::map<std::string, int> expected = {
      {"201\t/u", 1}, {"304\t/u", 1}, {"404\t/u", 2}, {"500\t/u", 1}, {"404\t", 1}};
  EXPECT_EQ(expected, Tally(static_cast<Tarnwell&>(*reader)));
  delete plugin;
}

TEST(ModuleTest, LoadFailuresNameTheFile) {
  try {
    PluginRegistry::Instance().LoadModule("/nonexistent/tarnwell-plugin.so");
    FAIL() << "no error";
  } catch (const HostError& e) {
    EXPECT_NE(std::string::npos, std::string(e.what()).find("/nonexistent/tarnwell-plugin.so"));
  }
}

TEST(ModuleTest, ARecordOfAnotherInterfaceVersionIsRefused) {
  PluginDesc desc(nullptr, "Other", 0, 99, nullptr, -1);
  EXPECT_THROW(PluginRegistry::Accept(desc), HostError);
  // Version 100 is the one accepted for Tarnwell above, so it is not the version that gets this
  // record refused.
  PluginDesc noFactory(nullptr, "Other", 0, 100, nullptr, -1);
  EXPECT_THROW(PluginRegistry::Accept(noFactory), HostError);
}

TEST(ModuleTest, AModuleOfThisHostsAbiSignatureRegisters) {
  // Growth is compared, not a total, because other tests' modules stay registered. This probe must
  // not have been loaded earlier in the process, or the count would not rise.
  const std::size_t before = PluginRegistry::Instance().Records().size();
  EXPECT_EQ(1u, PluginRegistry::Instance().LoadModule(TARNWELL_PROBE_OWN).size());
  EXPECT_EQ(before + 1, PluginRegistry::Instance().Records().size());
  EXPECT_NE(nullptr, PluginRegistry::Instance().Find(String("AbiProbe")));
}

// Each probe's signature differs from the host's in one word; the message
// names the module and that word, with the value of each side.
TEST(ModuleTest, AModuleBuiltForAnotherAbiIsRefusedNamingTheDifference) {
  // The host's side is put together from the build's own macros, so the texts follow the platform:
  // with 8-byte pointers the second one ends in "8 here".
  const struct {
    const char* module;
    std::string difference;
  } cases[] = {
      {TARNWELL_PROBE_OLD_CXX_LIBRARY, "c++-library is libstdc++-old there, " TARNWELL_ABI_CXX_LIBRARY " here"},
      {TARNWELL_PROBE_OTHER_POINTER, "pointer-bytes is 2 there, " TARNWELL_ABI_TEXT(__SIZEOF_POINTER__) " here"},
      {TARNWELL_PROBE_OTHER_INTERFACE, "interface is 99 there, " TARNWELL_ABI_TEXT(TARNWELL_PLUGIN_INTERFACE) " here"},
      {TARNWELL_PROBE_OTHER_BLOCKS, "text-blocks is elsewhere there, " TARNWELL_ABI_TEXT_BLOCKS " here"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.module);
    PluginRegistry& registry = PluginRegistry::Instance();
    const std::size_t before = registry.Records().size();
    // Refused at every load: the module's registration ran only at the first.
    for (int load = 0; load < 2; ++load) {
      try {
        registry.LoadModule(c.module);
        // Not FAIL, which would leave the test: the second load and the remaining probes are still
        // tried.
        ADD_FAILURE() << "loaded";
      } catch (const HostError& e) {
        const std::string message = e.what();
        EXPECT_NE(std::string::npos, message.find(c.module)) << message;
        EXPECT_NE(std::string::npos, message.find("another ABI")) << message;
        EXPECT_NE(std::string::npos, message.find(c.difference)) << message;
        // The first and the last match are at the same place only if there is a single one; the
        // check before this has already required one.
        EXPECT_EQ(message.find(" there, "), message.rfind(" there, ")) << "one difference only: " << message;
      }
    }
    EXPECT_EQ(before, registry.Records().size());
  }
}

TEST(ModuleTest, TheAbiDifferenceNamesEveryWordThatDiffers) {
  EXPECT_EQ("", PluginRegistry::AbiDifference(TARNWELL_ABI_SIGNATURE));
  // A null signature counts as one without any words, so each of the host's words is reported as
  // "none there".
  const std::string none = PluginRegistry::AbiDifference(nullptr);
  for (const char* key : {"interface is none there", "pointer-bytes is none there", "c++-library is none there",
                          "text-blocks is none there"}) {
    EXPECT_NE(std::string::npos, none.find(key)) << none;
  }
  // The comparison goes both ways: a word only the module has is named as well, and the words that
  // agree stay out of the text.
  const std::string extra = PluginRegistry::AbiDifference(TARNWELL_ABI_SIGNATURE " threads=many");
  EXPECT_EQ("threads is many there, none here", extra);
}

}  // namespace
