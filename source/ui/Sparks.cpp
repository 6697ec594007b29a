// SPDX-License-Identifier: AGPL-3.0-or-later
#include "ui/Sparks.h"

#include "ui/Palette.h"

#include <cmath>

namespace kronvald
{
namespace
{
// A long pause (a hidden window) moves the sparks on by one short step, not by the whole gap.
constexpr float maxStepSeconds = 0.1f;
constexpr float bornPerSecondAtFullLevel = 15.0f;
constexpr float risingPull = 4.0f;   // units per second squared, upwards
constexpr float sidewaysDrag = 1.1f; // share of the sideways speed lost per second

// Where sparks are born (knob units, below the centre) and how they start.
constexpr float birthHalfWidth = 44.0f;
constexpr float birthY = 52.0f, birthDepth = 10.0f;
constexpr float driftHalfRange = 5.5f;
constexpr float riseMin = 22.0f, riseRange = 18.0f;
constexpr float lifeMin = 2.4f, lifeRange = 1.8f;
constexpr float sizeMin = 0.85f, sizeRange = 1.6f;
constexpr float dimming = 0.45f; // the largest are this much less bright

// Sparks fade in over the first tenth of their life, out over the last 55 %, and away from the
// centre beyond `visibleRadius` over `fadeWidth`.
constexpr float fadeIn = 0.1f, fadeOut = 0.55f;
constexpr float visibleRadius = 52.0f, fadeWidth = 26.0f;
constexpr float invisible = 0.004f;

// The glow: a radial gradient of this many units plus three per unit of size, and a warm core.
constexpr float glowBase = 13.0f, glowPerSize = 3.0f;
constexpr float coreRadiusPerSize = 0.55f, coreMinRadius = 0.55f, coreBoost = 1.15f;
} // namespace

void Sparks::advance (double nowMs)
{
    if (lastTimeMs <= 0.0)
    {
        lastTimeMs = nowMs;
        return;
    }
    const float dt = std::min (maxStepSeconds, std::max (0.0f, static_cast<float> ((nowMs - lastTimeMs) * 0.001)));
    lastTimeMs = nowMs;
    if (dt <= 0.0f)
        return;

    for (int i = sparks.size(); --i >= 0;)
    {
        auto& s = sparks.getReference (i);
        s.age += dt;
        if (s.age >= s.life)
        {
            sparks.remove (i);
            continue;
        }
        s.x += s.vx * dt;
        s.y += s.vy * dt;
        s.vy -= risingPull * dt;
        s.vx *= 1.0f - std::min (1.0f, sidewaysDrag * dt);
    }

    spawnCredit += level * level * bornPerSecondAtFullLevel * dt;
    while (spawnCredit >= 1.0f)
    {
        if (sparks.size() >= maxSparks)
        {
            spawnCredit = 0.0f;
            break;
        }
        spawnCredit -= 1.0f;
        const float f1 = random.nextFloat(), f2 = random.nextFloat(), f3 = random.nextFloat();
        const float f4 = random.nextFloat(), f5 = random.nextFloat(), f6 = random.nextFloat();
        sparks.add ({ 2.0f * birthHalfWidth * f1 - birthHalfWidth, birthY + birthDepth * f2,
                      2.0f * driftHalfRange * f3 - driftHalfRange, -riseMin - riseRange * f4,
                      0.0f, lifeMin + lifeRange * f5, sizeMin + sizeRange * f6, 1.0f - dimming * f6 });
    }
    if (sparks.size() >= maxSparks)
        spawnCredit = 0.0f; // a full array banks no credit
}

bool Sparks::isAnimating() const noexcept
{
    return ! sparks.isEmpty() || level > invisible;
}

float Sparks::opacity (const Spark& s)
{
    const float t = s.age / std::max (s.life, 0.0001f);
    const float envelope = juce::jlimit (0.0f, 1.0f, std::min ((1.0f - t) / fadeOut, t / fadeIn));
    const float distance = std::sqrt (s.x * s.x + s.y * s.y);
    const float beyond = (distance - visibleRadius) / fadeWidth;
    const float radial = beyond < 0.0f ? 1.0f : 1.0f - std::min (1.0f, beyond);
    return envelope * radial * s.brightness;
}

void Sparks::draw (juce::Graphics& g, juce::Point<float> centre, float scale) const
{
    juce::Graphics::ScopedSaveState state (g);
    for (const auto& s : sparks)
    {
        const float alpha = opacity (s);
        if (alpha <= invisible)
            continue;

        const juce::Point<float> at (centre.x + s.x * scale, centre.y + s.y * scale);
        const float glowRadius = (glowPerSize * s.size + glowBase) * scale;
        juce::ColourGradient glowFill (colours::glow.withAlpha (0.55f * alpha), at, colours::glow.withAlpha (0.0f),
                                       { at.x + glowRadius, at.y }, true);
        glowFill.addColour (0.13, colours::glow.withAlpha (0.30f * alpha));
        glowFill.addColour (0.30, colours::glow.withAlpha (0.13f * alpha));
        glowFill.addColour (0.55, colours::glow.withAlpha (0.045f * alpha));
        g.setGradientFill (glowFill);
        g.fillEllipse (at.x - glowRadius, at.y - glowRadius, 2.0f * glowRadius, 2.0f * glowRadius);

        const float core = std::max (coreRadiusPerSize * s.size * scale, coreMinRadius);
        g.setColour (colours::litText.withAlpha (std::min (1.0f, coreBoost * alpha)));
        g.fillEllipse (at.x - core, at.y - core, 2.0f * core, 2.0f * core);
    }
}
} // namespace kronvald
