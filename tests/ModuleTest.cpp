// Opens the built plug-in module through the dynamic loader, as the host
// program does, and drives an instance through the registered record.

#include <gtest/gtest.h>

#include <memory>

#include "host/PluginRegistry.h"
#include "tarnwell/HostError.h"
#include "tarnwell/Serialize.h"
#include "tests/TallyHelpers.h"

namespace {

const PluginDesc& LoadTarnwell() {
  PluginRegistry& registry = PluginRegistry::Instance();
  registry.LoadModule(TARNWELL_MODULE_PATH);
  const PluginDesc* desc = registry.Find(String("Tarnwell"));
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
  int anything = 0;
  EXPECT_EQ(nullptr, desc.createFromData(&anything));
  // Opening it again registers nothing new and still answers its records.
  EXPECT_EQ(1u, PluginRegistry::Instance().LoadModule(TARNWELL_MODULE_PATH).size());
}

TEST(ModuleTest, AnInstanceMadeByTheRecordCountsAndDeletesThroughPlugin) {
  const PluginDesc& desc = LoadTarnwell();
  Plugin* plugin = desc.create();
  ASSERT_NE(nullptr, plugin);
  EXPECT_EQ(0, plugin->GetType());
  for (int status : {200, 201, 304, 404, 404, 500, -1}) Feed(*plugin, status, "/u");
  Feed(*plugin, 404, "");

  Serialize state;
  plugin->SaveState(state);
  std::unique_ptr<Plugin> reader(desc.create());
  Serialize in(state.Bytes());
  reader->LoadState(in);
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
  PluginDesc noFactory(nullptr, "Other", 0, 100, nullptr, -1);
  EXPECT_THROW(PluginRegistry::Accept(noFactory), HostError);
}

}  // namespace
