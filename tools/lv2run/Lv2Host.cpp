// SPDX-License-Identifier: AGPL-3.0-or-later
#include "Lv2Host.h"

#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/parameters/parameters.h>
#include <lv2/patch/patch.h>
#include <lv2/resize-port/resize-port.h>
#include <lv2/state/state.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>

namespace kronvald::lv2
{
namespace
{
// Room for many patch messages; a port's own rsz:minimumSize wins when it asks for more.
constexpr std::size_t defaultAtomBufferBytes = 8192;

/** Owns a LilvNode; lilv hands out some nodes that the caller must free. */
struct Node
{
    // Owns a node that the caller must free; lilv_node_free releases it when this wrapper leaves
    // scope, so an early return still frees it.
    LilvNode* node;
    explicit Node (LilvNode* n) :
        node (n)
    {
    }
    ~Node() { lilv_node_free (node); }
    // Copying is deleted because two copies would free the same node twice.
    Node (const Node&) = delete;
    Node& operator= (const Node&) = delete;
    // Converts implicitly so a wrapper can be passed straight to lilv calls that take const
    // LilvNode*.
    operator const LilvNode*() const { return node; }
};

// Looks up the one object of (subject, predicate) in the loaded world and reads it as a number. A
// float literal is returned as is, an integer literal is converted (for example 100 becomes
// 100.0f), and an absent or non-numeric value gives NaN.
float numberOf (const LilvWorld* world, const LilvNode* subject, const char* predicate)
{
    Node p (lilv_new_uri (const_cast<LilvWorld*> (world), predicate));
    Node value (lilv_world_get (const_cast<LilvWorld*> (world), subject, p, nullptr));
    return value.node != nullptr && lilv_node_is_float (value) ? lilv_node_as_float (value)
        : value.node != nullptr && lilv_node_is_int (value)    ? static_cast<float> (lilv_node_as_int (value))
                                                               : std::numeric_limits<float>::quiet_NaN();
}

// Returns the object of (subject, predicate) as its string form, or an empty string when the world
// holds no such statement.
std::string textOf (const LilvWorld* world, const LilvNode* subject, const char* predicate)
{
    Node p (lilv_new_uri (const_cast<LilvWorld*> (world), predicate));
    Node value (lilv_world_get (const_cast<LilvWorld*> (world), subject, p, nullptr));
    return value.node != nullptr ? lilv_node_as_string (value) : "";
}
} // namespace

World::World() :
    world (lilv_world_new())
{
    // Loads every bundle lilv finds on its search path, so that find() can see every installed
    // plug-in.
    lilv_world_load_all (world);
}

World::~World() { lilv_world_free (world); }

// Returns null when no loaded plug-in has this URI; the returned pointer belongs to the world and
// lives as long as it does.
const LilvPlugin* World::find (const std::string& uri) const
{
    Node node (lilv_new_uri (world, uri.c_str()));
    return lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), node);
}

// IDs are handed out in order of first request, starting at 1 because 0 stays unused. A URI's ID
// is its index in uris plus one: the first URI gets 1 and is stored at uris[0].
LV2_URID Plugin::UridMap::mapUri (LV2_URID_Map_Handle handle, const char* uri)
{
    auto& self = *static_cast<UridMap*> (handle);
    const std::lock_guard<std::mutex> guard (self.lock);
    // try_emplace inserts only when the URI is new; a repeated URI keeps and returns its first ID,
    // and the vector grows only on insertion.
    const auto [it, added] = self.ids.try_emplace (uri, static_cast<LV2_URID> (self.uris.size() + 1));
    if (added)
        self.uris.emplace_back (uri);
    return it->second;
}

const char* Plugin::UridMap::unmapUrid (LV2_URID_Unmap_Handle handle, LV2_URID urid)
{
    auto& self = *static_cast<UridMap*> (handle);
    const std::lock_guard<std::mutex> guard (self.lock);
    // The range check turns 0 and any ID that was never handed out into null.
    return urid >= 1 && urid <= self.uris.size() ? self.uris[urid - 1].c_str() : nullptr;
}

// The error string must be empty on entry, because any text in it after the feature check is
// treated as failure.
std::unique_ptr<Plugin> Plugin::create (const World& world, const std::string& uri, double sampleRate,
                                        std::uint32_t maxBlock, std::string& error, Announced announced)
{
    const LilvPlugin* plugin = world.find (uri);
    if (plugin == nullptr)
    {
        error = "no LV2 plug-in <" + uri + "> on the LV2 path";
        return nullptr;
    }
    // The options hand the block lengths to the plug-in as 32-bit signed integers, so the bound
    // must fit in one.
    if (maxBlock < 1 || maxBlock > static_cast<std::uint32_t> (std::numeric_limits<std::int32_t>::max()))
    {
        error = "the block length must be from 1 to 2^31-1";
        return nullptr;
    }

    // Built with new because the constructor is private; the plug-in object's address then stays
    // fixed for the features that point into it.
    std::unique_ptr<Plugin> self (new Plugin());
    self->maxBlock = maxBlock;
    self->description = plugin;
    // Mapped once here so that run() can lay out atom headers without locking the URID map on
    // every block.
    self->sequenceType = (*self->urids) (LV2_ATOM__Sequence);
    self->chunkType = (*self->urids) (LV2_ATOM__Chunk);
    // Filled before the feature check below, which compares each required feature against this
    // list.
    self->provideFeatures (sampleRate, announced);

    // Every required feature the list lacks writes its message into error; when several are
    // missing, the last one's message remains.
    LilvNodes* required = lilv_plugin_get_required_features (plugin);
    LILV_FOREACH (nodes, i, required)
    {
        const std::string feature = lilv_node_as_uri (lilv_nodes_get (required, i));
        const auto& given = self->features.list;
        const auto provided = std::any_of (given.begin(), given.end(),
                                           [&] (const LV2_Feature* f) { return f != nullptr && feature == f->URI; });
        if (! provided)
            error = "the plug-in requires <" + feature + ">, which this host does not provide";
    }
    lilv_nodes_free (required);
    if (! error.empty())
        return nullptr;

    // The feature list ends in null, as instantiation requires; its pointers stay valid for the
    // instance's life because they point into this object.
    self->instance = lilv_plugin_instantiate (plugin, sampleRate, self->features.list.data());
    if (self->instance == nullptr)
    {
        error = "the plug-in could not be instantiated";
        return nullptr;
    }
    // On a port error the instance is freed by the destructor; it was never activated, so it is
    // not deactivated.
    if (error = self->connectPorts (world, plugin); ! error.empty())
        return nullptr;

    // Each patch:writable property that is a URI becomes a settable parameter; label, range type
    // and numbers come from the property's own description, with NaN for absent numbers.
    Node writable (lilv_new_uri (world.get(), LV2_PATCH__writable));
    LilvNodes* properties = lilv_plugin_get_value (plugin, writable);
    LILV_FOREACH (nodes, i, properties)
    {
        const LilvNode* p = lilv_nodes_get (properties, i);
        if (! lilv_node_is_uri (p))
            continue;
        self->params.push_back ({ lilv_node_as_uri (p),
                                  textOf (world.get(), p, LILV_NS_RDFS "label"),
                                  textOf (world.get(), p, LILV_NS_RDFS "range"),
                                  numberOf (world.get(), p, LV2_CORE__minimum),
                                  numberOf (world.get(), p, LV2_CORE__maximum),
                                  numberOf (world.get(), p, LV2_CORE__default) });
    }
    lilv_nodes_free (properties);

    // Activated only after every port is connected; active tells the destructor to deactivate.
    lilv_instance_activate (self->instance);
    self->active = true;
    return self;
}

// Fills the features and options the instance receives. Every option points at a field of
// features, which lives as long as the plug-in.
void Plugin::provideFeatures (double sampleRate, Announced announced)
{
    auto& map = *urids;
    auto& f = features;
    f.maxBlockLength = static_cast<std::int32_t> (maxBlock);
    // Without an announced length the plug-in is told the real bound; with one, that value is sent
    // even when it differs from the blocks run() is given.
    const auto announcedLength = announced.maxBlockLength.value_or (maxBlock);
    f.announcedMaxBlockLength = static_cast<std::int32_t> (announcedLength);
    // With asLong the option is the 64-bit copy and carries the announced value in full; otherwise
    // the value is narrowed to 32 bits.
    f.announcedLongMaxBlockLength = announcedLength;
    f.sequenceSize = static_cast<std::int32_t> (defaultAtomBufferBytes);
    f.sampleRate = static_cast<float> (sampleRate);
    const LV2_URID intType = map (LV2_ATOM__Int);
    // The nominal block length shares the real bound's field. The all-zero entry at the end marks
    // the end of the options array.
    f.options = {
        { LV2_OPTIONS_INSTANCE, 0, map (LV2_BUF_SIZE__minBlockLength), sizeof (std::int32_t), intType, &f.minBlockLength },
        announced.asLong
            ? LV2_Options_Option { LV2_OPTIONS_INSTANCE, 0, map (LV2_BUF_SIZE__maxBlockLength), sizeof (std::int64_t), map (LV2_ATOM__Long), &f.announcedLongMaxBlockLength }
            : LV2_Options_Option { LV2_OPTIONS_INSTANCE, 0, map (LV2_BUF_SIZE__maxBlockLength), sizeof (std::int32_t), intType, &f.announcedMaxBlockLength },
        { LV2_OPTIONS_INSTANCE, 0, map (LV2_BUF_SIZE__nominalBlockLength), sizeof (std::int32_t), intType, &f.maxBlockLength },
        { LV2_OPTIONS_INSTANCE, 0, map (LV2_BUF_SIZE__sequenceSize), sizeof (std::int32_t), intType, &f.sequenceSize },
        { LV2_OPTIONS_INSTANCE, 0, map (LV2_PARAMETERS__sampleRate), sizeof (float), map (LV2_ATOM__Float), &f.sampleRate },
        { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr },
    };
    // The map and unmap features hand out the UridMap's own address as handle; it lives in a
    // unique_ptr, so that address does not change.
    f.map = { LV2_URID__map, &map.map };
    f.unmap = { LV2_URID__unmap, &map.unmap };
    f.optionsFeature = { LV2_OPTIONS__options, f.options.data() };
    f.boundedBlockLength = { LV2_BUF_SIZE__boundedBlockLength, nullptr };
    // The trailing null ends the list, as instantiation expects.
    f.list = { &f.map, &f.unmap, &f.optionsFeature, &f.boundedBlockLength, nullptr };
}

// Sorts each port into audio, control or atom, connects control and atom ports to storage owned
// here, and returns an error text or an empty string. Audio ports are only recorded; run()
// connects them for each block.
std::string Plugin::connectPorts (const World& world, const LilvPlugin* plugin)
{
    LilvWorld* w = world.get();
    Node audioPort (lilv_new_uri (w, LV2_CORE__AudioPort));
    Node controlPort (lilv_new_uri (w, LV2_CORE__ControlPort));
    Node atomPort (lilv_new_uri (w, LV2_ATOM__AtomPort));
    Node inputPort (lilv_new_uri (w, LV2_CORE__InputPort));
    Node optional (lilv_new_uri (w, LV2_CORE__connectionOptional));
    Node minimumSize (lilv_new_uri (w, LV2_RESIZE_PORT__minimumSize));
    Node designation (lilv_new_uri (w, LV2_CORE__designation));
    Node controlDesignation (lilv_new_uri (w, LV2_CORE__control));

    const auto count = lilv_plugin_get_num_ports (plugin);
    // One value per port, indexed by port number, assigned once; it must not be resized
    // afterwards, because ports keep pointers into it.
    controlValues.assign (count, 0.0f);
    std::vector<float> defaults (count);
    // Only defaults are fetched; ports without a default give NaN there.
    lilv_plugin_get_port_ranges_float (plugin, nullptr, nullptr, defaults.data());

    // Counted first: the atom buffers' addresses must not move once they are connected.
    std::size_t atoms = 0;
    for (std::uint32_t i = 0; i < count; ++i)
        atoms += lilv_port_is_a (plugin, lilv_plugin_get_port_by_index (plugin, i), atomPort) ? 1u : 0u;
    atomPorts.reserve (atoms);

    for (std::uint32_t i = 0; i < count; ++i)
    {
        const LilvPort* port = lilv_plugin_get_port_by_index (plugin, i);
        const bool input = lilv_port_is_a (plugin, port, inputPort);
        if (lilv_port_is_a (plugin, port, audioPort))
        {
            (input ? audioInputs : audioOutputs).push_back (i);
        }
        else if (lilv_port_is_a (plugin, port, controlPort))
        {
            // Only input control ports are settable by symbol; output ports still get storage so
            // that the plug-in can write into it.
            if (input)
                controlPorts.emplace (lilv_node_as_string (lilv_port_get_symbol (plugin, port)), i);
            // A port without a default starts at 0.
            controlValues[i] = std::isnan (defaults[i]) ? 0.0f : defaults[i];
            lilv_instance_connect_port (instance, i, &controlValues[i]);
        }
        else if (lilv_port_is_a (plugin, port, atomPort))
        {
            std::size_t bytes = defaultAtomBufferBytes;
            // A declared minimum larger than the default buffer wins; a smaller or negative one
            // leaves 8192 bytes.
            if (LilvNodes* sizes = lilv_port_get_value (plugin, port, minimumSize))
            {
                if (const LilvNode* size = lilv_nodes_get_first (sizes); size != nullptr && lilv_node_is_int (size))
                    bytes = std::max (bytes, static_cast<std::size_t> (std::max (0, lilv_node_as_int (size))));
                lilv_nodes_free (sizes);
            }
            // Bytes are rounded up to whole 8-byte words: 10000 bytes gives 1250 words, 10001
            // gives 1251.
            auto& atom = atomPorts.emplace_back (AtomPort { input, std::vector<std::uint64_t> ((bytes + 7) / 8) });
            lilv_instance_connect_port (instance, i, atom.buffer.data());

            Node designated (lilv_port_get (plugin, port, designation));
            const bool isControl = designated.node != nullptr && lilv_node_equals (designated, controlDesignation);
            // The first atom input becomes the control input until a later input designated
            // lv2:control replaces it.
            if (input && (controlInput == nullptr || isControl))
                controlInput = &atom;
        }
        else if (lilv_port_has_property (plugin, port, optional))
        {
            // An optional port of an unknown kind is left unconnected.
            lilv_instance_connect_port (instance, i, nullptr);
        }
        else
        {
            // Any other unknown port stops creation with this message.
            return "port " + std::to_string (i) + " (" + lilv_node_as_string (lilv_port_get_symbol (plugin, port))
                + ") is of a kind this host does not know";
        }
    }
    return {};
}

// Validates a parameter and queues one patch:Set for the next run(); nothing reaches the plug-in
// until then.
std::string Plugin::setParameter (const std::string& name, double value)
{
    const auto matches = [&] (const Parameter& p) {
        if (p.uri == name)
            return true;
        // Matches on the part after the last ':', '#' or '/'; for example "urn:x:drywet" matches
        // the name "drywet".
        const auto cut = p.uri.find_last_of (":#/");
        return cut != std::string::npos && p.uri.compare (cut + 1, std::string::npos, name) == 0;
    };
    const auto it = std::find_if (params.begin(), params.end(), matches);
    if (it == params.end())
        return "the plug-in has no writable parameter '" + name + "'";
    if (controlInput == nullptr)
        return "the plug-in has no atom input to take parameters";
    // A bound that the bundle left absent is NaN, and comparisons with NaN are false, so a missing
    // bound rejects nothing but non-finite values.
    if (! std::isfinite (value) || value < it->minimum || value > it->maximum)
    {
        std::ostringstream range;
        range << "'" << name << "' takes values from " << it->minimum << " to " << it->maximum;
        return range.str();
    }

    // Supported value types, each flagged when it takes only whole numbers.
    const std::pair<const char*, bool> types[] = {
        { LV2_ATOM__Float, false },
        { LV2_ATOM__Double, false },
        { LV2_ATOM__Int, true },
        { LV2_ATOM__Long, true },
    };
    // A property without a declared range is sent as atom:Float, the first entry.
    for (const auto& [type, whole] : types)
        if (it->type == type || (it->type.empty() && type == types[0].first))
        {
            // For an integer type 2.5 is refused, since floor(2.5) is 2, while 3.0 passes.
            if (whole && std::floor (value) < value)
                return "'" + name + "' takes whole numbers";
            // Property and type are stored as URIDs, so that writeControlSequence only compares
            // IDs.
            pending.push_back ({ (*urids) (it->uri.c_str()), (*urids) (type), value });
            return {};
        }
    return "'" + name + "' has a value type this host does not send: " + it->type;
}

// Writes every queued set into the control input as one sequence of patch:Set objects, all at
// frame 0 in queue order, then empties the queue so each set is sent only once.
void Plugin::writeControlSequence()
{
    auto& map = *urids;
    auto& buffer = controlInput->buffer;
    LV2_Atom_Forge forge;
    lv2_atom_forge_init (&forge, &map.map);
    // The forge writes over the empty sequence that run() has just laid, within the buffer's full
    // size in bytes.
    lv2_atom_forge_set_buffer (&forge, reinterpret_cast<std::uint8_t*> (buffer.data()), buffer.size() * sizeof (buffer[0]));

    LV2_Atom_Forge_Frame sequence;
    lv2_atom_forge_sequence_head (&forge, &sequence, 0);
    for (const auto& set : pending)
    {
        LV2_Atom_Forge_Frame object;
        lv2_atom_forge_frame_time (&forge, 0);
        lv2_atom_forge_object (&forge, &object, 0, map (LV2_PATCH__Set));
        lv2_atom_forge_key (&forge, map (LV2_PATCH__property));
        lv2_atom_forge_urid (&forge, set.property);
        lv2_atom_forge_key (&forge, map (LV2_PATCH__value));
        // The value atom follows the queued type; any other type is written as a float.
        if (set.type == map (LV2_ATOM__Double))
            lv2_atom_forge_double (&forge, set.value);
        else if (set.type == map (LV2_ATOM__Int))
            lv2_atom_forge_int (&forge, static_cast<std::int32_t> (set.value));
        else if (set.type == map (LV2_ATOM__Long))
            lv2_atom_forge_long (&forge, static_cast<std::int64_t> (set.value));
        else
            lv2_atom_forge_float (&forge, static_cast<float> (set.value));
        lv2_atom_forge_pop (&forge, &object);
    }
    lv2_atom_forge_pop (&forge, &sequence);
    pending.clear();
}

// Audio ports are connected again on every call, because the caller's buffers may move between
// blocks.
void Plugin::run (const float* const* inputs, float* const* outputs, std::uint32_t frames)
{
    for (std::size_t c = 0; c < audioInputs.size(); ++c)
        lilv_instance_connect_port (instance, audioInputs[c], const_cast<float*> (inputs[c]));
    for (std::size_t c = 0; c < audioOutputs.size(); ++c)
        lilv_instance_connect_port (instance, audioOutputs[c], outputs[c]);

    // Inputs carry an empty sequence unless parameters wait; outputs announce the space they
    // have, which the plug-in fills and shrinks, so both are laid anew for every block.
    for (auto& atom : atomPorts)
    {
        auto* header = reinterpret_cast<LV2_Atom*> (atom.buffer.data());
        if (atom.input)
        {
            // An empty sequence: its body holds only unit and pad, both 0.
            header->size = sizeof (LV2_Atom_Sequence_Body);
            header->type = sequenceType;
            reinterpret_cast<LV2_Atom_Sequence*> (header)->body = { 0, 0 };
        }
        else
        {
            // Tells the plug-in the space it may fill: an 8192-byte buffer announces 8184, its
            // size less the 8-byte atom header.
            header->size = static_cast<std::uint32_t> (atom.buffer.size() * sizeof (atom.buffer[0]) - sizeof (LV2_Atom));
            header->type = chunkType;
        }
    }
    // Queued sets replace the empty sequence just laid, so they reach the plug-in in this block.
    if (! pending.empty())
        writeControlSequence();

    // The watch calls wrap only the plug-in's run, not the port setup above.
    if (runWatch.before != nullptr)
        runWatch.before (runWatch.context);
    lilv_instance_run (instance, frames);
    if (runWatch.after != nullptr)
        runWatch.after (runWatch.context);
}

bool Plugin::setControl (const std::string& symbol, float value)
{
    const auto it = controlPorts.find (symbol);
    if (it == controlPorts.end())
        return false;
    // The control port points into controlValues, so the plug-in reads this value at its next run.
    controlValues[it->second] = value;
    return true;
}

// Restores the saved state straight back into the same instance; no files are involved, as plain
// portable data is asked for.
bool Plugin::saveAndRestoreState()
{
    LilvState* state = lilv_state_new_from_instance (description, instance, &urids->map, nullptr, nullptr, nullptr, nullptr,
                                                     nullptr, nullptr, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, nullptr);
    if (state == nullptr)
        return false;
    lilv_state_restore (state, instance, nullptr, nullptr, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, nullptr);
    lilv_state_free (state);
    return true;
}

Plugin::~Plugin()
{
    // Deactivates only an instance that was activated, then frees any instance, including one left
    // by a failed create.
    if (active)
        lilv_instance_deactivate (instance);
    if (instance != nullptr)
        lilv_instance_free (instance);
}
} // namespace kronvald::lv2
