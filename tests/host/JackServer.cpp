// SPDX-License-Identifier: AGPL-3.0-or-later
#include "JackServer.h"

#include <jack/jack.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <thread>

#include <unistd.h>

JackServer::JackServer (int sampleRate)
{
    name = "kronvald-test-" + std::to_string (getpid());
    setenv ("JACK_DEFAULT_SERVER", name.c_str(), 1);
    setenv ("JACK_NO_AUDIO_RESERVATION", "1", 1);
    kronvald::testing::Launch launch;
    launch.args = { KRONVALD_JACKD, "--no-realtime", "--name", name, "-d", "dummy", "-r", std::to_string (sampleRate), "-p", "256" };
    // Its standard output reports every late cycle of the dummy backend on a busy machine.
    launch.output = kronvald::testing::Stream::discard;
    launch.errors = kronvald::testing::Stream::inherit;
    server = std::make_unique<kronvald::testing::Process> (launch);
}

JackServer::~JackServer()
{
    // Only a started server that accepted SIGTERM is waited for; the hour is a cap on the wait,
    // not an expected time.
    if (server->started() && server->signal (SIGTERM))
        server->wait (std::chrono::hours (1));
}

bool JackServer::waitUntilRunning() const
{
    // Polls up to 300 times with 100 ms pauses, about 30 seconds, and gives up early once
    // started() reports false.
    for (int i = 0; server->started() && i < 300; ++i)
    {
        jack_status_t status {};
        // JackNoStartServer keeps the probe from launching a server of its own, so an opened
        // client means this jackd already takes clients; the probe is closed at once.
        if (auto* probe = jack_client_open ("kronvald-probe", JackNoStartServer, &status))
        {
            jack_client_close (probe);
            return true;
        }
        std::this_thread::sleep_for (std::chrono::milliseconds (100));
    }
    return false;
}
