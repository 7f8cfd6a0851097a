#pragma once

#include "engine/Fft.h"

#include <vector>

namespace vorlan
{
class OnsetGate;
class PeakMap;

/** What an attack brought, apart from what was sounding before it.

    In a frame that holds an attack, a region of the peak map is new when its partial stands
    twice (6 dB) above anything near its bin in the last frame without an attack: the attack
    brought it. The others were sounding before. When a frame holds both kinds, what is new goes
    through on its own, added from the attack on only (OnsetGate::addFromOnset), and the held
    partials go on undisturbed. */
class AttackSplit final
{
public:
    void prepare (int bins, int fftSize);

    /** Forgets the last frame without an attack. */
    void reset() noexcept;

    /** Keeps the combined input magnitude of a frame without an attack. */
    void remember (const float* magnitude) noexcept;

    /** Marks the new regions of an attack frame's map (magnitude: its combined input magnitude).
        True when the frame holds both new and held regions. */
    bool mark (const PeakMap& map, const float* magnitude) noexcept;

    /** Per region of the last marked map: nonzero where new. */
    const unsigned char* newRegions() const noexcept { return regions.data(); }
    /** Per output bin: nonzero where it lies in a new region of the last marked map. */
    const unsigned char* newBinFlags() const noexcept { return bins.data(); }

    /** Transforms a channel's output spectrum back in two parts, what is new and the rest, and
        adds the new part into `time` from the onset on only. The spectrum is overwritten. */
    void synthesise (const RealFft& fft, Complex* spectrum, float* time, const OnsetGate& gate, int onset) noexcept;

private:
    int numBins = 0;
    std::vector<float> steady;          // combined input magnitude of the last frame without an attack
    std::vector<unsigned char> regions; // per region of an attack frame: new since `steady`
    std::vector<unsigned char> bins;    // per output bin: in a new region
    AlignedArray<Complex> newSpectrum;  // what an attack brought, on its own
    AlignedArray<float> newTime;
};
} // namespace vorlan
