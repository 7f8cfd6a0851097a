// editor-bench: what the editor costs at display scales 1 and 2, headless, as one table.
//
//   editor-bench [--quick]
//
// Rows:
//   open to first frame  a new editor painted whole once, then closed: includes resampling the
//                        background and building every knob, dot and readout picture
//   steady repaint       the whole window painted again with nothing changed
//   knob turn, one step  the knob moved by 0.05 semitones across a dot boundary and the area it
//                        dirties (the dot scale, which holds the knob and the readout) painted;
//                        back to back, the knob's 16 ms rebuild throttle puts most layer rebuilds
//                        off, 40 ms apart every turn rebuilds them (as a slow drag does)
//   lens with sparks     the timer's repaint area, the lens, painted with the level at 1 and
//                        sparks alive
//   window blit          baseline: one blit of a window-sized native image
//
// Times are medians of several batches of calls on this machine; compare ratios, not milliseconds.

#include "support/Timing.h"
#include "PluginEditor.h"
#include "PluginProcessor.h"
#include "lookandfeel/EditorGeometry.h"
#include "lookandfeel/VorlanLookAndFeel.h"

#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;

double secondsPerBatch = 0.5;
int batches = 5;

double millisecondsPerCall (const std::function<void()>& f)
{
    return vorlan::bench::millisecondsPerCall (f, { secondsPerBatch, batches });
}

/** Median of single calls of f with a pause of gapMs before each, so that nothing f's target
    throttles by time is put off. */
double millisecondsPerSpacedCall (const std::function<void()>& f, int gapMs)
{
    f();

    std::vector<double> times;
    for (int i = 0; i < 4 * batches + 1; ++i)
    {
        juce::Thread::sleep (gapMs);
        const auto start = Clock::now();
        f();
        times.push_back (std::chrono::duration<double, std::milli> (Clock::now() - start).count());
    }
    std::sort (times.begin(), times.end());
    return times[times.size() / 2];
}

/** Paints component (with its children) into target, a picture of the whole window at scale,
    limited to area (in component units). */
void paintArea (juce::Component& component, juce::Image& target, float scale, juce::Rectangle<int> area)
{
    juce::Graphics g (target);
    g.addTransform (juce::AffineTransform::scale (scale));
    g.reduceClipRegion (area);
    component.paintEntireComponent (g, true);
}

struct Row
{
    const char* name;
    double ms[2];
};

void measure (float scale, int column, std::vector<Row>& rows)
{
    VORLANAudioProcessor processor;
    const auto pixels = [scale] (int v) { return juce::roundToInt (static_cast<float> (v) * scale); };

    rows[0].ms[column] = millisecondsPerCall ([&]
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
        juce::Image frame (juce::Image::ARGB, pixels (editor->getWidth()), pixels (editor->getHeight()), false, juce::NativeImageType());
        paintArea (*editor, frame, scale, editor->getLocalBounds());
    });

    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
    juce::Image frame (juce::Image::ARGB, pixels (editor->getWidth()), pixels (editor->getHeight()), false, juce::NativeImageType());
    paintArea (*editor, frame, scale, editor->getLocalBounds());

    rows[1].ms[column] = millisecondsPerCall ([&] { paintArea (*editor, frame, scale, editor->getLocalBounds()); });

    // Children back to front: dot scale, knob, readout, value label, buttons.
    auto* dots = editor->getChildComponent (0);
    auto* knob = dynamic_cast<juce::Slider*> (editor->getChildComponent (1));
    bool up = false;
    const auto turn = [&]
    {
        up = ! up;
        knob->setValue (up ? 0.3 : 0.25, juce::sendNotificationSync);
        paintArea (*editor, frame, scale, dots->getBounds());
    };
    rows[2].ms[column] = millisecondsPerCall (turn);
    rows[3].ms[column] = millisecondsPerSpacedCall (turn, 40);

    // The lens area the timer repaints, as the editor lays it out.
    const auto s = static_cast<float> (editor->getWidth()) / vorlan::layout::kGridWidth;
    const auto lens = juce::roundToInt (s * vorlan::knob::kLensDiameter) + 2 * juce::roundToInt (s * vorlan::layout::kLensRepaintRim);
    const auto lensArea = knob->getBounds().withSizeKeepingCentre (lens, lens);
    auto& lnf = dynamic_cast<vorlan::VorlanLookAndFeel&> (editor->getLookAndFeel());
    lnf.sparks().level = 1.0f;
    for (int i = 0; i < 40; ++i)
    {
        paintArea (*editor, frame, scale, lensArea);
        juce::Thread::sleep (50);
    }
    std::printf ("  (%.0fx: %d sparks alive when the lens rows start)\n", static_cast<double> (scale), lnf.sparks().live.size());
    rows[4].ms[column] = millisecondsPerCall ([&] { paintArea (*editor, frame, scale, lensArea); });

    juce::Image blit (juce::Image::ARGB, frame.getWidth(), frame.getHeight(), false, juce::NativeImageType());
    rows[5].ms[column] = millisecondsPerCall ([&]
    {
        juce::Graphics g (frame);
        g.drawImageAt (blit, 0, 0);
    });
}
} // namespace

int main (int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
    {
        if (juce::String (argv[i]) == "--quick")
        {
            secondsPerBatch = 0.1;
            batches = 3;
        }
        else
        {
            std::fprintf (stderr, "usage: editor-bench [--quick]\n");
            return 2;
        }
    }

    const juce::ScopedJuceInitialiser_GUI juce;

    std::vector<Row> rows { { "open to first frame", {} },
                            { "steady repaint, whole window", {} },
                            { "knob turn, one step, back to back", {} },
                            { "knob turn, one step, 40 ms apart", {} },
                            { "lens with sparks (timer area)", {} },
                            { "window blit (baseline)", {} } };
    measure (1.0f, 0, rows);
    measure (2.0f, 1, rows);

    std::printf ("\n| case | 1x ms | 2x ms |\n|---|---:|---:|\n");
    for (const auto& row : rows)
        std::printf ("| %s | %.3f | %.3f |\n", row.name, row.ms[0], row.ms[1]);
    return 0;
}
