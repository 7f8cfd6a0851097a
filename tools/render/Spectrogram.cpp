/*
 * Draws one image comparing the spectrograms of an input and an output buffer, one panel above the
 * other. analyse mixes each buffer to mono and, for each pixel column, runs a Hann-windowed FFT,
 * keeping dB values up to the bin just above the top frequency. paintPanel maps those values to
 * colours through colourFor; both panels share a floor 80 dB below the input's peak and a time
 * axis of the input's duration, so they line up. Titles and axes are drawn with Graphics around
 * the pixels written directly.
 */
#include "Spectrogram.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace vorlan::render
{
namespace
{
constexpr int fftOrder = 11; // 2048 samples: about 43 ms at 48 kHz, partials 23 Hz apart resolve
constexpr int fftSize = 1 << fftOrder;
constexpr double topFrequencyHz = 5000.0;
constexpr float rangeDb = 80.0f;

constexpr int plotWidth = 900;
constexpr int panelHeight = 280;
constexpr int marginLeft = 64;
constexpr int marginRight = 24;
constexpr int titleHeight = 40;
constexpr int labelHeight = 24;
constexpr int axisHeight = 44;

// Plot plus side margins: 64 + 900 + 24 = 988 px wide; 40 + 2 × (24 + 280) + 44 = 692 px tall.
constexpr int imageWidth = marginLeft + plotWidth + marginRight;
constexpr int imageHeight = titleHeight + 2 * (labelHeight + panelHeight) + axisHeight;

/** Log magnitude (dB) of one column per pixel: column x analyses the frame centred at the
    matching point in time. Rows are the FFT bins from 0 Hz up to `topBin`. */
struct Spectrogram
{
    int topBin = 0;
    std::vector<float> db; // plotWidth columns of (topBin + 1) values

    // Linear interpolation between neighbouring bins, clamped to 0..topBin: bin 3.25 gives 0.75 of
    // bin 3 plus 0.25 of bin 4.
    float at (int column, float bin) const
    {
        const auto lower = std::clamp (static_cast<int> (bin), 0, topBin);
        const auto upper = std::min (lower + 1, topBin);
        const auto frac = std::clamp (bin - static_cast<float> (lower), 0.0f, 1.0f);
        const auto* col = db.data() + static_cast<size_t> (column) * static_cast<size_t> (topBin + 1);
        return col[lower] + (col[upper] - col[lower]) * frac;
    }

    // Empty data gives 0 dB.
    float maximum() const { return db.empty() ? 0.0f : *std::max_element (db.begin(), db.end()); }
};

Spectrogram analyse (const juce::AudioBuffer<float>& audio, int timelineLength, int topBin)
{
    juce::dsp::FFT fft (fftOrder);
    std::vector<float> window (static_cast<size_t> (fftSize));
    // Periodic Hann window: the division is by the FFT length, not by the length minus one.
    for (size_t i = 0; i < window.size(); ++i)
        window[i] = 0.5f - 0.5f * std::cos (juce::MathConstants<float>::twoPi * static_cast<float> (i) / static_cast<float> (fftSize));

    // Mono mix.
    const auto length = audio.getNumSamples();
    // At least 1 so that a buffer without channels does not divide by zero; scaling each channel
    // by 1/channels averages a stereo pair.
    const auto channels = std::max (audio.getNumChannels(), 1);
    std::vector<float> mono (static_cast<size_t> (length), 0.0f);
    for (auto ch = 0; ch < audio.getNumChannels(); ++ch)
        juce::FloatVectorOperations::addWithMultiply (mono.data(), audio.getReadPointer (ch), 1.0f / static_cast<float> (channels), length);

    Spectrogram result;
    result.topBin = topBin;
    result.db.resize (static_cast<size_t> (plotWidth) * static_cast<size_t> (topBin + 1));

    // Twice the FFT size because the frequency-only transform works in place and needs 2N floats.
    std::vector<float> work (static_cast<size_t> (2 * fftSize));
    const auto scale = 4.0f / static_cast<float> (fftSize); // a full-scale sine reads about 0 dB

    for (auto x = 0; x < plotWidth; ++x)
    {
        // Frame centres are spread over the timeline, not over the buffer's own length, so output
        // past the input's duration is not plotted. With a timeline of 48000, column 0 centres on
        // sample 26.
        const auto centre = static_cast<int> ((static_cast<double> (x) + 0.5) * timelineLength / plotWidth);
        const auto start = centre - fftSize / 2;

        std::fill (work.begin(), work.end(), 0.0f);
        for (auto i = 0; i < fftSize; ++i)
        {
            const auto n = start + i;
            // Samples outside the buffer stay zero, so frames near either end are padded with
            // silence.
            if (n >= 0 && n < length)
                work[static_cast<size_t> (i)] = mono[static_cast<size_t> (n)] * window[static_cast<size_t> (i)];
        }

        fft.performFrequencyOnlyForwardTransform (work.data(), true);

        auto* column = result.db.data() + static_cast<size_t> (x) * static_cast<size_t> (topBin + 1);
        for (auto b = 0; b <= topBin; ++b)
            column[b] = juce::Decibels::gainToDecibels (work[static_cast<size_t> (b)] * scale, -200.0f);
    }

    return result;
}

/** Black through violet, red and orange to pale yellow. */
juce::Colour colourFor (float level)
{
    struct Stop
    {
        float position;
        juce::uint32 argb;
    };

    static constexpr std::array<Stop, 6> stops { {
        { 0.00f, 0xff000000 },
        { 0.25f, 0xff1c0c5c },
        { 0.50f, 0xff8a1c7c },
        { 0.70f, 0xffe0482a },
        { 0.85f, 0xfffbb03b },
        { 1.00f, 0xfffffde0 },
    } };

    level = std::clamp (level, 0.0f, 1.0f);
    // Finds the first stop at or above the level and blends from the stop before it: 0.6 lies
    // between 0.50 and 0.70, so t = 0.5.
    for (size_t i = 1; i < stops.size(); ++i)
    {
        if (level <= stops[i].position)
        {
            const auto& a = stops[i - 1];
            const auto& b = stops[i];
            const auto t = (level - a.position) / (b.position - a.position);
            return juce::Colour (a.argb).interpolatedWith (juce::Colour (b.argb), t);
        }
    }

    return juce::Colour (stops.back().argb);
}

void paintPanel (juce::Image& image, const Spectrogram& spectrogram, int top, double binsPerPixel, float floorDb)
{
    juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);

    for (auto y = 0; y < panelHeight; ++y)
    {
        // Row 0 is the top of the panel, so bins count upward from the bottom row; the +0.5
        // samples each pixel's centre.
        const auto bin = static_cast<float> ((panelHeight - 1 - y + 0.5) * binsPerPixel);
        for (auto x = 0; x < plotWidth; ++x)
        {
            // 0 at the floor and 1 at the input's peak; colourFor clamps anything outside that
            // range.
            const auto level = (spectrogram.at (x, bin) - floorDb) / rangeDb;
            pixels.setPixelColour (marginLeft + x, top + y, colourFor (level));
        }
    }
}

void drawFrequencyAxis (juce::Graphics& g, int top, double topHz)
{
    g.setFont (juce::FontOptions (12.0f));

    for (auto khz = 0; khz * 1000.0 <= topHz; ++khz)
    {
        // With topHz 5000, the 1 kHz tick sits 56 px above the panel's bottom (1000 / 5000 × 280).
        const auto y = top + panelHeight - static_cast<int> (std::lround (khz * 1000.0 / topHz * panelHeight));
        g.setColour (juce::Colours::lightgrey);
        g.drawHorizontalLine (y, static_cast<float> (marginLeft - 6), static_cast<float> (marginLeft));
        g.drawText (juce::String (khz) + " kHz", 0, y - 8, marginLeft - 9, 16, juce::Justification::centredRight);
    }
}

void drawTimeAxis (juce::Graphics& g, int top, double seconds)
{
    g.setColour (juce::Colours::lightgrey);
    g.setFont (juce::FontOptions (12.0f));

    // Half-second ticks up to 6 s and whole seconds beyond; the epsilon lets the last tick land on
    // the end despite rounding in the repeated addition.
    const auto step = seconds > 6.0 ? 1.0 : 0.5;
    for (auto t = 0.0; t <= seconds + 1.0e-9; t += step)
    {
        const auto x = marginLeft + static_cast<int> (std::lround (t / seconds * plotWidth));
        g.drawVerticalLine (x, static_cast<float> (top), static_cast<float> (top + 6));
        g.drawText (juce::String (t, 1) + " s", x - 30, top + 8, 60, 14, juce::Justification::centred);
    }

    g.drawText ("time", marginLeft, top + 24, plotWidth, 16, juce::Justification::centred);
}
} // namespace

juce::Image drawSpectrogramPair (const juce::AudioBuffer<float>& input, const juce::AudioBuffer<float>& output,
                                 double sampleRate, const juce::String& title,
                                 const juce::String& inputLabel, const juce::String& outputLabel)
{
    // Capped at half the sample rate: at 8000 Hz the top is 4000 Hz.
    const auto topHz = std::min (topFrequencyHz, 0.5 * sampleRate);
    const auto binHz = sampleRate / fftSize;
    // One bin beyond the top frequency, so interpolation on the top row has a neighbour, but never
    // past the half-size bin. At 48000 Hz a bin is 23.4375 Hz wide, 5000 / 23.4375 = 213.33, the
    // ceiling is 214, plus 1 gives 215.
    const auto topBin = std::min (static_cast<int> (std::ceil (topHz / binHz)) + 1, fftSize / 2);
    // In the same example, 213.33 / 280 ≈ 0.76 bins per pixel row.
    const auto binsPerPixel = topHz / binHz / panelHeight;

    // One time axis for both: the input's duration.
    const auto timeline = std::max (input.getNumSamples(), 1);
    const auto inputSpectrogram = analyse (input, timeline, topBin);
    const auto outputSpectrogram = analyse (output, timeline, topBin);
    // Both panels share the input's floor, so an output louder than the input saturates at the top
    // colour instead of being rescaled.
    const auto floorDb = inputSpectrogram.maximum() - rangeDb;

    // Cleared on creation; the software image type lets BitmapData write its pixels directly.
    juce::Image image (juce::Image::RGB, imageWidth, imageHeight, true, juce::SoftwareImageType());

    const auto inputTop = titleHeight + labelHeight;
    const auto outputTop = inputTop + panelHeight + labelHeight;

    {
        juce::Graphics g (image);
        g.fillAll (juce::Colour (0xff16161a));

        g.setColour (juce::Colours::white);
        g.setFont (juce::FontOptions (17.0f, juce::Font::bold));
        g.drawText (title, marginLeft, 8, plotWidth, 24, juce::Justification::centredLeft);

        g.setFont (juce::FontOptions (13.0f));
        g.drawText (inputLabel, marginLeft, inputTop - labelHeight + 4, plotWidth, labelHeight - 6, juce::Justification::centredLeft);
        g.drawText (outputLabel, marginLeft, outputTop - labelHeight + 4, plotWidth, labelHeight - 6, juce::Justification::centredLeft);

        g.setColour (juce::Colours::grey);
        g.setFont (juce::FontOptions (11.0f));
        g.drawText ("colour: " + juce::String (static_cast<int> (rangeDb)) + " dB below the input's peak",
                    marginLeft, 8, plotWidth, 24, juce::Justification::centredRight);
    }

    // The first Graphics context ended at its closing brace, before the pixels are written through
    // BitmapData; a second context then draws the axes on top of the panels.
    paintPanel (image, inputSpectrogram, inputTop, binsPerPixel, floorDb);
    paintPanel (image, outputSpectrogram, outputTop, binsPerPixel, floorDb);

    {
        juce::Graphics g (image);
        drawFrequencyAxis (g, inputTop, topHz);
        drawFrequencyAxis (g, outputTop, topHz);
        drawTimeAxis (g, outputTop + panelHeight, static_cast<double> (timeline) / sampleRate);
    }

    return image;
}
} // namespace vorlan::render
