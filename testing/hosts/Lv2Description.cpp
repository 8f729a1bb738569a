/*
 * Reads what an LV2 bundle's data files say about a plug-in, as a host would through lilv, and
 * checks it against the processor's own parameters. describeLv2Plugin loads the bundles on one
 * path and copies each port into plain structs, listing undesignated control inputs as parameters
 * as well. expectLv2ParametersMatch then pairs those with the processor's parameters by port
 * symbol and compares names, units, ranges, defaults and list entries with GoogleTest. Much of the
 * code is about ownership: some lilv nodes are borrowed, others must be freed by the caller.
 */
#include "Lv2Description.h"

#include <Lv2Symbols.h>

#include <algorithm>
#include <gtest/gtest.h>
#include <lilv/lilv.h>
#include <lv2/core/lv2.h>
#include <lv2/port-groups/port-groups.h>
#include <lv2/units/units.h>
#include <memory>
#include <stdexcept>

namespace suite::hosts
{
namespace
{
constexpr const char* rdfsLabel = "http://www.w3.org/2000/01/rdf-schema#label";
constexpr const char* rdfValue = "http://www.w3.org/1999/02/22-rdf-syntax-ns#value";
constexpr const char* isSideChainUri = "http://lv2plug.in/ns/lv2core#isSideChain";

// Owns a lilv world together with the URI nodes made for queries, so a query can create a node
// inline without freeing it.
struct World
{
    World() : world (lilv_world_new()) {}
    // Members are destroyed after this body has run, so without the explicit clear the nodes would
    // be freed after their world.
    ~World()
    {
        nodes.clear(); // before the world they belong to
        lilv_world_free (world);
    }
    // A copy would free the same world a second time.
    World (const World&) = delete;
    World& operator= (const World&) = delete;

    // The returned node stays owned by this World and must not be freed by the caller. It remains
    // valid as the vector grows, because only the owning pointers move. Each call adds a node,
    // even for a text used before.
    LilvNode* uri (const char* text)
    {
        nodes.emplace_back (lilv_new_uri (world, text));
        return nodes.back().get();
    }

    struct NodeDeleter
    {
        void operator() (LilvNode* node) const { lilv_node_free (node); }
    };

    LilvWorld* world;
    std::vector<std::unique_ptr<LilvNode, NodeDeleter>> nodes;
};

// Borrows the node and copies its text; null gives an empty string. For nodes the caller has to
// free, use string() instead.
std::string text (const LilvNode* node)
{
    return node != nullptr ? lilv_node_as_string (node) : std::string();
}

// The single value of (subject, predicate), as the host reads it.
LilvNode* get (World& w, const LilvNode* subject, const char* predicate)
{
    return lilv_world_get (w.world, subject, w.uri (predicate), nullptr);
}

// Takes ownership and frees the node. Integers count too, because a default written as 1 in Turtle
// is an integer node and not a float. Null or a node of another type gives no value.
std::optional<float> number (LilvNode* node)
{
    std::optional<float> result;
    if (node != nullptr && (lilv_node_is_float (node) || lilv_node_is_int (node)))
        result = lilv_node_as_float (node);
    lilv_node_free (node);
    return result;
}

// The owning counterpart of text(): copies first, then frees, since the characters belong to the
// node.
std::string string (LilvNode* node)
{
    auto result = text (node);
    lilv_node_free (node);
    return result;
}

bool has (World& w, const LilvNode* subject, const char* predicate, const char* object)
{
    return lilv_world_ask (w.world, subject, w.uri (predicate), w.uri (object));
}

} // namespace

// Everything is copied out of lilv's nodes, so the result outlives the world that is freed on
// return. Throws when the path holds no plug-in with this URI.
Lv2Description describeLv2Plugin (const std::string& lv2Path, const std::string& pluginUri)
{
    World w;
    {
        auto* path = lilv_new_string (w.world, lv2Path.c_str());
        // The path has to be set before loading, which is when lilv searches it. It replaces the
        // default search path, so installed plug-ins elsewhere are not picked up.
        lilv_world_set_option (w.world, LILV_OPTION_LV2_PATH, path);
        lilv_node_free (path);
    }
    lilv_world_load_all (w.world);

    const auto* plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (w.world), w.uri (pluginUri.c_str()));
    if (plugin == nullptr)
        throw std::runtime_error ("no LV2 plug-in <" + pluginUri + "> on " + lv2Path);

    Lv2Description description;

    for (unsigned i = 0; i < lilv_plugin_get_num_ports (plugin); ++i)
    {
        const auto* port = lilv_plugin_get_port_by_index (plugin, i);
        Lv2PortDescription d;
        d.index = i;
        // The symbol is borrowed from the port, while the name comes as a new node; hence text()
        // here and string() for the name. Swapping them would free lilv's node or leak ours.
        d.symbol = text (lilv_port_get_symbol (plugin, port));
        d.name = string (lilv_port_get_name (plugin, port));
        d.isInput = lilv_port_is_a (plugin, port, w.uri (LV2_CORE__InputPort));
        d.isAudio = lilv_port_is_a (plugin, port, w.uri (LV2_CORE__AudioPort));
        d.isControl = lilv_port_is_a (plugin, port, w.uri (LV2_CORE__ControlPort));
        d.isSideChain = lilv_port_has_property (plugin, port, w.uri (isSideChainUri));
        d.isConnectionOptional = lilv_port_has_property (plugin, port, w.uri (LV2_CORE__connectionOptional));

        // lilv hands over a new node for each bound it finds and null for the rest; number() frees
        // them and turns null into an empty optional.
        LilvNode *def = nullptr, *min = nullptr, *max = nullptr;
        lilv_port_get_range (plugin, port, &def, &min, &max);
        d.defaultValue = number (def);
        d.minimum = number (min);
        d.maximum = number (max);
        // Null means that the port states no unit. The first node belongs to the collection, so
        // its text is copied before the collection is freed.
        if (auto* units = lilv_port_get_value (plugin, port, w.uri (LV2_UNITS__unit)))
        {
            d.unit = text (lilv_nodes_get_first (units));
            lilv_nodes_free (units);
        }
        if (auto* designations = lilv_port_get_value (plugin, port, w.uri (LV2_CORE__designation)))
        {
            d.designated = lilv_nodes_size (designations) > 0;
            lilv_nodes_free (designations);
        }
        d.toggled = lilv_port_has_property (plugin, port, w.uri (LV2_CORE__toggled));
        d.enumeration = lilv_port_has_property (plugin, port, w.uri (LV2_CORE__enumeration));
        d.integer = lilv_port_has_property (plugin, port, w.uri (LV2_CORE__integer));
        if (auto* points = lilv_port_get_scale_points (plugin, port))
        {
            // Label and value are borrowed from the collection as well and must be copied before
            // it is freed below.
            LILV_FOREACH (scale_points, it, points)
            {
                const auto* point = lilv_scale_points_get (points, it);
                d.scalePoints.push_back ({ text (lilv_scale_point_get_label (point)),
                                           lilv_node_as_float (lilv_scale_point_get_value (point)) });
            }
            lilv_scale_points_free (points);
        }

        // A parameter is a control input no designation claims (latency, bypass,
        // free-wheeling have theirs).
        if (d.isControl && d.isInput && ! d.designated)
        {
            Lv2ParameterDescription p;
            p.symbol = d.symbol;
            p.label = d.name;
            p.minimum = d.minimum;
            p.maximum = d.maximum;
            p.defaultValue = d.defaultValue;
            p.unit = d.unit;
            p.enumeration = d.enumeration;
            p.toggled = d.toggled;
            p.scalePoints = d.scalePoints;
            description.parameters.push_back (p);
        }
        // Moved last, because the parameter above copies its fields from d.
        description.ports.push_back (std::move (d));
    }

    return description;
}

// The ASSERT macros return from this function on failure, so a mismatch there skips the remaining
// parameters; the caller goes on unless it checks for fatal failures.
void expectLv2ParametersMatch (const Lv2Description& description, juce::AudioProcessor& processor)
{
    const auto& parameters = processor.getParameters();
    // The lookup below runs from the processor's parameters to the ports, so a surplus port would
    // go unseen without this count.
    ASSERT_EQ (description.parameters.size(), (size_t) parameters.size()) << "one control port each";

    for (int i = 0; i < parameters.size(); ++i)
    {
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (parameters[i]);
        ASSERT_NE (parameter, nullptr);
        SCOPED_TRACE (parameter->getParameterID().toStdString());

        // Hosts know a parameter by its port's symbol.
        const auto symbol = suite::lv2::symbolFor (parameter->getParameterID()).toStdString();
        const auto found = std::find_if (description.parameters.begin(), description.parameters.end(),
                                         [&] (const Lv2ParameterDescription& d) { return d.symbol == symbol; });
        ASSERT_NE (found, description.parameters.end()) << "no control port \"" << symbol << "\"";
        const auto& seen = *found;

        EXPECT_EQ (seen.label, parameter->getName (1024).toStdString());
        EXPECT_EQ (seen.unit, suite::lv2::unitForLabel (parameter->getLabel()).toStdString());

        // The description prints six significant digits.
        const auto& range = parameter->getNormalisableRange();
        // The tolerance is relative above 1 and absolute below: 20000 may be off by 0.2, 0.5 by
        // 0.00001. A missing value does not match.
        const auto near = [] (std::optional<float> value, float expected) {
            return value.has_value() &&
                   std::abs (*value - expected) <= 1.0e-5f * juce::jmax (1.0f, std::abs (expected));
        };
        EXPECT_TRUE (near (seen.minimum, range.start)) << seen.minimum.value_or (NAN) << " vs " << range.start;
        EXPECT_TRUE (near (seen.maximum, range.end)) << seen.maximum.value_or (NAN) << " vs " << range.end;
        // getDefaultValue() is normalised, while the port states its default in the parameter's
        // own range.
        const auto defaultValue = parameter->convertFrom0to1 (parameter->getDefaultValue());
        EXPECT_TRUE (near (seen.defaultValue, defaultValue))
            << seen.defaultValue.value_or (NAN) << " vs " << defaultValue;

        // A host offers a discrete parameter as a list: each entry names a step and
        // sends the value, in the parameter's own range, that selects that step.
        const auto steps = parameter->getNumSteps();
        // From 2 to 999 steps are listed; a discrete parameter with 1001 steps is expected as a
        // plain range without entries. A two-step switch is expected to be both an enumeration and
        // toggled.
        const bool listed = parameter->isDiscrete() && steps >= 2 && steps < 1000;
        EXPECT_EQ (seen.enumeration, listed);
        EXPECT_EQ (seen.toggled, parameter->isBoolean());
        if (! listed)
        {
            EXPECT_TRUE (seen.scalePoints.empty());
            continue;
        }

        ASSERT_EQ (seen.scalePoints.size(), (size_t) steps);
        for (int step = 0; step < steps; ++step)
        {
            // Five steps give 0, 0.25, 0.5, 0.75 and 1. At least two steps are certain here, so
            // the divisor is not zero.
            const auto normalised = (float) step / (float) (steps - 1);
            const auto text = parameter->getText (normalised, 1024).toStdString();
            // Entries are found by label, so their order in the description does not matter.
            const auto point = std::find_if (seen.scalePoints.begin(), seen.scalePoints.end(),
                                             [&] (const Lv2ScalePoint& p) { return p.label == text; });
            ASSERT_NE (point, seen.scalePoints.end()) << "no entry \"" << text << "\"";
            EXPECT_TRUE (near (point->value, parameter->convertFrom0to1 (normalised)))
                << "\"" << text << "\" sends " << point->value;
            // The way back: the value as printed in the description, normalised again, must still
            // land on the step with this label.
            EXPECT_EQ (parameter->getText (parameter->convertTo0to1 (point->value), 1024).toStdString(), text)
                << "\"" << text << "\" selects another step";
        }
    }
}
} // namespace suite::hosts
