// Sparks rising across the knob's face while audio passes: the louder, the more.
#include "KronvaldLookAndFeel.h"

#include "Palette.h"

#include <cmath>

namespace kronvald
{
namespace
{
constexpr float maxStepSeconds = 0.1f;
constexpr int maxSparks = 16;
// Sparks show fully within 52 units of the centre and fade linearly to nothing by 78.
constexpr float visibleRadius = 52.0f, fadeWidth = 26.0f;
} // namespace

// The first call only records the clock. Credit then grows by level squared times 15 per second.
// At level 0.5 that is 3.75 sparks a second, one every sixteen frames at 60 frames per second.
void KronvaldLookAndFeel::advanceSparks()
{
    const double now = clock();
    if (lastSparkTimeMs <= 0.0)
    {
        lastSparkTimeMs = now;
        return;
    }
    // A long pause (a hidden window) moves the sparks on by one short step, not by the whole gap.
    const float dt = std::min (maxStepSeconds, std::max (0.0f, static_cast<float> ((now - lastSparkTimeMs) * 0.001)));
    lastSparkTimeMs = now;
    if (dt <= 0.0f)
        return;

    // Walking backwards lets a spark be removed without skipping the next one.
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
        // Negative y is upward on screen, so this steadily speeds the rise.
        s.vy -= 4.0f * dt;
        s.vx *= 1.0f - std::min (1.0f, 1.1f * dt);
    }

    spawnCredit += level * level * 15.0f * dt;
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
        // The same f6 sets the last two values, so a larger seventh value (0.85..2.45) comes with
        // a smaller eighth (1..0.55).
        sparks.add ({ 88.0f * f1 - 44.0f, 52.0f + 10.0f * f2, 11.0f * f3 - 5.5f, -22.0f - 18.0f * f4,
                      0.0f, 2.4f + 1.8f * f5, 0.85f + 1.6f * f6, 1.0f - 0.45f * f6 });
    }
    if (sparks.size() >= maxSparks)
        spawnCredit = 0.0f; // a full array banks no credit
}

// The spark fades in over the first tenth of its life and out over the last 55 %. At t = 0.05 the
// envelope is 0.5, at t = 0.8 about 0.36. A distance of 65 from the centre then halves it again.
float KronvaldLookAndFeel::sparkOpacity (const Spark& s)
{
    const float t = s.age / std::max (s.life, 0.0001f);
    const float envelope = juce::jlimit (0.0f, 1.0f, std::min ((1.0f - t) / 0.55f, t / 0.1f));
    const float d = std::sqrt (s.x * s.x + s.y * s.y);
    const float f = (d - visibleRadius) / fadeWidth;
    const float radial = f < 0.0f ? 1.0f : 1.0f - std::min (1.0f, f);
    return envelope * radial * s.brightness;
}

void KronvaldLookAndFeel::drawSparks (juce::Graphics& g, juce::Point<float> C, float scale)
{
    juce::Graphics::ScopedSaveState state (g);
    for (const auto& s : sparks)
    {
        const float a = sparkOpacity (s);
        if (a <= 0.004f)
            continue;

        const juce::Point<float> P (C.x + s.x * scale, C.y + s.y * scale);
        const float G = (3.0f * s.size + 13.0f) * scale;
        juce::ColourGradient glowFill (colours::glow.withAlpha (0.55f * a), P, colours::glow.withAlpha (0.0f), { P.x + G, P.y }, true);
        glowFill.addColour (0.13, colours::glow.withAlpha (0.30f * a));
        glowFill.addColour (0.30, colours::glow.withAlpha (0.13f * a));
        glowFill.addColour (0.55, colours::glow.withAlpha (0.045f * a));
        g.setGradientFill (glowFill);
        g.fillEllipse (P.x - G, P.y - G, 2.0f * G, 2.0f * G);

        // The core never shrinks below 0.55 pixels, so small sparks stay visible at small scales.
        const float K = std::max (0.55f * s.size * scale, 0.55f);
        g.setColour (colours::litText.withAlpha (std::min (1.0f, 1.15f * a)));
        g.fillEllipse (P.x - K, P.y - K, 2.0f * K, 2.0f * K);
    }
}
} // namespace kronvald
