#include "support/Knob.h"
#include "support/Pictures.h"

#include <gtest/gtest.h>

namespace
{
using Spark = vorlan::VorlanLookAndFeel::Spark;
using vorlan::VorlanLookAndFeel;
using vorlan::test::KnobOnClock;

/** A knob whose spark clock has been started by a first paint at t = 1000 ms. */
struct RunningKnob : KnobOnClock
{
    explicit RunningKnob (float driveLevel)
    {
        lookAndFeel.seedSparks (42);
        lookAndFeel.level = driveLevel;
        paint (0.5f);
    }

    void paintAfter (double ms)
    {
        now += ms;
        paint (0.5f);
    }
};

Spark sparkAt (float x, float y, float age, float life)
{
    Spark spark;
    spark.x = x;
    spark.y = y;
    spark.age = age;
    spark.life = life;
    return spark;
}

TEST (Sparks, FirstPaintOnlyStartsTheClock)
{
    KnobOnClock knob;
    knob.lookAndFeel.level = 1.0f;
    knob.paint (0.5f);

    EXPECT_EQ (knob.lookAndFeel.knobCaches().sparkClockMs, 1000.0);
    EXPECT_TRUE (knob.lookAndFeel.sparks.isEmpty());
    EXPECT_EQ (knob.lookAndFeel.knobCaches().spawnCredit, 0.0f);
}

TEST (Sparks, BirthsFollowLevelAndClampedStep)
{
    struct Case { float level; double ms; int born; float credit; };
    const Case cases[] = {
        { 1.0f, 100.0, 1, 0.5f },   // 1.5 credits
        { 1.0f, 5000.0, 1, 0.5f },  // a long pause counts as 0.1 s
        { 1.0f, 50.0, 0, 0.75f },
        { 0.5f, 100.0, 0, 0.375f },
        { 0.0f, 100.0, 0, 0.0f },
        { 1.0f, -100.0, 0, 0.0f },  // the clock went backwards
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.level) + " after " + juce::String (c.ms) + " ms");
        RunningKnob knob (c.level);
        knob.paintAfter (c.ms);
        EXPECT_EQ (knob.lookAndFeel.sparks.size(), c.born);
        EXPECT_NEAR (knob.lookAndFeel.knobCaches().spawnCredit, c.credit, 1.0e-5f);
    }
}

TEST (Sparks, NewSparksStartInTheLowerLensWithinTheirRanges)
{
    RunningKnob knob (1.0f);
    for (int i = 0; i < 10; ++i)
        knob.paintAfter (100.0);

    ASSERT_FALSE (knob.lookAndFeel.sparks.isEmpty());
    for (const auto& s : knob.lookAndFeel.sparks)
    {
        EXPECT_TRUE (s.life >= 2.4f && s.life < 4.2f) << s.life;
        EXPECT_TRUE (s.size >= 0.85f && s.size < 2.45f) << s.size;
        EXPECT_NEAR (s.brightness, 1.0f - 0.45f * (s.size - 0.85f) / 1.6f, 1.0e-5f);
        EXPECT_TRUE (s.x > -50.0f && s.x < 50.0f) << s.x;
        EXPECT_TRUE (s.y > 0.0f && s.y < 62.0f) << s.y;
    }
}

TEST (Sparks, CapHoldsAtSixteenWithoutBankedCredit)
{
    RunningKnob knob (1.0f);
    auto reachedCap = false;

    for (int i = 0; i < 300; ++i)
    {
        knob.paintAfter (100.0);
        const auto count = knob.lookAndFeel.sparks.size();
        ASSERT_LE (count, 16);
        if (count == 16)
        {
            reachedCap = true;
            EXPECT_EQ (knob.lookAndFeel.knobCaches().spawnCredit, 0.0f);
        }
    }

    EXPECT_TRUE (reachedCap);
}

TEST (Sparks, UpdateMovesAgesAndRemoves)
{
    RunningKnob knob (0.0f);
    auto moving = sparkAt (0.0f, 0.0f, 0.0f, 3.0f);
    moving.vx = 10.0f;
    moving.vy = -20.0f;
    knob.lookAndFeel.sparks.add (moving);
    knob.lookAndFeel.sparks.add (sparkAt (5.0f, 5.0f, 2.95f, 3.0f));

    knob.paintAfter (100.0);

    ASSERT_EQ (knob.lookAndFeel.sparks.size(), 1);
    const auto& s = knob.lookAndFeel.sparks.getReference (0);
    EXPECT_NEAR (s.age, 0.1f, 1.0e-6f);
    EXPECT_NEAR (s.x, 1.0f, 1.0e-5f);
    EXPECT_NEAR (s.y, -2.0f, 1.0e-5f);
    EXPECT_NEAR (s.vy, -20.4f, 1.0e-5f);
    EXPECT_NEAR (s.vx, 8.9f, 1.0e-5f);

    // Backwards: nothing moves.
    knob.paintAfter (-50.0);
    EXPECT_NEAR (knob.lookAndFeel.sparks.getReference (0).x, 1.0f, 1.0e-5f);
    EXPECT_NEAR (knob.lookAndFeel.sparks.getReference (0).age, 0.1f, 1.0e-6f);
}

TEST (Sparks, FadeAndEdge)
{
    struct FadeCase { float age, life, fade; };
    const FadeCase fades[] = { { 0.0f, 3.0f, 0.0f }, { 0.15f, 3.0f, 0.5f }, { 0.3f, 3.0f, 1.0f }, { 1.5f, 3.0f, 0.9090909f },
                               { 2.175f, 3.0f, 0.5f }, { 3.0f, 3.0f, 0.0f }, { 4.0f, 3.0f, 0.0f }, { 0.0f, 0.0f, 0.0f } };
    for (const auto& c : fades)
        EXPECT_NEAR (VorlanLookAndFeel::sparkFade (sparkAt (0.0f, 0.0f, c.age, c.life)), c.fade, 1.0e-5f) << c.age << "/" << c.life;

    struct EdgeCase { float x, y, edge; };
    const EdgeCase edges[] = { { 0.0f, 0.0f, 1.0f }, { 0.0f, 52.0f, 1.0f }, { 39.0f, 52.0f, 0.5f }, { -78.0f, 0.0f, 0.0f }, { 0.0f, -100.0f, 0.0f } };
    for (const auto& c : edges)
        EXPECT_NEAR (VorlanLookAndFeel::sparkEdge (sparkAt (c.x, c.y, 0.0f, 1.0f)), c.edge, 1.0e-5f) << c.x << "," << c.y;
}

TEST (Sparks, OnlyVisibleSparksAreDrawn)
{
    // With the clock still, nothing moves between paints, so only the sparks differ.
    RunningKnob knob (0.0f);
    const auto without = knob.paint (0.5f);

    knob.lookAndFeel.sparks.add (sparkAt (0.0f, 20.0f, 0.0f, 3.0f));        // just born: faded out
    knob.lookAndFeel.sparks.add (sparkAt (0.0f, 90.0f, 1.5f, 3.0f));        // beyond the lens edge
    vorlan::test::expectSamePixels (knob.paint (0.5f), without, "sparks-invisible");

    knob.lookAndFeel.sparks.getReference (0).age = 1.5f;
    const auto with = knob.paint (0.5f);
    EXPECT_GT (vorlan::test::differingPixels (with, without), 100);
    EXPECT_EQ (knob.lookAndFeel.sparks.size(), 2);
}

TEST (Sparks, SameSeedSameSparks)
{
    RunningKnob a (1.0f), b (1.0f);
    for (int i = 0; i < 20; ++i)
    {
        a.paintAfter (70.0);
        b.paintAfter (70.0);
    }

    ASSERT_EQ (a.lookAndFeel.sparks.size(), b.lookAndFeel.sparks.size());
    for (int i = 0; i < a.lookAndFeel.sparks.size(); ++i)
        EXPECT_EQ (a.lookAndFeel.sparks[i].x, b.lookAndFeel.sparks[i].x);
}
TEST (SparkPictures, LensFullOfSparksAtOneAndTwoTimes)
{
    for (const auto scale : { 1.0f, 2.0f })
    {
        RunningKnob knob (1.0f);
        juce::Image picture;
        for (int i = 0; i < 30; ++i)
        {
            knob.now += 100.0;
            picture = knob.paint (0.62f, scale);
        }

        EXPECT_GT (knob.lookAndFeel.sparks.size(), 8);
        vorlan::test::writePng (vorlan::test::over (picture, juce::Colour (0xff2a1c12)), scale > 1.5f ? "knob-sparks-2x" : "knob-sparks-1x");
    }
}
} // namespace
