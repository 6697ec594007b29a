// SPDX-License-Identifier: AGPL-3.0-or-later
// The library's one exported symbol, clap_entry: a factory that makes the one plug-in it holds.
#include "clap/ClapPlugin.h"

#include <cstring>

namespace
{
// The factory lists exactly one plug-in. Creation succeeds only for that descriptor's id and
// returns null for any other id or a null one.
const clap_plugin_factory factory = {
    [] (const clap_plugin_factory*) -> uint32_t { return 1; },
    [] (const clap_plugin_factory*, uint32_t index) -> const clap_plugin_descriptor* {
        return index == 0 ? &kronvald::clap::ClapPlugin::descriptor : nullptr;
    },
    [] (const clap_plugin_factory*, const clap_host* host, const char* id) -> const clap_plugin* {
        if (id == nullptr || std::strcmp (id, kronvald::clap::ClapPlugin::descriptor.id) != 0)
            return nullptr;
        return kronvald::clap::ClapPlugin::create (host);
    },
};
} // namespace

// init always succeeds and deinit does nothing. get_factory hands out the factory only for the
// plug-in factory id.
extern "C" CLAP_EXPORT const clap_plugin_entry clap_entry = {
    CLAP_VERSION_INIT,
    [] (const char*) { return true; },
    [] {},
    [] (const char* id) -> const void* {
        return std::strcmp (id, CLAP_PLUGIN_FACTORY_ID) == 0 ? &factory : nullptr;
    },
};
