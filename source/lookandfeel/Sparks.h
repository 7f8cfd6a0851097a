#pragma once

#include <juce_graphics/juce_graphics.h>

#include <functional>

namespace vorlan
{
/** The sparks rising in the knob's lens: born at a rate set by the output level, moved by a
    clock each time the knob is painted, and drawn as small glows over the lens. Positions are in
    design units from the knob centre, y downwards.
*/
class Sparks final
{
public:
    /** A millisecond clock with sub-millisecond resolution. */
    using Clock = std::function<double()>;

    /** One spark. */
    struct Spark
    {
        float x = 0.0f, y = 0.0f;      // offset from the centre
        float vx = 0.0f, vy = 0.0f;    // units per second; negative vy rises
        float age = 0.0f, life = 0.0f; // seconds
        float size = 1.0f;             // 0.85 to 2.45
        float brightness = 1.0f;       // 0.55 to 1
    };

    /** The clock moves the sparks; the random source starts from a random seed. */
    explicit Sparks (Clock clockToUse);
    ~Sparks();

    /** Restarts the random source from newSeed, for a repeatable sequence of sparks. */
    void seed (juce::int64 newSeed);

    /** Moves the live sparks by the time since the last call (at most 0.1 s; the first call
        only starts the clock), retires the dead ones and gives birth to new ones. */
    void move();

    /** Draws the live sparks for a knob centred at centre with the given design unit. */
    void draw (juce::Graphics& g, juce::Point<float> centre, float unit) const;

    /** Fade in over the first tenth of a spark's life and out over the last 55 percent, 0..1. */
    static float fade (const Spark& spark);

    /** 1 within 52 units of the centre, falling to 0 at 78. */
    static float edge (const Spark& spark);

    /** The birth credit carried to the next move, in sparks. */
    [[nodiscard]] float getSpawnCredit() const noexcept { return spawnCredit; }

    /** The clock time of the last move; 0 before the first. */
    [[nodiscard]] double getClockMs() const noexcept { return clockMs; }

    /** Live sparks, oldest first, at most 16. The editor keeps repainting while any live. */
    juce::Array<Spark> live;

    /** Output level 0..1 written by the editor; sets the birth rate. */
    float level = 0.0f;

private:
    juce::Random rng;
    double clockMs = 0.0;
    float spawnCredit = 0.0f;
    Clock clock;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Sparks)
};
} // namespace vorlan
