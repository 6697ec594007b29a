// SPDX-License-Identifier: AGPL-3.0-or-later
#include "JackServer.h"

#include <jack/jack.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

JackServer::JackServer (int sampleRate)
{
    name = "kronvald-test-" + std::to_string (getpid());
    setenv ("JACK_DEFAULT_SERVER", name.c_str(), 1);
    setenv ("JACK_NO_AUDIO_RESERVATION", "1", 1);
    std::vector<std::string> args { KRONVALD_JACKD, "--no-realtime", "--name", name, "-d", "dummy",
                                    "-r", std::to_string (sampleRate), "-p", "256" };
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back (a.data());
    argv.push_back (nullptr);
    // Its standard output reports every late cycle of the dummy backend on a busy machine.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_addopen (&actions, 1, "/dev/null", O_WRONLY, 0);
    if (posix_spawn (&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy (&actions);
}

JackServer::~JackServer()
{
    if (pid > 0)
    {
        kill (pid, SIGTERM);
        waitpid (pid, nullptr, 0);
    }
}

bool JackServer::waitUntilRunning() const
{
    for (int i = 0; pid > 0 && i < 300; ++i)
    {
        jack_status_t status {};
        if (auto* probe = jack_client_open ("kronvald-probe", JackNoStartServer, &status))
        {
            jack_client_close (probe);
            return true;
        }
        std::this_thread::sleep_for (std::chrono::milliseconds (100));
    }
    return false;
}
