// SPDX-License-Identifier: AGPL-3.0-or-later
// The test kit's process runner, which every test and benchmark that starts a program relies on:
// if it misreports how a program ended or loses its output, their checks mean nothing.

#include "support/Process.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <thread>

#include <unistd.h>

using kronvald::testing::Launch;
using kronvald::testing::Stream;

TEST (TestKitProcess, ReportsHowAProgramEndedAndWhatItWrote)
{
    const auto tmp = testing::TempDir();
    const std::string errorFile = tmp + "kronvald-process-test-" + std::to_string (getpid()) + ".txt";
    struct Case
    {
        const char* what;
        Launch launch;
        int code, signal;
        bool timedOut;
        const char* output;
        const char* errors;
    };
    const auto sh = [] (const char* line) {
        Launch launch;
        launch.args = { "/bin/sh", "-c", line };
        return launch;
    };
    auto apart = sh ("echo out; echo err >&2; exit 3");
    apart.errors = Stream::capture;
    auto env = sh ("echo \"$KRONVALD_PROCESS_TEST\" \"${HOME:-none}\"");
    env.env = { "KRONVALD_PROCESS_TEST=set" };
    Launch clean = env;
    clean.cleanEnvironment = true;
    auto there = sh ("pwd");
    there.directory = "/usr";
    auto toFile = sh ("echo kept >&2");
    toFile.errors = Stream::file;
    toFile.errorFile = errorFile;
    auto dropped = sh ("echo gone; echo gone too >&2");
    dropped.output = Stream::discard;
    dropped.errors = Stream::discard;
    const Case cases[] = {
        { "exit code, both streams in one", sh ("echo out; echo err >&2; exit 3"), 3, 0, false, "out\nerr\n", "" },
        { "the streams apart", apart, 3, 0, false, "out\n", "err\n" },
        { "ended by a signal", sh ("kill -TERM $$"), -1, SIGTERM, false, "", "" },
        { "environment over the caller's", env, 0, 0, false, nullptr, "" },
        { "environment alone", clean, 0, 0, false, "set none\n", "" },
        { "working folder", there, 0, 0, false, "/usr\n", "" },
        { "standard error into a file", toFile, 0, 0, false, "", "" },
        { "output thrown away", dropped, 0, 0, false, "", "" },
        { "past the time limit", sh ("echo started; exec sleep 30"), -1, 0, true, "started\n", "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto exit = kronvald::testing::run (c.launch, std::chrono::milliseconds (c.timedOut ? 500 : 20000));
        EXPECT_TRUE (exit.started);
        EXPECT_EQ (exit.code, c.code);
        EXPECT_EQ (exit.signal, c.signal);
        EXPECT_EQ (exit.timedOut, c.timedOut);
        if (c.output != nullptr)
        {
            EXPECT_EQ (exit.output, c.output);
        }
        EXPECT_EQ (exit.errors, c.errors);
    }
    // More than a pipe holds, read while the program still writes.
    const auto exit = kronvald::testing::run (sh ("head -c 200000 /dev/zero | tr '\\0' x"));
    EXPECT_EQ (exit.output, std::string (200000, 'x'));
    // The caller's environment stays beside what the launch sets.
    const auto home = kronvald::testing::run (env);
    EXPECT_TRUE (home.output.rfind ("set ", 0) == 0 && home.output != "set none\n") << home.output;

    std::string kept;
    if (FILE* f = std::fopen (errorFile.c_str(), "r"))
    {
        char line[64] {};
        kept = std::fgets (line, sizeof line, f) != nullptr ? line : "";
        std::fclose (f);
    }
    std::remove (errorFile.c_str());
    EXPECT_EQ (kept, "kept\n");
}

TEST (TestKitProcess, SignalsReachTheProgramOrItsGroupAndAnUnstartableOneSaysWhy)
{
    // A shell that starts a child and waits; the child holds the output pipe, so the output ends,
    // and wait() returns before its limit, only if the signal reaches the child too.
    const std::string started = testing::TempDir() + "kronvald-process-group-" + std::to_string (getpid());
    std::remove (started.c_str());
    Launch launch;
    launch.args = { "/bin/sh", "-c", "sleep 30 & touch \"$0\"; wait", started };
    launch.ownGroup = true;
    kronvald::testing::Process group (launch);
    ASSERT_TRUE (group.started()) << group.startError;
    for (int i = 0; i < 500 && access (started.c_str(), F_OK) != 0; ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    std::remove (started.c_str());
    EXPECT_FALSE (group.hasEnded());
    EXPECT_TRUE (group.signal (SIGKILL));
    const auto ended = group.wait (std::chrono::seconds (5));
    EXPECT_EQ (ended.signal, SIGKILL);
    EXPECT_FALSE (ended.timedOut);

    Launch nothing;
    nothing.args = { "/nonexistent/kronvald-no-such-program" };
    const auto missing = kronvald::testing::run (nothing);
    EXPECT_FALSE (missing.started);
    EXPECT_NE (missing.errors.find ("/nonexistent/kronvald-no-such-program"), std::string::npos) << missing.errors;
}
