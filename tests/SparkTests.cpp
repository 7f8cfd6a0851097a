#include "art/Art.h"
#include "support/Gradients.h"
#include "support/Knob.h"
#include "support/Pictures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
using Spark = vorlan::Sparks::Spark;
using vorlan::test::KnobOnClock;

/** A knob whose spark clock has been started by a first paint at t = 1000 ms. */
struct RunningKnob : KnobOnClock
{
    explicit RunningKnob (float driveLevel)
    {
        lookAndFeel.sparks().seed (42);
        lookAndFeel.sparks().level = driveLevel;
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
    knob.lookAndFeel.sparks().level = 1.0f;
    knob.paint (0.5f);

    EXPECT_EQ (knob.lookAndFeel.knobCaches().sparkClockMs, 1000.0);
    EXPECT_TRUE (knob.lookAndFeel.sparks().live.isEmpty());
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
        EXPECT_EQ (knob.lookAndFeel.sparks().live.size(), c.born);
        EXPECT_NEAR (knob.lookAndFeel.knobCaches().spawnCredit, c.credit, 1.0e-5f);
    }
}

TEST (Sparks, NewSparksStartInTheLowerLensWithinTheirRanges)
{
    RunningKnob knob (1.0f);
    for (int i = 0; i < 10; ++i)
        knob.paintAfter (100.0);

    ASSERT_FALSE (knob.lookAndFeel.sparks().live.isEmpty());
    for (const auto& s : knob.lookAndFeel.sparks().live)
    {
        EXPECT_TRUE (s.life >= 2.4f && s.life < 4.2f) << s.life;
        EXPECT_TRUE (s.size >= 0.85f && s.size < 2.45f) << s.size;
        EXPECT_NEAR (s.brightness, 1.0f - 0.45f * (s.size - 0.85f) / 1.6f, 1.0e-5f);
        EXPECT_TRUE (s.x > -50.0f && s.x < 50.0f) << s.x;
        EXPECT_TRUE (s.y > 0.0f && s.y < 62.0f) << s.y;

        // Born drifting sideways at most 5.5 units a second (dying away since) and rising at 22
        // to 40, faster by 4 units a second for every second of age.
        EXPECT_TRUE (s.vx >= -5.5f && s.vx <= 5.5f) << s.vx;
        EXPECT_TRUE (s.vy <= -22.0f - 4.0f * s.age + 1.0e-3f && s.vy > -40.0f - 4.0f * s.age - 1.0e-3f) << s.vy << " at age " << s.age;
    }
}

TEST (Sparks, ANewSparkTakesSixDrawsInOrder)
{
    // x, y, vx, vy, life, then one draw for both size and brightness (larger sparks are dimmer):
    // each spark born takes its own six draws, in that order, from the seeded source.
    RunningKnob knob (1.0f);
    juce::Random draws (42);

    const auto expectBornFromTheNextSixDraws = [&draws] (const Spark& s)
    {
        const auto r1 = draws.nextFloat(), r2 = draws.nextFloat(), r3 = draws.nextFloat();
        const auto r4 = draws.nextFloat(), r5 = draws.nextFloat(), r6 = draws.nextFloat();
        EXPECT_FLOAT_EQ (s.x, 88.0f * r1 - 44.0f);   // -44 .. 44
        EXPECT_FLOAT_EQ (s.y, 10.0f * r2 + 52.0f);   // 52 .. 62, in the lower lens
        EXPECT_FLOAT_EQ (s.vx, 11.0f * r3 - 5.5f);   // -5.5 .. 5.5
        EXPECT_FLOAT_EQ (s.vy, -18.0f * r4 - 22.0f); // rising at 22 .. 40
        EXPECT_EQ (s.age, 0.0f);
        EXPECT_FLOAT_EQ (s.life, 1.8f * r5 + 2.4f);  // 2.4 .. 4.2 s
        EXPECT_FLOAT_EQ (s.size, 1.6f * r6 + 0.85f); // 0.85 .. 2.45
        EXPECT_FLOAT_EQ (s.brightness, 1.0f - 0.45f * r6);
    };

    knob.paintAfter (100.0); // 1.5 credits: one spark
    ASSERT_EQ (knob.lookAndFeel.sparks().live.size(), 1);
    expectBornFromTheNextSixDraws (knob.lookAndFeel.sparks().live[0]);

    knob.paintAfter (100.0); // 0.5 + 1.5 credits: two more, born in the same paint
    ASSERT_EQ (knob.lookAndFeel.sparks().live.size(), 3);
    expectBornFromTheNextSixDraws (knob.lookAndFeel.sparks().live[1]);
    expectBornFromTheNextSixDraws (knob.lookAndFeel.sparks().live[2]);
}

TEST (Sparks, CapHoldsAtSixteenWithoutBankedCredit)
{
    RunningKnob knob (1.0f);
    auto reachedCap = false;

    for (int i = 0; i < 300; ++i)
    {
        knob.paintAfter (100.0);
        const auto count = knob.lookAndFeel.sparks().live.size();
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
    knob.lookAndFeel.sparks().live.add (moving);
    knob.lookAndFeel.sparks().live.add (sparkAt (5.0f, 5.0f, 2.95f, 3.0f));

    knob.paintAfter (100.0);

    ASSERT_EQ (knob.lookAndFeel.sparks().live.size(), 1);
    const auto& s = knob.lookAndFeel.sparks().live.getReference (0);
    EXPECT_NEAR (s.age, 0.1f, 1.0e-6f);
    EXPECT_NEAR (s.x, 1.0f, 1.0e-5f);
    EXPECT_NEAR (s.y, -2.0f, 1.0e-5f);
    EXPECT_NEAR (s.vy, -20.4f, 1.0e-5f);
    EXPECT_NEAR (s.vx, 8.9f, 1.0e-5f);

    // Backwards: nothing moves.
    knob.paintAfter (-50.0);
    EXPECT_NEAR (knob.lookAndFeel.sparks().live.getReference (0).x, 1.0f, 1.0e-5f);
    EXPECT_NEAR (knob.lookAndFeel.sparks().live.getReference (0).age, 0.1f, 1.0e-6f);
}

TEST (Sparks, FadeAndEdge)
{
    struct FadeCase { float age, life, fade; };
    const FadeCase fades[] = { { 0.0f, 3.0f, 0.0f }, { 0.15f, 3.0f, 0.5f }, { 0.3f, 3.0f, 1.0f }, { 1.5f, 3.0f, 0.9090909f },
                               { 2.175f, 3.0f, 0.5f }, { 3.0f, 3.0f, 0.0f }, { 4.0f, 3.0f, 0.0f }, { 0.0f, 0.0f, 0.0f } };
    for (const auto& c : fades)
        EXPECT_NEAR (vorlan::Sparks::fade (sparkAt (0.0f, 0.0f, c.age, c.life)), c.fade, 1.0e-5f) << c.age << "/" << c.life;

    struct EdgeCase { float x, y, edge; };
    const EdgeCase edges[] = { { 0.0f, 0.0f, 1.0f }, { 0.0f, 52.0f, 1.0f }, { 39.0f, 52.0f, 0.5f }, { -78.0f, 0.0f, 0.0f }, { 0.0f, -100.0f, 0.0f } };
    for (const auto& c : edges)
        EXPECT_NEAR (vorlan::Sparks::edge (sparkAt (c.x, c.y, 0.0f, 1.0f)), c.edge, 1.0e-5f) << c.x << "," << c.y;
}

TEST (Sparks, OnlyVisibleSparksAreDrawn)
{
    // With the clock still, nothing moves between paints, so only the sparks differ.
    RunningKnob knob (0.0f);
    const auto without = knob.paint (0.5f);

    knob.lookAndFeel.sparks().live.add (sparkAt (0.0f, 20.0f, 0.0f, 3.0f));        // just born: faded out
    knob.lookAndFeel.sparks().live.add (sparkAt (0.0f, 90.0f, 1.5f, 3.0f));        // beyond the lens edge
    vorlan::test::expectSamePixels (knob.paint (0.5f), without, "sparks-invisible");

    knob.lookAndFeel.sparks().live.getReference (0).age = 1.5f;
    const auto with = knob.paint (0.5f);
    EXPECT_GT (vorlan::test::differingPixels (with, without), 100);
    EXPECT_EQ (knob.lookAndFeel.sparks().live.size(), 2);
}

TEST (Sparks, GlowAndCoreFadeThroughTheirStops)
{
    // A spark of strength a = fade x edge x brightness is a glow disc of radius (3 size + 13)
    // units whose alpha falls from 0.55 a at the middle through 0.3 a (at 0.13 of the radius),
    // 0.13 a (0.3) and 0.045 a (0.55) to nothing at the rim, with a near-white core of radius
    // 0.55 size units (at least 0.55 of a pixel) at alpha 1.15 a, at most 1. Every pixel of the
    // disc is checked against that over the lens as drawn without the spark.
    using vorlan::test::Premultiplied;
    constexpr int side = 400;
    struct Case { const char* name; float x, y, age, life, size, brightness; double strength; };
    const Case cases[] = {
        { "full", 0.0f, 0.0f, 0.9f, 3.0f, 2.45f, 1.0f, 1.0 },        // core opaque
        { "dim", 0.0f, 0.0f, 0.9f, 3.0f, 2.45f, 0.5f, 0.5 },         // core at 0.575
        { "near the rim", 39.0f, 52.0f, 0.9f, 3.0f, 2.45f, 1.0f, 0.5 }, // 65 units out: edge 0.5
        { "fading in", -20.0f, 10.0f, 0.15f, 3.0f, 0.85f, 1.0f, 0.5 },  // a twentieth of its life
        { "small", 0.0f, -20.0f, 0.9f, 3.0f, 0.85f, 1.0f, 1.0 },        // the glow's middle shows round a small core
    };

    for (const auto scale : { 1.0f, 2.0f })
    {
        KnobOnClock knob;
        knob.paint (0.5f, scale, side); // starts the spark clock, which then stands still
        const auto lens = knob.paint (0.5f, scale, side);
        const auto s = static_cast<double> (scale);
        const auto u = side / 258.3779;

        for (const auto& c : cases)
        {
            SCOPED_TRACE (testing::Message() << c.name << " at scale " << scale);
            auto spark = sparkAt (c.x, c.y, c.age, c.life);
            spark.size = c.size;
            spark.brightness = c.brightness;
            knob.lookAndFeel.sparks().live.clearQuick();
            knob.lookAndFeel.sparks().live.add (spark);
            const auto painted = knob.paint (0.5f, scale, side);
            ASSERT_EQ (knob.lookAndFeel.sparks().live.size(), 1);

            const auto a = c.strength;
            const auto glow = [a] (double alpha) { return vorlan::colours::glow.withAlpha (static_cast<float> (alpha * a)); };
            const std::vector<vorlan::test::Stop> glowStops { { 0.0, glow (0.55) }, { 0.13, glow (0.3) }, { 0.3, glow (0.13) },
                                                              { 0.55, glow (0.045) }, { 1.0, glow (0.0) } };
            const auto core = vorlan::colours::litText.withAlpha (static_cast<float> (std::min (1.0, 1.15 * a)));
            const std::vector<vorlan::test::Stop> coreStops { { 0.0, core }, { 1.0, core } };

            const auto size = static_cast<double> (c.size);
            const juce::Point<double> centre { side / 2.0 + static_cast<double> (c.x) * u, side / 2.0 + static_cast<double> (c.y) * u };
            const auto radius = (3.0 * size + 13.0) * u;
            const auto coreRadius = std::max (0.55 * size * u, 0.55);
            const auto slack = vorlan::test::tableSlack (radius * s);

            int checked = 0, wrong = 0;
            for (auto py = static_cast<int> ((centre.y - radius) * s); py <= static_cast<int> ((centre.y + radius) * s); ++py)
                for (auto px = static_cast<int> ((centre.x - radius) * s); px <= static_cast<int> ((centre.x + radius) * s); ++px)
                {
                    const auto d = juce::Point<double> ((px + 0.5) / s, (py + 0.5) / s).getDistanceFrom (centre);
                    // Not on the glow's or the core's antialiased rim.
                    if (d * s > radius * s - 1.5 || std::abs (d - coreRadius) * s < 1.0)
                        continue;

                    std::vector<vorlan::test::Layer> layers { vorlan::test::Layer::gradient (glowStops, d / radius, slack) };
                    if (d < coreRadius)
                        layers.push_back (vorlan::test::Layer::gradient (coreStops, 0.0, 0.0));

                    ++checked;
                    const auto expected = vorlan::test::layeredRange (layers, Premultiplied::at (lens, px, py));
                    const auto actual = Premultiplied::at (painted, px, py);
                    if (! vorlan::test::inRange (actual, expected, vorlan::test::truncationFor (layers.size()), 2.0) && ++wrong <= 5)
                        ADD_FAILURE() << "pixel " << px << "," << py << " (" << d / radius << " of the radius): " << actual
                                      << " not within " << expected.first << " .. " << expected.second;
                }

            EXPECT_GT (checked, 600.0 * s * s);
            EXPECT_EQ (wrong, 0);
        }
    }
}

TEST (Sparks, SameSeedSameSparks)
{
    RunningKnob a (1.0f), b (1.0f);
    for (int i = 0; i < 20; ++i)
    {
        a.paintAfter (70.0);
        b.paintAfter (70.0);
    }

    ASSERT_EQ (a.lookAndFeel.sparks().live.size(), b.lookAndFeel.sparks().live.size());
    for (int i = 0; i < a.lookAndFeel.sparks().live.size(); ++i)
        EXPECT_EQ (a.lookAndFeel.sparks().live[i].x, b.lookAndFeel.sparks().live[i].x);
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

        EXPECT_GT (knob.lookAndFeel.sparks().live.size(), 8);
        vorlan::test::writePng (vorlan::test::over (picture, juce::Colour (0xff2a1c12)), scale > 1.5f ? "knob-sparks-2x" : "knob-sparks-1x");
    }
}
} // namespace
