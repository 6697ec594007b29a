// SPDX-License-Identifier: AGPL-3.0-or-later
// What a host pays for the plug-in while it sits loaded and idle: no editor, no audio. Whatever
// threads the plug-in keeps must sleep until they have something to do. Counted, not timed: the
// wake-ups (context switches) and CPU ticks of every thread but the test's own over a fixed sleep.

#include "Lv2Host.h"

#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <ostream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace
{
using kronvald::lv2::Plugin;
using kronvald::lv2::World;

struct ThreadCost
{
    long long wakeups = 0; // voluntary and involuntary context switches
    long long ticks = 0;   // utime + stime, in clock ticks
    std::string name;
};

/** Every thread of this process except the calling one, by thread id. */
std::map<long, ThreadCost> otherThreads()
{
    const auto self = static_cast<long> (::syscall (SYS_gettid));
    std::map<long, ThreadCost> result;
    for (const auto& entry : std::filesystem::directory_iterator ("/proc/self/task"))
    {
        const long tid = std::stol (entry.path().filename().string());
        if (tid == self)
            continue;

        ThreadCost cost;
        std::ifstream status (entry.path() / "status");
        for (std::string line; std::getline (status, line);)
        {
            std::istringstream fields (line);
            std::string key;
            fields >> key;
            if (key == "Name:")
                fields >> cost.name;
            else if (key == "voluntary_ctxt_switches:" || key == "nonvoluntary_ctxt_switches:")
            {
                long long n = 0;
                fields >> n;
                cost.wakeups += n;
            }
        }

        // utime and stime are the 14th and 15th fields; the name, in parentheses, may hold spaces.
        std::ifstream statFile (entry.path() / "stat");
        std::string stat ((std::istreambuf_iterator<char> (statFile)), std::istreambuf_iterator<char>());
        const auto afterName = stat.rfind (')');
        if (afterName == std::string::npos)
            continue; // the thread ended while we looked
        std::istringstream rest (stat.substr (afterName + 2));
        std::string skip;
        for (int field = 3; field < 14; ++field)
            rest >> skip;
        long long utime = 0, stime = 0;
        rest >> utime >> stime;
        cost.ticks = utime + stime;
        result[tid] = cost;
    }
    return result;
}

/** What the other threads spent between two looks; a thread that appeared meanwhile counts whole. */
ThreadCost spentBetween (const std::map<long, ThreadCost>& before, const std::map<long, ThreadCost>& after, std::string& detail)
{
    ThreadCost total;
    for (const auto& [tid, cost] : after)
    {
        const auto earlier = before.find (tid);
        const auto wakeups = cost.wakeups - (earlier != before.end() ? earlier->second.wakeups : 0);
        const auto ticks = cost.ticks - (earlier != before.end() ? earlier->second.ticks : 0);
        total.wakeups += wakeups;
        total.ticks += ticks;
        detail += cost.name + " (" + std::to_string (tid) + "): " + std::to_string (wakeups) + " wake-ups, "
                  + std::to_string (ticks) + " ticks\n";
    }
    return total;
}

struct Load
{
    int instances;
};

std::ostream& operator<< (std::ostream& s, const Load& l) { return s << l.instances << " instances"; }

class Idle : public testing::TestWithParam<Load>
{
};

TEST_P (Idle, LoadedInstancesSleepUntilTheyHaveWork)
{
    const auto load = GetParam();
    const World world;
    std::vector<std::unique_ptr<Plugin>> plugins;
    for (int i = 0; i < load.instances; ++i)
    {
        std::string error;
        plugins.push_back (Plugin::create (world, KRONVALD_LV2_URI, 48000.0, 512, error));
        ASSERT_TRUE (plugins.back()) << error;
    }

    // Whatever the plug-ins do once after loading, they have done by now.
    std::this_thread::sleep_for (std::chrono::seconds (1));

    constexpr int seconds = 3;
    const auto before = otherThreads();
    ASSERT_FALSE (before.empty()) << "the plug-in started no thread: nothing here is measured";
    std::this_thread::sleep_for (std::chrono::seconds (seconds));
    const auto after = otherThreads();

    std::string detail;
    const auto spent = spentBetween (before, after, detail);
    // Nothing is sent to the plug-in, so nothing should wake it. A message thread that sleeps
    // 1 ms at a time between looks at its queue wakes about a thousand times a second; one whose
    // wait on its queue is bounded, once a second. No timer runs without an editor: the
    // framework's timer thread, which looked at its clock every 100 ms for as long as it lived,
    // and the parameter state's flush timer, which woke it at 2 Hz and more, did so for nothing.
    std::printf ("[          ] %lld wake-ups and %lld CPU ticks in %d s\n", spent.wakeups, spent.ticks, seconds);
    EXPECT_EQ (spent.wakeups, 0) << detail;
    // At most 1% of a core: a tick is 10 ms.
    EXPECT_LE (spent.ticks, seconds) << detail;

    // With nothing to wake it on a clock, the message thread must still end when the last instance
    // goes, though posting is refused by then (the quit message goes first). A hang is reported,
    // not waited out: the watchdog's bound is no measure of speed.
    std::promise<void> unloaded;
    std::thread watchdog ([finished = unloaded.get_future()]
    {
        if (finished.wait_for (std::chrono::seconds (30)) != std::future_status::ready)
        {
            std::fprintf (stderr, "the last instance did not unload in 30 s: its message thread sleeps on\n");
            std::_Exit (1);
        }
    });
    plugins.clear();
    unloaded.set_value();
    watchdog.join();
}

INSTANTIATE_TEST_SUITE_P (Lv2, Idle, testing::Values (Load { 1 }, Load { 50 }),
                          [] (const auto& test) { return std::to_string (test.param.instances) + "Instances"; });
} // namespace
