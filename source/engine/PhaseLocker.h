#pragma once

#include "engine/FastMath.h"

#include <vector>

namespace vorlan
{
class PeakMap;

/** Output phases of a transposed frame.

    Each region of the peak map is locked to its anchor. The anchor continues its partial from
    the previous frame: phi_out(a) = phi_prev(a) + R w(a), with R the interval and w the
    transposed frequency (r times the input's). The input's frequency is read from its phase
    advance from the previous frame to this one, so it is the partial's mean frequency over
    exactly the interval the output advances through: every partial lands on its target, and
    a partial whose pitch moves comes out moving at the same time as it went in. A partial that
    swept whole bins since goes on from where it was instead: phi_out(a) = phi_prev(a') + R w(a),
    a' the output bin its lobe's peak held a frame ago (continueFrom), w read from the input bin
    that held it then. The other bins keep the input's
    phase steps between neighbouring bins, taken at their source bins:
    phi_out(b + 1) = phi_out(b) + (phi_in(k + 1) - phi_in(k)), k = source bin of b. Those steps
    say where in the frame the energy sits (-2 pi d / N per bin for an event d samples from the
    centre), so attacks keep their place in time. In a frame that holds an attack, what is new
    (the regions whose partials were not there before it) is locked as one piece to its loudest
    bin, so the attack stays whole, while the partials that were already sounding keep their own
    anchors and go on undisturbed. The bins of a free region (partials too close to resolve,
    PeakMap) are not locked: each advances by its own transposed frequency, as the partial that
    dominates it does. */
class PhaseLocker final
{
public:
    void prepare (int bins, int interval);
    void reset() noexcept;

    /** This frame's transposed instantaneous frequencies (radians per sample), filled by the
        caller before lock(). */
    float* frequencies() noexcept { return frequency.data(); }

    /** An unchanged frame: the output phases and frequencies are the input's. */
    void passThrough (const float* inputPhase, const float* inputFrequency) noexcept;

    /** Locks the output phases; whole = one piece locked to the loudest output bin. */
    void lock (const PeakMap& map, const float* inputPhase, const float* outputMagnitude, bool whole) noexcept;

    /** Locks the output phases of a frame that holds an attack: newRegions[r] is nonzero for each
        region of the map that is new; those are locked as one piece to the loudest bin among
        them, every other region to its own anchor. */
    void lock (const PeakMap& map, const float* inputPhase, const float* outputMagnitude, const unsigned char* newRegions) noexcept;

    const float* phases() const noexcept { return phase.data(); }

    /** This frame, the anchor at output bin `anchor` goes on from the phase output bin `from`
        had a frame ago (a partial that moved whole bins since), not its own. */
    void continueFrom (int anchor, int from) noexcept;

    /** Keeps this frame's phases and frequencies for the next. */
    void endFrame() noexcept;

private:
    void lockAround (const PeakMap& map, int anchor, int lo, int hi) noexcept;
    void lockRegion (const PeakMap& map, int r) noexcept;
    void takeSteps (const float* inputPhase) noexcept;
    /** Every bin's origin its own again. */
    void restoreOrigins() noexcept;

    int bins = 0;
    float hop = 0.0f;
    fastmath::NearWrap nearWrap; // the neighbour chains: a wrapped phase plus a wrapped step
    std::vector<float> phase, previousPhase, frequency, previousFrequency, step;
    std::vector<int> origins; // per output bin: the bin whose last phase an anchor there goes on from
    bool anyContinued = false; // some origin is not its own bin this frame
};
} // namespace vorlan
