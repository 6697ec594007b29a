// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "support/Process.h"

#include <memory>
#include <string>

/** jackd on its dummy backend under a server name of its own, so parallel runs do not meet; the
    name goes into JACK_DEFAULT_SERVER, where this process's JACK clients and the programs it
    starts find it. It is stopped with SIGTERM, so that it removes its shared memory. Another one
    made later in the same process takes the same name: a restart of the same server. */
class JackServer
{
public:
    explicit JackServer (int sampleRate);
    ~JackServer();

    JackServer (const JackServer&) = delete;
    JackServer& operator= (const JackServer&) = delete;

    /** Waits until the server takes clients; false if it never does. */
    bool waitUntilRunning() const;

    std::string name;

private:
    std::unique_ptr<kronvald::testing::Process> server;
};
