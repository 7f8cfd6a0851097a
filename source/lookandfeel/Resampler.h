#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

namespace vorlan::pixels
{
/** The filter plan of one axis of a Lanczos resampling: for each output sample, the run of
    source samples that contribute to it and their normalised weights.

    Output j takes the source samples first[j] .. first[j] + count[j] - 1, weighted by
    weights[offset[j]] onwards, in order of increasing source index. `first`, `count` and
    `offset` hold one entry per output sample; `weights` holds all outputs' weights one output
    after another.
*/
struct Taps
{
    std::vector<int> first;
    std::vector<int> count;
    std::vector<float> weights;
    std::vector<int> offset;
};

/** Plans the Lanczos (a = 3) filter that maps srcSize samples onto dstSize samples (both at least
    1). Enlarging uses the plain kernel, three source samples either side; reducing widens it by
    the reduction factor. The kernel is cut at the first and last source sample and what is left
    is renormalised, so no sample outside the source is ever referenced.
*/
Taps planTaps (int srcSize, int dstSize);

/** Resamples src to width x height (both at least 1) with a separable Lanczos filter, computed in
    float on premultiplied colour. Any pixel format is accepted; the result is an ARGB image of
    the software image type. A null source gives a null image, and a source that already has the
    requested size is returned as it is (the same pixel data, not a copy).
*/
juce::Image resample (const juce::Image& src, int width, int height);
} // namespace vorlan::pixels
