// The built LV2 bundle, discovered and described by lilv as an LV2 host does.
#include <lilv/lilv.h>
#include <lv2/core/lv2.h>

#include <gtest/gtest.h>

#include <string>

namespace
{
const std::string kBundle = DORNEO_LV2_BUNDLE;
const char* const kUri = DORNEO_LV2_URI;

struct World
{
    World() : world (lilv_world_new()) {}
    ~World() { lilv_world_free (world); }
    LilvNode* uri (const char* s) { return lilv_new_uri (world, s); }
    LilvWorld* world;
};
} // namespace

TEST (Lv2Bundle, NameAudioPortsAndLatency)
{
    World w;
    const std::string bundleUri = "file://" + kBundle + "/";
    LilvNode* bundle = w.uri (bundleUri.c_str());
    lilv_world_load_bundle (w.world, bundle);

    LilvNode* pluginUri = w.uri (kUri);
    const LilvPlugin* plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (w.world), pluginUri);
    ASSERT_NE (plugin, nullptr) << "no plug-in " << kUri << " in " << kBundle;
    EXPECT_TRUE (lilv_plugin_verify (plugin));

    LilvNode* name = lilv_plugin_get_name (plugin);
    ASSERT_NE (name, nullptr);
    EXPECT_STREQ (lilv_node_as_string (name), "Dorneo");
    lilv_node_free (name);

    LilvNode* audio = w.uri (LILV_URI_AUDIO_PORT);
    LilvNode* input = w.uri (LILV_URI_INPUT_PORT);
    LilvNode* output = w.uri (LILV_URI_OUTPUT_PORT);
    LilvNode* optional = w.uri (LV2_CORE__connectionOptional);
    LilvNode* group = w.uri ("http://lv2plug.in/ns/ext/port-groups#group");
    LilvNode* lv2Name = w.uri (LV2_CORE__name);
    int audioIn = 0, audioOut = 0, sideChainIn = 0;
    for (uint32_t i = 0; i < lilv_plugin_get_num_ports (plugin); ++i)
    {
        const LilvPort* port = lilv_plugin_get_port_by_index (plugin, i);
        if (! lilv_port_is_a (plugin, port, audio))
            continue;
        if (lilv_port_is_a (plugin, port, input))
        {
            ++audioIn;
            // The sidechain pair sits in its own port group and may stay unconnected.
            LilvNode* portGroup = lilv_port_get (plugin, port, group);
            ASSERT_NE (portGroup, nullptr);
            LilvNode* groupName = lilv_world_get (w.world, portGroup, lv2Name, nullptr);
            if (groupName != nullptr && std::string (lilv_node_as_string (groupName)) == "Sidechain")
            {
                ++sideChainIn;
                EXPECT_TRUE (lilv_port_has_property (plugin, port, optional));
            }
            lilv_node_free (groupName);
            lilv_node_free (portGroup);
        }
        if (lilv_port_is_a (plugin, port, output))
            ++audioOut;
    }
    EXPECT_EQ (audioIn, 4);      // main stereo + stereo sidechain
    EXPECT_EQ (sideChainIn, 2);
    EXPECT_EQ (audioOut, 2);

    EXPECT_TRUE (lilv_plugin_has_latency (plugin));
    const uint32_t latencyPort = lilv_plugin_get_latency_port_index (plugin);
    EXPECT_LT (latencyPort, lilv_plugin_get_num_ports (plugin));

    for (auto* n : { audio, input, output, optional, group, lv2Name, pluginUri, bundle })
        lilv_node_free (n);
}
