// SPDX-License-Identifier: AGPL-3.0-or-later
#include "support/Probe.h"
#include "ui/Sparks.h"
#include "ui/UiTestSupport.h"

#include <gtest/gtest.h>

using namespace kronvald::testing;
using kronvald::Spark;

namespace
{
// The clock starts at 1000 ms; step moves it forward and advances the sparks to the new time, and
// the fixed seed makes every run give the same sparks.
class Sparks : public ::testing::Test
{
protected:
    double now = 1000.0;
    kronvald::Sparks sparks;

    void SetUp() override { sparks.setSeed (42); }
    // Direct access to the live array, so tests can plant sparks with known fields: x, y, vx, vy,
    // age, life, then a further field, and brightness last.
    juce::Array<Spark>& alive() { return Probe::sparks (sparks); }

    void step (double ms)
    {
        now += ms;
        sparks.advance (now);
    }
};
} // namespace

TEST_F (Sparks, FirstStepOnlyStartsTheClock)
{
    sparks.setLevel (1.0f);
    sparks.advance (now);
    EXPECT_EQ (alive().size(), 0);
    // At full level the first call still spawns nothing and banks no credit: no time has passed
    // yet.
    EXPECT_EQ (Probe::spawnCredit (sparks), 0.0f);
    sparks.setLevel (0.0f);
    alive().add ({ 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 3.0f, 1.0f, 1.0f });
    step (50.0);
    // A 50 ms step ages the spark by 0.05, so age is counted in seconds.
    EXPECT_FLOAT_EQ (alive()[0].age, 0.05f) << "the clock started at the first call";
}

TEST_F (Sparks, MotionIsLimitedToATenthOfASecondPerStep)
{
    sparks.advance (now);
    alive().add ({ 10.0f, 50.0f, 2.0f, -30.0f, 0.0f, 3.0f, 1.0f, 1.0f });
    // One second of wall time is capped at 0.1 s: x = 10 + 2 * 0.1 = 10.2 and y = 50 - 30 * 0.1 =
    // 47, so position moves with the velocity from before the step; then vy drops by 0.4 and vx is
    // multiplied by 0.89.
    step (1000.0);
    ASSERT_EQ (alive().size(), 1);
    const auto& s = alive()[0];
    EXPECT_FLOAT_EQ (s.age, 0.1f);
    EXPECT_FLOAT_EQ (s.x, 10.2f);
    EXPECT_FLOAT_EQ (s.y, 47.0f);
    EXPECT_FLOAT_EQ (s.vy, -30.4f);
    EXPECT_FLOAT_EQ (s.vx, 2.0f * (1.0f - 0.11f));

    now -= 500.0; // a clock going backwards moves nothing
    sparks.advance (now);
    EXPECT_FLOAT_EQ (alive()[0].age, 0.1f);
    EXPECT_FLOAT_EQ (alive()[0].x, 10.2f);
}

TEST_F (Sparks, FullLevelBornFifteenPerSecondUpToSixteen)
{
    sparks.setLevel (1.0f);
    sparks.advance (now);
    for (int i = 0; i < 20; ++i)
        step (50.0);
    // Twenty 50 ms steps are one second, so about 15 sparks at 15 per second.
    EXPECT_NEAR (alive().size(), 15, 1);

    for (int i = 0; i < 4; ++i)
        step (50.0);
    // Four more steps would reach about 18 but the array stops at 16.
    EXPECT_EQ (alive().size(), 16);
    EXPECT_EQ (Probe::spawnCredit (sparks), 0.0f) << "a full array banks no credit";
    for (int i = 0; i < alive().size(); ++i)
    {
        const auto& s = alive()[i];
        EXPECT_GE (s.x, -44.0f - 5.5f * 1.3f);
        EXPECT_LE (s.life, 4.2f);
        EXPECT_GE (s.life, 2.4f);
        EXPECT_GE (s.brightness, 0.55f);
    }
}

TEST_F (Sparks, QuietLevelBornSlowly)
{
    sparks.setLevel (0.2f); // 0.2^2 * 15 = 0.6 sparks per second
    sparks.advance (now);
    for (int i = 0; i < 20; ++i)
        step (50.0);
    // After one second 0.6 credit has built up, still short of a whole spark; after two, 1.2 has
    // paid for one spark and 0.2 is left over.
    EXPECT_EQ (alive().size(), 0);
    EXPECT_NEAR (Probe::spawnCredit (sparks), 0.6f, 1e-4f);
    for (int i = 0; i < 20; ++i)
        step (50.0);
    EXPECT_EQ (alive().size(), 1);
    EXPECT_NEAR (Probe::spawnCredit (sparks), 0.2f, 1e-4f);
}

TEST_F (Sparks, SeededSparksAreReproducible)
{
    kronvald::Sparks other;
    other.setSeed (42);
    sparks.setLevel (0.9f);
    other.setLevel (0.9f);
    sparks.advance (now);
    other.advance (now);
    for (int i = 0; i < 30; ++i)
    {
        step (50.0);
        other.advance (now);
    }
    ASSERT_EQ (alive().size(), Probe::sparks (other).size());
    ASSERT_GT (alive().size(), 0);
    for (int i = 0; i < alive().size(); ++i)
        EXPECT_EQ (std::memcmp (&alive().getReference (i), &Probe::sparks (other).getReference (i), sizeof (Spark)), 0);
}

TEST_F (Sparks, DyingSparkIsRemovedBeforeItMoves)
{
    sparks.advance (now);
    // Aged 2.95 of a life of 3, this spark reaches 3.0 after the 50 ms step and is removed; the
    // one after it has no vx, so an unchanged x shows it neither moved nor was disturbed.
    alive().add ({ 0.0f, 0.0f, 0.0f, -20.0f, 2.95f, 3.0f, 1.0f, 1.0f });
    alive().add ({ 5.0f, 5.0f, 0.0f, -20.0f, 0.0f, 3.0f, 1.0f, 1.0f });
    step (50.0);
    ASSERT_EQ (alive().size(), 1);
    EXPECT_EQ (alive()[0].x, 5.0f) << "the other keeps its place";
}

TEST (SparkOpacity, FadesWithAgeAndDistance)
{
    // Born at (40, 52): 65.6 units out, so the radial fade leaves about 0.48.
    const Spark s { 40.0f, 52.0f, 0.0f, 0.0f, 1.0f, 4.0f, 1.0f, 1.0f }; // a quarter into its life: full envelope
    EXPECT_NEAR (kronvald::Sparks::opacity (s), 1.0f - (std::sqrt (40.0f * 40.0f + 52.0f * 52.0f) - 52.0f) / 26.0f, 1e-5f);
    EXPECT_NEAR (kronvald::Sparks::opacity (s), 0.48f, 0.01f);

    struct Row
    {
        float age, expected;
    };
    // With life 2 the envelope rises linearly over the first 0.2 s (0.1 gives 0.5) and falls
    // linearly to zero at age 2, reaching 0.5 at 1.45 and 0.5 / 0.55 at 1.0; it is then scaled by
    // the brightness 0.8.
    for (const auto r : { Row { 0.0f, 0.0f }, Row { 0.1f, 0.5f }, Row { 0.2f, 1.0f }, Row { 1.45f, 0.5f }, Row { 1.0f, 0.5f / 0.55f }, Row { 2.0f, 0.0f } })
    {
        const Spark centred { 0.0f, 0.0f, 0.0f, 0.0f, r.age, 2.0f, 1.0f, 0.8f };
        EXPECT_NEAR (kronvald::Sparks::opacity (centred), r.expected * 0.8f, 1e-5f) << r.age;
    }
    // 80 units out the radial fade, 1 - (80 - 52) / 26, falls below zero and is clamped to exactly
    // 0.
    const Spark far { 0.0f, -80.0f, 0.0f, 0.0f, 1.0f, 2.0f, 1.0f, 1.0f };
    EXPECT_EQ (kronvald::Sparks::opacity (far), 0.0f);
}

TEST (SparkDrawing, GlowsOverTheFaceAndLeavesTheGraphicsAsItWas)
{
    kronvald::Sparks sparks;
    Probe::sparks (sparks).add ({ 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 2.0f, 2.0f, 1.0f });
    Canvas canvas (100, 100, 1.0f);
    canvas.g.setColour (juce::Colours::red);
    sparks.draw (canvas.g, { 50.0f, 50.0f }, 1.0f);
    // A spark at the centre glows strongly there, still shows 6 pixels away and has vanished 25
    // pixels away.
    EXPECT_GT (canvas.image.getPixelAt (50, 50).getAlpha(), 200);
    EXPECT_GT (canvas.image.getPixelAt (50, 56).getAlpha(), 0);
    EXPECT_EQ (canvas.image.getPixelAt (50, 75).getAlpha(), 0);
    canvas.g.fillRect (0, 0, 1, 1);
    EXPECT_EQ (canvas.image.getPixelAt (0, 0), juce::Colours::red) << "colour restored";
}

TEST (SparksAnimating, WhileAliveOrAboutToBeBorn)
{
    struct Row
    {
        float level;
        bool withSpark;
        bool animating;
    };
    // The level threshold for animating without live sparks lies between 0.004 and 0.005; any live
    // spark keeps animating even at level 0.
    for (const auto r : { Row { 0.0f, false, false }, Row { 0.004f, false, false }, Row { 0.005f, false, true }, Row { 0.0f, true, true } })
    {
        kronvald::Sparks sparks;
        sparks.setLevel (r.level);
        if (r.withSpark)
            Probe::sparks (sparks).add ({ 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f });
        EXPECT_EQ (sparks.isAnimating(), r.animating) << r.level;
    }
}
