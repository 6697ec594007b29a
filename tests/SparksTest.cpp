/*
 * Tests the sparks that KronvaldLookAndFeel animates over the knob face. advanceSparks reads the
 * clock installed by setClock, moves and ages sparks by the elapsed time, removes expired ones and
 * spawns new ones from a credit that grows with level. sparkOpacity and drawSparks turn each spark
 * into a glow. The fixture seeds random with 42 and steps a manual clock, so spawn counts and
 * positions repeat. The Spark initialisers list x, y, vx, vy, age and life first, and the last
 * field scales opacity.
 */
#include "KronvaldLookAndFeel.h"
#include "UiTestSupport.h"

#include <gtest/gtest.h>

using namespace kronvald::testing;
using kronvald::KronvaldLookAndFeel;
using kronvald::Spark;

namespace
{
class Sparks : public ::testing::Test
{
protected:
    ManualClock clock;
    KronvaldLookAndFeel laf;

    void SetUp() override
    {
        laf.setClock (clock.function());
        laf.random.setSeed (42);
    }

    // Advances the clock by ms before each update, so the elapsed time is exactly ms.
    void step (double ms)
    {
        clock.now += ms;
        laf.advanceSparks();
    }
};
} // namespace

TEST_F (Sparks, FirstStepOnlyStartsTheClock)
{
    laf.level = 1.0f;
    // With no previous time recorded, the first call only stores the clock time; even at full
    // level it spawns nothing and banks no credit.
    laf.advanceSparks();
    EXPECT_TRUE (laf.sparks.isEmpty());
    EXPECT_EQ (laf.lastSparkTimeMs, clock.now);
    EXPECT_EQ (laf.spawnCredit, 0.0f);
}

TEST_F (Sparks, MotionIsLimitedToATenthOfASecondPerStep)
{
    // Starts the clock so the next step has an elapsed time.
    laf.advanceSparks();
    laf.sparks.add ({ 10.0f, 50.0f, 2.0f, -30.0f, 0.0f, 3.0f, 1.0f, 1.0f });
    // A 1000 ms step is capped at 0.1 s: age becomes 0.1, x moves 2 × 0.1, y moves −30 × 0.1, vy
    // falls by 0.4 and vx is multiplied by 0.89.
    step (1000.0);
    ASSERT_EQ (laf.sparks.size(), 1);
    const auto& s = laf.sparks.getReference (0);
    EXPECT_FLOAT_EQ (s.age, 0.1f);
    EXPECT_FLOAT_EQ (s.x, 10.2f);
    EXPECT_FLOAT_EQ (s.y, 47.0f);
    EXPECT_FLOAT_EQ (s.vy, -30.4f);
    EXPECT_FLOAT_EQ (s.vx, 2.0f * (1.0f - 0.11f));

    clock.now -= 500.0; // a clock going backwards moves nothing
    laf.advanceSparks();
    EXPECT_FLOAT_EQ (laf.sparks.getReference (0).age, 0.1f);
    EXPECT_FLOAT_EQ (laf.sparks.getReference (0).x, 10.2f);
}

TEST_F (Sparks, FullLevelBornFifteenPerSecondUpToSixteen)
{
    laf.level = 1.0f;
    laf.advanceSparks();
    for (int i = 0; i < 20; ++i)
        step (50.0);
    // Full level gives 15 sparks a second, so one second of 50 ms steps yields about 15.
    EXPECT_NEAR (laf.sparks.size(), 15, 1);

    for (int i = 0; i < 4; ++i)
        step (50.0);
    // Four more steps would pass 16, the cap; with the array full the credit stays at 0 instead of
    // accumulating.
    EXPECT_EQ (laf.sparks.size(), 16);
    EXPECT_EQ (laf.spawnCredit, 0.0f) << "a full array banks no credit";
    for (const auto& s : laf.sparks)
    {
        // Each spawned spark must fall inside these bounds on position, on lifetime (2.4 to 4.2)
        // and on brightness (at least 0.55).
        EXPECT_GE (s.x, -44.0f - 5.5f * 1.3f);
        EXPECT_LE (s.life, 4.2f);
        EXPECT_GE (s.life, 2.4f);
        EXPECT_GE (s.brightness, 0.55f);
    }
}

TEST_F (Sparks, QuietLevelBornSlowly)
{
    laf.level = 0.2f; // 0.2^2 * 15 = 0.6 sparks per second
    laf.advanceSparks();
    for (int i = 0; i < 20; ++i)
        step (50.0);
    EXPECT_TRUE (laf.sparks.isEmpty());
    // After one second, 0.6 credit has built up, below one whole spark, so nothing is born yet.
    EXPECT_NEAR (laf.spawnCredit, 0.6f, 1e-4f);
    for (int i = 0; i < 20; ++i)
        step (50.0);
    EXPECT_EQ (laf.sparks.size(), 1);
    // After two seconds the credit reaches 1.2: one spark is born and 0.2 carries over.
    EXPECT_NEAR (laf.spawnCredit, 0.2f, 1e-4f);
}

TEST_F (Sparks, SeededSparksAreReproducible)
{
    KronvaldLookAndFeel other;
    ManualClock otherClock;
    other.setClock (otherClock.function());
    other.random.setSeed (42);
    // The same seed, level and steps on two instances must give byte-identical sparks.
    laf.level = other.level = 0.9f;
    laf.advanceSparks();
    other.advanceSparks();
    for (int i = 0; i < 30; ++i)
    {
        step (50.0);
        otherClock.now += 50.0;
        other.advanceSparks();
    }
    ASSERT_EQ (laf.sparks.size(), other.sparks.size());
    for (int i = 0; i < laf.sparks.size(); ++i)
        EXPECT_EQ (std::memcmp (&laf.sparks.getReference (i), &other.sparks.getReference (i), sizeof (Spark)), 0);
}

TEST_F (Sparks, DyingSparkIsRemovedBeforeItMoves)
{
    laf.advanceSparks();
    // Age 2.95 of a 3 s life: the next 50 ms step brings it to its end, so it is removed, and the
    // second spark moves to index 0.
    laf.sparks.add ({ 0.0f, 0.0f, 0.0f, -20.0f, 2.95f, 3.0f, 1.0f, 1.0f });
    laf.sparks.add ({ 5.0f, 5.0f, 0.0f, -20.0f, 0.0f, 3.0f, 1.0f, 1.0f });
    step (50.0);
    ASSERT_EQ (laf.sparks.size(), 1);
    EXPECT_EQ (laf.sparks.getReference (0).x, 5.0f) << "the other keeps its place";
}

TEST (SparkOpacity, FadesWithAgeAndDistance)
{
    // Born at (40, 52): 65.6 units out, so the radial fade leaves about 0.48.
    const Spark s { 40.0f, 52.0f, 0.0f, 0.0f, 1.0f, 4.0f, 1.0f, 1.0f }; // a quarter into its life: full envelope
    // The radial fade is 1 − (distance − 52) / 26: (65.6 − 52) / 26 ≈ 0.52.
    EXPECT_NEAR (KronvaldLookAndFeel::sparkOpacity (s), 1.0f - (std::sqrt (40.0f * 40.0f + 52.0f * 52.0f) - 52.0f) / 26.0f, 1e-5f);
    EXPECT_NEAR (KronvaldLookAndFeel::sparkOpacity (s), 0.48f, 0.01f);

    struct Row { float age, expected; };
    // With a life of 2, the age envelope rises from 0 to full by age 0.2, gives 0.5 at 1.45 and
    // 0.5 / 0.55 at 1.0, and reaches 0 at the end of life; the last field, 0.8, scales every row.
    for (const auto r : { Row { 0.0f, 0.0f }, Row { 0.1f, 0.5f }, Row { 0.2f, 1.0f }, Row { 1.45f, 0.5f }, Row { 1.0f, 0.5f / 0.55f }, Row { 2.0f, 0.0f } })
    {
        const Spark centred { 0.0f, 0.0f, 0.0f, 0.0f, r.age, 2.0f, 1.0f, 0.8f };
        EXPECT_NEAR (KronvaldLookAndFeel::sparkOpacity (centred), r.expected * 0.8f, 1e-5f) << r.age;
    }
    const Spark far { 0.0f, -80.0f, 0.0f, 0.0f, 1.0f, 2.0f, 1.0f, 1.0f };
    // 80 units out is past 52 + 26 = 78, where the radial fade reaches zero.
    EXPECT_EQ (KronvaldLookAndFeel::sparkOpacity (far), 0.0f);
}

TEST (SparkDrawing, GlowsOverTheFaceAndLeavesTheGraphicsAsItWas)
{
    KronvaldLookAndFeel laf;
    laf.sparks.add ({ 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 2.0f, 2.0f, 1.0f });
    Canvas canvas (100, 100, 1.0f);
    canvas.g.setColour (juce::Colours::red);
    // Drawn at the centre (50, 50) with scale 1: a spark at the origin glows at the centre and 6
    // pixels away, but not 25 pixels away.
    laf.drawSparks (canvas.g, { 50.0f, 50.0f }, 1.0f);
    EXPECT_GT (canvas.image.getPixelAt (50, 50).getAlpha(), 200);
    EXPECT_GT (canvas.image.getPixelAt (50, 56).getAlpha(), 0);
    EXPECT_EQ (canvas.image.getPixelAt (50, 75).getAlpha(), 0);
    // The red set before drawSparks must still be current afterwards.
    canvas.g.fillRect (0, 0, 1, 1);
    EXPECT_EQ (canvas.image.getPixelAt (0, 0), juce::Colours::red) << "colour restored";
}
