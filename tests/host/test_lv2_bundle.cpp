// The built LV2 bundle, discovered and described by lilv as an LV2 host does.
#include <lilv/lilv.h>
#include <lv2/core/lv2.h>

#include <gtest/gtest.h>

#include <string>

namespace
{
const std::string kBundle = DORNEO_LV2_BUNDLE;
const char* const kUri = DORNEO_LV2_URI;

// Owns one lilv world per test; plug-in pointers and nodes taken from it are only valid while it
// lives.
struct World
{
    World() : world (lilv_world_new()) {}
    ~World() { lilv_world_free (world); }
    // Each node returned is new and must be freed with lilv_node_free.
    LilvNode* uri (const char* s) { return lilv_new_uri (world, s); }

    // The built bundle, loaded as a host loads a bundle it found; null when the plug-in
    // is not in it.
    const LilvPlugin* loadDorneo()
    {
        // lilv takes a bundle as a file URI of its directory, ending in a slash.
        const std::string bundleUri = "file://" + kBundle + "/";
        LilvNode* bundle = uri (bundleUri.c_str());
        // Only this bundle is loaded, not the system's LV2 path, so an installed copy cannot stand
        // in for the built one.
        lilv_world_load_bundle (world, bundle);
        lilv_node_free (bundle);
        LilvNode* pluginUri = uri (kUri);
        // The plug-in belongs to the world and is not freed here.
        const LilvPlugin* plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), pluginUri);
        lilv_node_free (pluginUri);
        return plugin;
    }

    LilvWorld* world;
};
} // namespace

TEST (Lv2Bundle, NameAudioPortsAndLatency)
{
    World w;
    const LilvPlugin* plugin = w.loadDorneo();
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
    // Walks every port; control and other non-audio ports are skipped below.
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
            // Every audio input must name a port group, the main pair as well as the sidechain.
            ASSERT_NE (portGroup, nullptr);
            // The group's name is a statement about the group itself, so it is read from the world
            // rather than from the port.
            LilvNode* groupName = lilv_world_get (w.world, portGroup, lv2Name, nullptr);
            if (groupName != nullptr && std::string (lilv_node_as_string (groupName)) == "Sidechain")
            {
                ++sideChainIn;
                EXPECT_TRUE (lilv_port_has_property (plugin, port, optional));
            }
            lilv_node_free (groupName);
            lilv_node_free (portGroup);
        }
        // Tested apart from input, so a port that claimed both would count in both totals.
        if (lilv_port_is_a (plugin, port, output))
            ++audioOut;
    }
    EXPECT_EQ (audioIn, 4);      // main stereo + stereo sidechain
    EXPECT_EQ (sideChainIn, 2);
    EXPECT_EQ (audioOut, 2);

    EXPECT_TRUE (lilv_plugin_has_latency (plugin));
    // The index must name a real port; lilv reports it beyond the port count when there is none.
    const uint32_t latencyPort = lilv_plugin_get_latency_port_index (plugin);
    EXPECT_LT (latencyPort, lilv_plugin_get_num_ports (plugin));

    // The query nodes are freed only at the end, since every port check reuses them.
    for (auto* n : { audio, input, output, optional, group, lv2Name })
        lilv_node_free (n);
}

// Hosts that show LV2 parameters (patch:writable, set by patch messages) read each one's
// label, range, default and scale points: the corrected metadata keeps all of them.
TEST (Lv2Bundle, ParametersKeepTheirDescriptions)
{
    World w;
    const LilvPlugin* plugin = w.loadDorneo();
    ASSERT_NE (plugin, nullptr);
    // Loads the data files about the plug-in's own URI, which carry the parameter descriptions
    // searched below.
    lilv_world_load_resource (w.world, lilv_plugin_get_uri (plugin));

    LilvNode* writable = w.uri ("http://lv2plug.in/ns/ext/patch#writable");
    LilvNode* label = w.uri ("http://www.w3.org/2000/01/rdf-schema#label");
    LilvNode* range = w.uri ("http://www.w3.org/2000/01/rdf-schema#range");
    LilvNode* atomFloat = w.uri ("http://lv2plug.in/ns/ext/atom#Float");
    LilvNode* minimum = w.uri (LV2_CORE__minimum);
    LilvNode* maximum = w.uri (LV2_CORE__maximum);
    LilvNode* def = w.uri (LV2_CORE__default);
    LilvNode* scalePoint = w.uri (LV2_CORE__scalePoint);

    // The writable parameters are the objects of patch:writable on the plug-in; there must be 134
    // of them.
    LilvNodes* params = lilv_world_find_nodes (w.world, lilv_plugin_get_uri (plugin), writable, nullptr);
    EXPECT_EQ (lilv_nodes_size (params), 134u);
    int withScalePoints = 0;
    LILV_FOREACH (nodes, i, params)
    {
        const LilvNode* p = lilv_nodes_get (params, i);
        SCOPED_TRACE (lilv_node_as_uri (p));
        EXPECT_TRUE (lilv_world_ask (w.world, p, range, atomFloat));
        LilvNode* name = lilv_world_get (w.world, p, label, nullptr);
        LilvNode* lo = lilv_world_get (w.world, p, minimum, nullptr);
        LilvNode* hi = lilv_world_get (w.world, p, maximum, nullptr);
        LilvNode* d = lilv_world_get (w.world, p, def, nullptr);
        // All four must exist before any is read as a number below.
        ASSERT_TRUE (name != nullptr && lo != nullptr && hi != nullptr && d != nullptr);
        // The range must be non-empty and the default must lie inside it, ends included.
        EXPECT_LT (lilv_node_as_float (lo), lilv_node_as_float (hi));
        EXPECT_GE (lilv_node_as_float (d), lilv_node_as_float (lo));
        EXPECT_LE (lilv_node_as_float (d), lilv_node_as_float (hi));
        LilvNodes* points = lilv_world_find_nodes (w.world, p, scalePoint, nullptr);
        // Counts parameters with at least one named step, whatever their number of steps.
        withScalePoints += lilv_nodes_size (points) > 0 ? 1 : 0;
        lilv_nodes_free (points);
        for (auto* n : { name, lo, hi, d })
            lilv_node_free (n);
    }
    // The switches and choices (bypass, routing, the modes...) keep their named steps.
    EXPECT_GT (withScalePoints, 30);
    lilv_nodes_free (params);
    // Every query node made from the world is freed before the world goes.
    for (auto* n : { writable, label, range, atomFloat, minimum, maximum, def, scalePoint })
        lilv_node_free (n);
}
