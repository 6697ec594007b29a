// SPDX-License-Identifier: AGPL-3.0-or-later
// KRONVALD against peer compressors, all as LV2 plug-ins loaded through lilv and fed the same
// 60 s of the demo loop (48 kHz stereo, blocks of 512 unless told). Runs are interleaved so that a
// noisy machine slows every plug-in alike; each figure is the best of the repetitions, the run
// the rest of the machine disturbed least.
//
//
// With --footprint it measures instead what each plug-in costs a host while it sits loaded: the
// CPU a process spends with 1 and with 50 instances loaded, activated and idle (no audio), the time
// to instantiate and activate one, and the resident memory of the first instance and of each one
// more. Each plug-in is measured in fresh processes of its own (a framework's threads and caches
// are per process); each figure is the median of the repetitions.
//
// kronvald-peerbench [--repetitions N] [--seconds S] [--block N]   (LV2_PATH must reach every plug-in)
// kronvald-peerbench --footprint [--repetitions N] [--idle-seconds S] [--settle-seconds S] [--instances N] [--only NAME]
//
// With --editor-open it times the cold open of each plug-in's window in jalv.gtk3 (EditorOpen.cpp).
// kronvald-peerbench --editor-open [--repetitions N] [--quiet-ms MS] [--only NAME]   (an X display and a JACK server)
#include "DemoLoop.h"
#include "plugin/ParameterIds.h"
#include "dsp/Dynamics.h"
#include "Lv2Host.h"
#include "EditorOpen.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{
constexpr double rate = 48000.0;
std::uint32_t blockSize = 512;

struct Contender
{
    std::string name, uri;
    double mix = -1.0; // < 0: the plug-in's own defaults
    std::vector<double> nsPerFrame;
};

double best (const std::vector<double>& v)
{
    return v.empty() ? 0.0 : *std::min_element (v.begin(), v.end());
}

double runOnce (const kronvald::lv2::World& world, Contender& c, const juce::AudioBuffer<float>& loop, std::string& error)
{
    auto plugin = kronvald::lv2::Plugin::create (world, c.uri, rate, blockSize, error);
    if (plugin == nullptr)
        return -1.0;
    if (c.mix >= 0.0)
        if (error = plugin->setParameter (kronvald::ids::drywet, c.mix); ! error.empty())
            return -1.0;

    const int frames = loop.getNumSamples() - loop.getNumSamples() % (int) blockSize;
    std::vector<float> outL (blockSize), outR (blockSize);
    const auto start = std::chrono::steady_clock::now();
    for (int pos = 0; pos < frames; pos += (int) blockSize)
    {
        const float* inputs[] = { loop.getReadPointer (0, pos), loop.getReadPointer (1, pos) };
        float* outputs[] = { outL.data(), outR.data() };
        plugin->run (inputs, outputs, blockSize);
    }
    const auto end = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::nano> (end - start).count() / frames;
}

double floorOnce (const juce::AudioBuffer<float>& loop)
{
    const float* left = loop.getReadPointer (0);
    const int frames = loop.getNumSamples();
    volatile float sink = 0.0f;
    float acc = 0.0f;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < frames; ++i)
        acc += kronvald::dynamics::exp10 (::log10f (std::abs (left[i]) + 1e-9f) * -kronvald::dynamics::decadesPerDecibel);
    const auto end = std::chrono::steady_clock::now();
    sink = acc;
    (void) sink;
    return std::chrono::duration<double, std::nano> (end - start).count() / frames;
}
} // namespace

namespace footprint
{
struct Figures
{
    double idleOne = 0, idleMany = 0;      // % of one core
    double instantiateFirst = 0;           // ms, the first instance in a fresh process
    double instantiateFirstCpu = 0;        // ms of CPU, all the process's threads, the same span
    double instantiateMore = 0;            // ms, median of the others
    double rssFirst = 0, rssEachMore = 0;  // KiB
};

double residentKiB()
{
    std::ifstream statm ("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return static_cast<double> (resident) * static_cast<double> (::sysconf (_SC_PAGESIZE)) / 1024.0;
}

double cpuSeconds()
{
    rusage usage {};
    ::getrusage (RUSAGE_SELF, &usage);
    return static_cast<double> (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
           + static_cast<double> (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

double settleSeconds = 8.0;

/** The share of one core this process spends over @p seconds of sleep, in percent. */
double idlePercent (double seconds)
{
    // Past what the plug-ins do once after loading: the framework's parameter state, for one,
    // flushes on a timer that starts at 10 Hz and slows to 2 Hz over some 6 s without changes.
    std::this_thread::sleep_for (std::chrono::duration<double> (settleSeconds));
    const auto cpuStart = cpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for (std::chrono::duration<double> (seconds));
    const auto wall = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    return 100.0 * (cpuSeconds() - cpuStart) / wall;
}

double median (std::vector<double> v)
{
    if (v.empty())
        return 0.0;
    std::sort (v.begin(), v.end());
    return v.size() % 2 == 1 ? v[v.size() / 2] : 0.5 * (v[v.size() / 2 - 1] + v[v.size() / 2]);
}

/** Runs in a child process: loads @p instances of @p uri and writes its figures to @p out. */
bool measure (const std::string& uri, int instances, double seconds, Figures& out, std::string& error)
{
    const kronvald::lv2::World world;
    if (world.find (uri) == nullptr)
    {
        error = "not on the LV2 path";
        return false;
    }
    std::vector<std::unique_ptr<kronvald::lv2::Plugin>> loaded;
    std::vector<double> times;
    double rssBefore = residentKiB(), rssAfterFirst = 0.0;
    for (int i = 0; i < instances; ++i)
    {
        const auto cpuStart = cpuSeconds();
        const auto start = std::chrono::steady_clock::now();
        loaded.push_back (kronvald::lv2::Plugin::create (world, uri, rate, blockSize, error));
        times.push_back (std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count());
        if (loaded.back() == nullptr)
            return false;
        if (i == 0)
        {
            out.instantiateFirstCpu = 1000.0 * (cpuSeconds() - cpuStart);
            rssAfterFirst = residentKiB();
            out.idleOne = idlePercent (seconds);
        }
    }
    out.instantiateFirst = times.front();
    out.instantiateMore = median (std::vector<double> (times.begin() + 1, times.end()));
    out.rssFirst = rssAfterFirst - rssBefore;
    out.rssEachMore = instances > 1 ? (residentKiB() - rssAfterFirst) / (instances - 1) : 0.0;
    out.idleMany = idlePercent (seconds);
    return true;
}

/** measure() in a fresh process, so that no plug-in inherits another's threads or memory. */
bool measureApart (const std::string& uri, int instances, double seconds, Figures& out, std::string& error)
{
    int fds[2];
    if (::pipe (fds) != 0)
        return false;
    const pid_t child = ::fork();
    if (child == 0)
    {
        ::close (fds[0]);
        Figures f;
        std::string message;
        const bool ok = measure (uri, instances, seconds, f, message);
        const auto text = ok ? std::string() : message;
        [[maybe_unused]] auto w1 = ::write (fds[1], &f, sizeof f);
        [[maybe_unused]] auto w2 = ::write (fds[1], text.data(), text.size());
        ::_exit (ok ? 0 : 1);
    }
    ::close (fds[1]);
    Figures f;
    const bool gotFigures = ::read (fds[0], &f, sizeof f) == static_cast<ssize_t> (sizeof f);
    char buffer[512] {};
    const auto n = ::read (fds[0], buffer, sizeof buffer - 1);
    ::close (fds[0]);
    int status = 0;
    ::waitpid (child, &status, 0);
    if (! gotFigures || ! WIFEXITED (status) || WEXITSTATUS (status) != 0)
    {
        error = n > 0 ? std::string (buffer, static_cast<size_t> (n)) : std::string ("the measuring process failed");
        return false;
    }
    out = f;
    return true;
}

int run (int repetitions, double seconds, int instances, const std::vector<std::pair<std::string, std::string>>& plugins)
{
    std::vector<std::vector<Figures>> runs (plugins.size());
    for (int r = 0; r < repetitions; ++r)
        for (size_t p = 0; p < plugins.size(); ++p)
        {
            Figures f;
            std::string error;
            if (! measureApart (plugins[p].second, instances, seconds, f, error))
            {
                std::fprintf (stderr, "%s: %s\n", plugins[p].first.c_str(), error.c_str());
                return 1;
            }
            runs[p].push_back (f);
        }

    std::printf ("Loaded and activated, no audio, no editor; %.0f s idle per figure after %.0f s to settle, "
                 "median of %d fresh processes each\n\n",
                 seconds, settleSeconds, repetitions);
    std::printf ("| plug-in | idle CPU, 1 instance | idle CPU, %d instances | instantiate, first (ms) | instantiate, first (CPU ms) "
                 "| instantiate, each more (ms) | RSS, first instance (KiB) | RSS, each more (KiB) |\n",
                 instances);
    std::printf ("|---|---:|---:|---:|---:|---:|---:|---:|\n");
    for (size_t p = 0; p < plugins.size(); ++p)
    {
        auto pick = [&] (double Figures::*field)
        {
            std::vector<double> v;
            for (const auto& f : runs[p])
                v.push_back (f.*field);
            return median (v);
        };
        std::printf ("| %s | %.3f%% | %.3f%% | %.2f | %.1f | %.2f | %.0f | %.0f |\n", plugins[p].first.c_str(), pick (&Figures::idleOne),
                     pick (&Figures::idleMany), pick (&Figures::instantiateFirst), pick (&Figures::instantiateFirstCpu),
                     pick (&Figures::instantiateMore), pick (&Figures::rssFirst), pick (&Figures::rssEachMore));
    }
    return 0;
}
} // namespace footprint

int main (int argc, char* argv[])
{
    const std::vector<std::pair<std::string, std::string>> plugins {
        { "KRONVALD", "https://kronvald.audio/plugins/kronvald" },
        { "Ardour a-comp (stereo)", "urn:ardour:a-comp#stereo" },
        { "x42 dynamic range compressor (darc)", "http://gareus.org/oss/lv2/darc#stereo" },
        { "LSP compressor stereo", "http://lsp-plug.in/plugins/lv2/compressor_stereo" },
        { "Calf compressor", "http://calf.sourceforge.net/plugins/Compressor" },
    };
    bool footprintMode = false, editorOpenMode = false;
    int repetitions = 0, instances = 50, quietMs = 1000;
    double seconds = 60.0, idleSeconds = 5.0;
    std::string only; // a part of the names to measure (footprint); empty: all
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        if (arg == "--footprint")
        {
            footprintMode = true;
            continue;
        }
        if (arg == "--editor-open")
        {
            editorOpenMode = true;
            continue;
        }
        if (i + 1 >= argc)
            break;
        const char* value = argv[++i];
        if (arg == "--repetitions")
            repetitions = std::max (1, std::atoi (value));
        else if (arg == "--seconds")
            seconds = std::max (1.0, std::atof (value));
        else if (arg == "--block")
            blockSize = (std::uint32_t) std::clamp (std::atoi (value), 1, 8192);
        else if (arg == "--idle-seconds")
            idleSeconds = std::max (0.5, std::atof (value));
        else if (arg == "--settle-seconds")
            footprint::settleSeconds = std::max (0.0, std::atof (value));
        else if (arg == "--instances")
            instances = std::clamp (std::atoi (value), 2, 500);
        else if (arg == "--only")
            only = value;
        else if (arg == "--quiet-ms")
            quietMs = std::clamp (std::atoi (value), 100, 10000);
    }

    std::vector<std::pair<std::string, std::string>> chosen;
    for (const auto& p : plugins)
        if (p.first.find (only) != std::string::npos)
            chosen.push_back (p);
    if (footprintMode)
        return footprint::run (repetitions > 0 ? repetitions : 3, idleSeconds, instances, chosen);
    if (editorOpenMode)
        return chosen.empty() ? 2 : editoropen::run (repetitions > 0 ? repetitions : 5, quietMs, chosen);
    if (repetitions == 0)
        repetitions = 7;

    const auto loop = kronvald::demo::makeLoop (rate, seconds);
    const kronvald::lv2::World world;
    std::vector<Contender> contenders {
        { "KRONVALD mix 0", plugins[0].second, 0.0, {} },
        { "KRONVALD mix 50", plugins[0].second, 50.0, {} },
        { "KRONVALD mix 100", plugins[0].second, 100.0, {} },
    };
    for (size_t p = 1; p < plugins.size(); ++p)
        contenders.push_back ({ plugins[p].first, plugins[p].second, -1.0, {} });
    std::vector<double> floors;

    for (int r = 0; r < repetitions; ++r)
    {
        floors.push_back (floorOnce (loop));
        for (auto& c : contenders)
        {
            std::string error;
            const double ns = runOnce (world, c, loop, error);
            if (ns < 0.0)
            {
                std::fprintf (stderr, "%s: %s\n", c.name.c_str(), error.c_str());
                return 1;
            }
            c.nsPerFrame.push_back (ns);
        }
    }

    const double ours[] = { best (contenders[0].nsPerFrame), best (contenders[1].nsPerFrame), best (contenders[2].nsPerFrame) };
    const double floorNs = best (floors);
    std::printf ("%.0f s of the demo loop, 48 kHz stereo, block %u, best of %d interleaved runs\n\n", seconds, blockSize, repetitions);
    std::printf ("| plug-in | ns per stereo frame | real-time factor | / ours at mix 0 | / ours at mix 50 | / ours at mix 100 |\n");
    std::printf ("|---|---:|---:|---:|---:|---:|\n");
    for (const auto& c : contenders)
    {
        const double ns = best (c.nsPerFrame);
        std::printf ("| %s | %.2f | %.0fx | %.2f | %.2f | %.2f |\n", c.name.c_str(), ns, 1e9 / rate / ns, ns / ours[0], ns / ours[1], ns / ours[2]);
    }
    std::printf ("| floor: one log10f + one exp10f per frame | %.2f | %.0fx | | %.2f | |\n", floorNs, 1e9 / rate / floorNs, floorNs / ours[1]);
    std::printf ("\nKRONVALD at mix 50 costs %.2f times the floor.\n", ours[1] / floorNs);
    return 0;
}
