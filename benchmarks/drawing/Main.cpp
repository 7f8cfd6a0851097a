// drawing-bench: what the editor's drawing costs, each case against a baseline in the same run,
// as one table. The baselines are the plain reference resampler (same results, computed pixel by
// pixel), JUCE's own image rescaling and Gaussian blur, ImageMagick's
// Lanczos resize (run as `convert` on a temporary PNG, less the time of a plain copy of it so that
// only the filtering is counted) and, for the cached components, the blit that an ordinary paint
// costs.
//
//   drawing-bench [--quick | --knob]
//
// --knob runs only the knob's rows.
//
// Times are medians of several batches of calls on this machine; compare ratios, not milliseconds.

#include "measure/Lettering.h"
#include "support/Timing.h"
#include "Parameters.h"
#include "art/Art.h"
#include "lookandfeel/Bloom.h"
#include "lookandfeel/DotScale.h"
#include "lookandfeel/LitReadout.h"
#include "lookandfeel/Resampler.h"
#include "lookandfeel/VorlanLookAndFeel.h"
#include "measure/ReferenceResample.h"

#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace
{
using vorlan::VorlanLookAndFeel;
using Clock = std::chrono::steady_clock;

double secondsPerBatch = 0.4;
int batches = 5;

double millisecondsPerCall (const std::function<void()>& f)
{
    return vorlan::bench::millisecondsPerCall (f, { secondsPerBatch, batches });
}

/** Median wall time of a shell command, in milliseconds; negative if it fails. */
double millisecondsPerCommand (const std::string& command, int runs)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i)
    {
        const auto start = Clock::now();
        if (std::system (command.c_str()) != 0)
            return -1.0;
        times.push_back (std::chrono::duration<double, std::milli> (Clock::now() - start).count());
    }
    std::sort (times.begin(), times.end());
    return times[times.size() / 2];
}

struct Row
{
    std::string what;
    double ours;
    std::string baseline;
    double theirs; // negative: not available
};

void print (const std::vector<Row>& rows)
{
    std::size_t caseWidth = 4, baseWidth = 8;
    for (const auto& r : rows)
    {
        caseWidth = std::max (caseWidth, r.what.size());
        baseWidth = std::max (baseWidth, r.baseline.size());
    }
    const auto cw = static_cast<int> (caseWidth), bw = static_cast<int> (baseWidth);

    std::printf ("\n| %-*s | %10s | %-*s | %10s | %11s |\n", cw, "case", "ours ms", bw, "baseline", "base ms", "ours / base");
    std::printf ("|%s|%s|%s|%s|%s|\n", std::string (caseWidth + 2, '-').c_str(), std::string (12, '-').c_str(),
                 std::string (baseWidth + 2, '-').c_str(), std::string (12, '-').c_str(), std::string (13, '-').c_str());
    for (const auto& r : rows)
    {
        if (r.theirs > 0.0)
            std::printf ("| %-*s | %10.3f | %-*s | %10.3f | %11.2f |\n", cw, r.what.c_str(), r.ours, bw, r.baseline.c_str(), r.theirs, r.ours / r.theirs);
        else
            std::printf ("| %-*s | %10.3f | %-*s | %10s | %11s |\n", cw, r.what.c_str(), r.ours, bw, r.baseline.c_str(), "n/a", "n/a");
    }
}


/** Paints a component into a cleared image through a context of the given display scale. */
struct Painter
{
    juce::Component& component;
    float scale;
    juce::Image target { juce::Image::ARGB,
                         juce::roundToInt (static_cast<float> (component.getWidth()) * scale),
                         juce::roundToInt (static_cast<float> (component.getHeight()) * scale),
                         true,
                         juce::NativeImageType() };

    void paint()
    {
        juce::Graphics g (target);
        g.addTransform (juce::AffineTransform::scale (scale));
        component.paint (g);
    }
};

//==============================================================================
void resampling (std::vector<Row>& rows, int commandRuns)
{
    struct Case
    {
        const char* name;
        const juce::Image* art;
        int width, height;
    };
    const std::vector<Case> cases {
        { "background 1350x1800 -> 405x540 (window, 1x)", &vorlan::Art::background(), 405, 540 },
        { "background 1350x1800 -> 810x1080 (window, 2x)", &vorlan::Art::background(), 810, 1080 },
        { "ring 744x744 -> 223x223 (knob, 1x)", &vorlan::Art::ringBg(), 223, 223 },
        { "ring 744x744 -> 446x446 (knob, 2x)", &vorlan::Art::ringBg(), 446, 446 },
    };

    // ImageMagick reads a PNG file: a plain copy of it is timed too and taken off, so that start-up
    // and decoding do not count. Both write to ImageMagick's null output, because encoding a PNG
    // would cost the full-size copy far more than the small resized picture. One thread, as ours.
    const auto dir = juce::File::createTempFile ("vorlan-drawing-bench");
    dir.createDirectory();
    const auto hasConvert = std::system ("convert -version > /dev/null 2>&1") == 0;

    for (const auto& c : cases)
    {
        const auto& art = *c.art;
        const auto ours = millisecondsPerCall ([&] { juce::ignoreUnused (vorlan::pixels::resample (art, c.width, c.height)); });

        // The plain reference: the same results (checked here), computed pixel by pixel.
        juce::Image reference;
        const auto plain = millisecondsPerCall ([&] { reference = vorlan::measure::referenceResample (art, c.width, c.height); });
        const auto difference = vorlan::measure::largestChannelDifference (vorlan::pixels::resample (art, c.width, c.height), reference);
        rows.push_back ({ std::string ("resample ") + c.name + " (max diff " + std::to_string (difference) + "/255)", ours,
                          "plain reference, pixel by pixel", plain });

        const auto juceHigh = millisecondsPerCall ([&] { juce::ignoreUnused (art.rescaled (c.width, c.height, juce::Graphics::highResamplingQuality)); });
        rows.push_back ({ std::string ("resample ") + c.name, ours, "juce::Image::rescaled (high quality)", juceHigh });

        auto magick = -1.0;
        if (hasConvert)
        {
            const auto in = dir.getChildFile ("in.png");
            in.deleteFile();
            {
                juce::FileOutputStream stream (in);
                juce::PNGImageFormat().writeImageToStream (art, stream);
            }
            const auto convert = "convert '" + in.getFullPathName().toStdString() + "' -limit thread 1 ";
            const auto size = std::to_string (c.width) + "x" + std::to_string (c.height) + "!";
            // One process resizes ten clones of the decoded image; the same process with no
            // resizes is taken off, and the difference divided by ten.
            std::string tenResizes;
            for (int i = 0; i < 10; ++i)
                tenResizes += "\\( +clone -filter Lanczos -resize " + size + " \\) +delete ";
            const auto resize = millisecondsPerCommand (convert + tenResizes + "null:", commandRuns);
            const auto copy = millisecondsPerCommand (convert + "null:", commandRuns);
            if (resize > 0.0 && copy > 0.0 && resize > copy)
                magick = (resize - copy) / 10.0; // otherwise lost in the noise: shown as n/a
        }
        rows.push_back ({ std::string ("resample ") + c.name, ours, "ImageMagick Lanczos (10 in one run, less none)", magick });
    }
    dir.deleteRecursively();
}

void bloom (std::vector<Row>& rows)
{
    const auto font = vorlan::Art::brandFont (52.2f);
    const auto mask = vorlan::measure::textMask ("+12.0", font, 230, 180);
    const auto alpha = mask.convertedToFormat (juce::Image::SingleChannel);

    auto work = alpha.createCopy();
    // The same Gaussian as one 2-D kernel reaching three sigmas either side.
    const auto sigma = std::sqrt (12.0f);
    juce::ImageConvolutionKernel kernel (21);
    kernel.createGaussianBlur (sigma);
    const auto ours = millisecondsPerCall ([&] { vorlan::pixels::softenAlpha (work, sigma); });
    auto blurred = alpha.createCopy();
    const auto gaussian = millisecondsPerCall ([&] { kernel.applyToImage (blurred, alpha, alpha.getBounds()); });
    rows.push_back ({ "softenAlpha 230x180, sigma 3.46", ours, "juce::ImageConvolutionKernel 21x21", gaussian });

    const auto bloomCost = millisecondsPerCall ([&] { juce::ignoreUnused (vorlan::pixels::bloomMask (mask, 1.0f, 9, 3, 0.55f, 0.85f)); });
    rows.push_back ({ "bloomMask 230x180 (lit text)", bloomCost, "one softenAlpha of the same size", ours });

    juce::Image canvas (juce::Image::ARGB, 230, 180, true, juce::SoftwareImageType());
    const auto glowingCost = millisecondsPerCall ([&]
                                                  {
                                                      juce::Graphics g (canvas);
                                                      VorlanLookAndFeel::glowing (g, "+12.0", font, canvas.getBounds());
                                                  });
    const auto plainText = millisecondsPerCall ([&]
                                                {
                                                    juce::Graphics g (canvas);
                                                    g.setFont (font);
                                                    g.setColour (vorlan::colours::litText);
                                                    g.drawFittedText ("+12.0", canvas.getBounds(), juce::Justification::centred, 1);
                                                });
    rows.push_back ({ "glowing \"+12.0\" in 230x180", glowingCost, "the same text drawn plainly", plainText });
}

void components (std::vector<Row>& rows)
{
    for (const auto scale : { 1.0f, 2.0f })
    {
        const auto at = std::string (scale > 1.5f ? " at 2x" : " at 1x");

        vorlan::LitReadout readout;
        readout.setSize (207, 162);
        readout.font = vorlan::Art::brandFont (52.2f);
        readout.textOffsetY = -9.0f;
        readout.caption = juce::String (vorlan::parameters::kDrift.id) + "\n" + vorlan::parameters::kGlide.id;
        readout.captionFont = vorlan::Art::brandFont (15.3f);
        readout.captionCentreY = 36.0f;
        readout.captionLineHeight = 12.33f;
        Painter readoutPainter { readout, scale };

        readout.text = "+1.0";
        const auto blit = millisecondsPerCall ([&] { readoutPainter.paint(); });
        auto flip = false;
        const auto render = millisecondsPerCall ([&]
                                                 {
                                                     readout.text = (flip = ! flip) ? "+1.1" : "+1.0";
                                                     readoutPainter.paint();
                                                 });
        rows.push_back ({ "LitReadout paint, reading changed" + at, render, "LitReadout paint, cached (blit)", blit });

        double now = 0.0;
        vorlan::DotScale dots ([&now] { return now; });
        dots.setSize (288, 288);
        Painter dotsPainter { dots, scale };
        const auto show = [&dots] (int index)
        {
            dots.litIndex = index;
            dots.proportion = 0.5f + static_cast<float> ((index - 20) * 12) / 480.0f;
        };

        show (25);
        const auto dotsBlit = millisecondsPerCall ([&] { dotsPainter.paint(); });
        auto up = false;
        const auto dotsStep = millisecondsPerCall ([&]
                                                   {
                                                       show ((up = ! up) ? 27 : 25);
                                                       dotsPainter.paint();
                                                   });
        const auto dotsWhole = millisecondsPerCall ([&]
                                                    {
                                                        show ((up = ! up) ? 27 : 25);
                                                        dotsPainter.paint();
                                                        now += 1000.0; // the delayed whole redraw is due
                                                        dotsPainter.paint();
                                                    });
        rows.push_back ({ "DotScale paint, index 25 <-> 27" + at, dotsStep, "DotScale paint, unchanged (blit)", dotsBlit });
        rows.push_back ({ "DotScale change + delayed whole redraw" + at, dotsWhole, "DotScale paint, index 25 <-> 27", dotsStep });
    }
}
/** The knob's paint in its four kinds: blits only, a ring layer rebuild, a pointer re-compose and
    16 live sparks, each against the paint with unchanged keys. */
void knob (std::vector<Row>& rows)
{
    constexpr int side = 258;

    for (const auto scale : { 1.0f, 2.0f })
    {
        const auto at = std::string (scale > 1.5f ? " at 2x" : " at 1x");
        double now = 1000.0;
        VorlanLookAndFeel lookAndFeel ([&now] { return now; });
        lookAndFeel.sparks().seed (1);
        juce::Slider slider;
        const auto physical = juce::roundToInt (static_cast<float> (side) * scale);
        juce::Image target (juce::Image::ARGB, physical, physical, true, juce::NativeImageType());

        const auto paint = [&] (float position)
        {
            juce::Graphics g (target);
            g.addTransform (juce::AffineTransform::scale (scale));
            lookAndFeel.drawRotarySlider (g, 0, 0, side, side, position, 0.0f, 0.0f, slider);
        };

        // The clock stands still, so the sparks neither move nor are born.
        paint (0.3f);
        const auto blits = millisecondsPerCall ([&] { paint (0.3f); });

        auto flip = false;
        const auto ringRebuild = millisecondsPerCall ([&]
                                                      {
                                                          now += 20.0; // past the throttle
                                                          paint ((flip = ! flip) ? 0.5010f : 0.5000f);
                                                      });
        const auto pointer = millisecondsPerCall ([&] { paint ((flip = ! flip) ? 0.30002f : 0.30000f); });

        lookAndFeel.sparks().level = 1.0f;
        for (int i = 0; i < 40 && lookAndFeel.sparks().live.size() < 16; ++i)
        {
            now += 100.0;
            paint (0.3f);
        }
        for (auto& spark : lookAndFeel.sparks().live)
            spark.age = 0.5f * spark.life; // all visible
        lookAndFeel.sparks().level = 0.0f;
        const auto sparks = millisecondsPerCall ([&] { paint (0.3f); });

        rows.push_back ({ "knob paint, unchanged keys (blits)" + at, blits, "n/a", -1.0 });
        rows.push_back ({ "knob paint, ring layer rebuilt" + at, ringRebuild, "knob paint, unchanged keys", blits });
        rows.push_back ({ "knob paint, pointer re-composed" + at, pointer, "knob paint, unchanged keys", blits });
        rows.push_back ({ "knob paint, " + std::to_string (lookAndFeel.sparks().live.size()) + " live sparks" + at, sparks,
                          "knob paint, unchanged keys", blits });
    }
}
} // namespace

int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    const auto option = argc > 1 ? std::string (argv[1]) : std::string();
    const auto quick = option == "--quick";
    if (quick)
    {
        secondsPerBatch = 0.1;
        batches = 3;
    }

    std::vector<Row> rows;
    if (option != "--knob")
    {
        resampling (rows, quick ? 3 : 7);
        bloom (rows);
        components (rows);
    }
    knob (rows);
    print (rows);
    return 0;
}
