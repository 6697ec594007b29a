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
    int wakeupsPerSecond; // the most the process's other threads may wake, all together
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
    // A message thread that sleeps 1 ms at a time between looks at its queue wakes about a
    // thousand times a second and takes some 2% of a core, whatever else happens. Waiting on the
    // queue, it wakes for messages and once a second besides. No timer runs without an editor:
    // the framework's timer thread, which looked at its clock every 100 ms for as long as it
    // lived, and the parameter state's flush timer, which woke it at 2 Hz and more, did so for
    // nothing (about a dozen wake-ups a second, whatever the number of instances).
    std::printf ("[          ] %lld wake-ups and %lld CPU ticks in %d s\n", spent.wakeups, spent.ticks, seconds);
    EXPECT_LE (spent.wakeups, load.wakeupsPerSecond * seconds) << detail;
    // At most 1% of a core: a tick is 10 ms.
    EXPECT_LE (spent.ticks, seconds) << detail;
}

INSTANTIATE_TEST_SUITE_P (Lv2, Idle, testing::Values (Load { 1, 2 }, Load { 50, 2 }),
                          [] (const auto& test) { return std::to_string (test.param.instances) + "Instances"; });
} // namespace
