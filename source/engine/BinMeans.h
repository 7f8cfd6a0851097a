#pragma once

#include <vector>

namespace vorlan
{
/** Each bin's mean frequency and level over the last frames (two blocks at the engine's sizes).

    Two partials in one lobe beat: the frequency read at each bin swings about the louder one's
    at their difference rate, and advancing by it frame by frame carries the beating over
    untransposed (the weaker partial lands at r f1 + (f2 - f1), not r f2). Over two blocks the
    swings cancel and each bin's mean frequency is that of the partial that dominates it. The
    mean level (root mean square) goes with it. A crowded region's bins advance by the mean
    frequency and are held down to the mean level (PitchEngine).

    A bin three times louder than its mean holds something new (beating partials reach twice
    their mean at most): its history starts again there, so a note that starts does not take
    the frequencies of what was there before. */
class BinMeans final
{
public:
    /** frames: how many frames the means span. */
    void prepare (int bins, int frames);

    /** Forgets every frame seen. */
    void reset() noexcept;

    /** Takes this frame's magnitude and frequency per bin (radians per sample). */
    void update (const float* magnitude, const float* frequency) noexcept;

    const float* meanMagnitudes() const noexcept { return meanMagnitude.data(); }
    const float* meanFrequencies() const noexcept { return meanFrequency.data(); }

private:
    int bins = 0;
    // The power and the frequency per bin over the last frames (a ring), and their running sums.
    std::vector<float> powerHistory, frequencyHistory;
    std::vector<float> powerSums, frequencySums, meanMagnitude, meanFrequency;
    std::vector<unsigned char> restartFlags; // per bin: its history starts again this frame
    std::vector<int> restartBins;            // those bins, lowest first
    int historyFrames = 0, historyAt = 0, historyUsed = 0;
};
} // namespace vorlan
