/*
 * Simulates at most 16 sparks in design units. move() advances the clock and every live spark,
 * drops those past their life, and spends a birth credit that grows with the square of level;
 * draw() paints each survivor as a radial glow with a bright core. Opacity comes from fade() and
 * edge() times the spark's brightness. The first move() only records the clock, so no spark moves
 * or is born before a second call.
 */
#include "lookandfeel/Sparks.h"

#include "art/Art.h"

#include <algorithm>
#include <cmath>

namespace vorlan
{
namespace
{
// Reaching this many live sparks throws away any birth credit.
constexpr int kMaxSparks = 16;
constexpr float kSparksPerSecond = 15.0f; // at full level
constexpr double kLongestStepSeconds = 0.1;
} // namespace

Sparks::Sparks (Clock clockToUse)
    : clock (std::move (clockToUse))
{
    rng.setSeedRandomly();
}

Sparks::~Sparks() = default;

void Sparks::seed (juce::int64 newSeed)
{
    rng.setSeed (newSeed);
}

float Sparks::fade (const Spark& spark)
{
    // lf is the fraction of life used; the floor on life avoids dividing by zero. Example: life 4
    // and age 0.2 give lf 0.05 and min(1.73, 0.5) = 0.5, half faded in; age 3 gives lf 0.75 and
    // 0.25 / 0.55, about 0.45.
    const auto lf = spark.age / std::max (spark.life, 0.0001f);
    return juce::jlimit (0.0f, 1.0f, std::min ((1.0f - lf) / 0.55f, lf / 0.1f));
}

float Sparks::edge (const Spark& spark)
{
    const auto dist = std::hypot (spark.x, spark.y);
    // Example: a spark 65 units out gives 1 - 13 / 26 = 0.5.
    return dist <= 52.0f ? 1.0f : 1.0f - std::min (1.0f, (dist - 52.0f) / 26.0f);
}

void Sparks::move()
{
    // The first paint only starts the clock; a long pause moves the sparks by at most 0.1 s and a
    // clock that goes backwards moves nothing.
    const auto now = clock();
    if (clockMs <= 0.0)
    {
        clockMs = now;
        return;
    }

    // Milliseconds to seconds, clamped to 0..0.1: a 250 ms gap gives 0.1 and a backward clock
    // gives 0.
    const auto dt = static_cast<float> (juce::jlimit (0.0, kLongestStepSeconds, (now - clockMs) * 0.001));
    clockMs = now;
    if (dt <= 0.0f)
        return;

    // Walking backwards means removing index i leaves the indices still to visit unchanged.
    for (int i = live.size(); --i >= 0;)
    {
        auto& spark = live.getReference (i);
        spark.age += dt;

        if (spark.age >= spark.life)
        {
            live.remove (i);
            continue;
        }

        spark.x += spark.vx * dt;
        spark.y += spark.vy * dt;
        spark.vy -= 4.0f * dt;
        spark.vx *= 1.0f - std::min (1.1f * dt, 1.0f);
    }

    // Credit is never banked while the lens is full.
    spawnCredit += level * level * kSparksPerSecond * dt;
    while (spawnCredit >= 1.0f)
    {
        if (live.size() >= kMaxSparks)
        {
            spawnCredit = 0.0f;
            break;
        }

        spawnCredit -= 1.0f;

        Spark spark;
        // x spans -44..44, y 52..62 below the centre, vx -5.5..5.5, vy -40..-22 (rising), life
        // 2.4..4.2 s.
        spark.x = 88.0f * rng.nextFloat() - 44.0f;
        spark.y = 10.0f * rng.nextFloat() + 52.0f;
        spark.vx = 11.0f * rng.nextFloat() - 5.5f;
        spark.vy = -18.0f * rng.nextFloat() - 22.0f;
        spark.age = 0.0f;
        spark.life = 1.8f * rng.nextFloat() + 2.4f;

        // Larger sparks are dimmer.
        const auto sizeDraw = rng.nextFloat();
        spark.size = 1.6f * sizeDraw + 0.85f;
        spark.brightness = 1.0f - 0.45f * sizeDraw;
        live.add (spark);
    }

    // The loop can also end with the lens just filled and less than one spark of credit; that
    // remainder is dropped here.
    if (live.size() >= kMaxSparks)
        spawnCredit = 0.0f;
}

void Sparks::draw (juce::Graphics& g, juce::Point<float> centre, float unit) const
{
    for (const auto& spark : live)
    {
        const auto a = fade (spark) * edge (spark) * spark.brightness;
        if (a <= 0.004f)
            continue;

        const juce::Point<float> p { centre.x + spark.x * unit, centre.y + spark.y * unit };
        const auto r = (3.0f * spark.size + 13.0f) * unit;

        juce::ColourGradient glow (colours::glow.withAlpha (0.55f * a), p, colours::glow.withAlpha (0.0f), { p.x + r, p.y }, true);
        glow.addColour (0.13, colours::glow.withAlpha (0.3f * a));
        glow.addColour (0.3, colours::glow.withAlpha (0.13f * a));
        glow.addColour (0.55, colours::glow.withAlpha (0.045f * a));
        g.setGradientFill (glow);
        g.fillEllipse (p.x - r, p.y - r, 2.0f * r, 2.0f * r);

        const auto rc = std::max (0.55f * spark.size * unit, 0.55f);
        g.setColour (colours::litText.withAlpha (std::min (1.0f, 1.15f * a)));
        g.fillEllipse (p.x - rc, p.y - rc, 2.0f * rc, 2.0f * rc);
    }
}
} // namespace vorlan
