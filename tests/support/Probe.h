// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "plugin/PluginEditor.h"

namespace kronvald::testing
{
/** The one way in to what the editor's parts keep to themselves, for tests and benchmarks: the
    sparks alive, render counts, lit dots and caches, and the processor's raw count of overs. The
    parts and the processor name it as a friend and nothing else. */
struct Probe
{
    static juce::Array<Spark>& sparks (Sparks& s) noexcept { return s.sparks; }
    static float spawnCredit (const Sparks& s) noexcept { return s.spawnCredit; }

    static int renders (const GlowText& t) noexcept { return t.renders; }
    static int renders (const PointerLayer& p) noexcept { return p.renders; }

    static int litCount (const DotScale& d) noexcept { return d.litCount; }
    static const juce::Image& layer (const DotScale& d) noexcept { return d.layer; }

    static int faceRenders (const KronvaldLookAndFeel& l) noexcept { return l.faceRenders; }
    static int topRenders (const KronvaldLookAndFeel& l) noexcept { return l.topRenders; }
    static const KnobPictures::Set& pictures (const KronvaldLookAndFeel& l) noexcept { return l.pictures.get(); }

    static DotScale& dotScale (KronvaldAudioProcessorEditor& e) noexcept { return e.dotScale; }
    static const juce::Image& backgroundCache (const KronvaldAudioProcessorEditor& e) noexcept { return e.backgroundCache; }

    static std::atomic<std::uint32_t>& outputOvers (KronvaldAudioProcessor& p) noexcept { return p.outputOvers; }
};
} // namespace kronvald::testing
