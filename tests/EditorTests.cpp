/*
 * Tests the plug-in editor against a real processor: its fixed layout and parts, how parameter
 * changes reach the knob, dot scale, readout and value label, the typed-value field, timer-driven
 * level handover and repaints, and opening and closing while audio runs. EditorProbe reaches the
 * editor's members directly and calls its timer callback, so each test decides exactly when a tick
 * happens. RepaintRecorder, installed as a component's cached image, collects every invalidated
 * rectangle so a test can assert which areas were repainted. pumpMessages drains the message
 * queue, so that asynchronous updates, such as automation set from another thread, land before the
 * checks. The fixture makes one processor and editor per test; some tests build their own editor,
 * for instance with an injected clock.
 */
#include "PluginEditor.h"
#include "PluginProcessor.h"
#include "art/Art.h"
#include "lookandfeel/Resampler.h"
#include "support/Pictures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

/** Reaches the editor's parts and drives its timer by hand. */
struct EditorProbe
{
    // Holds a reference, so the editor must outlive the probe.
    explicit EditorProbe (VORLANAudioProcessorEditor& e) : editor (e) {}

    // A direct call instead of waiting for the timer: a test gets exactly one tick per call and
    // can change inputs in between.
    void tick() { editor.timerCallback(); }
    // The cast reaches getTimerInterval through the editor's juce::Timer base.
    int timerInterval() const { return static_cast<const juce::Timer&> (editor).getTimerInterval(); }

    // Must stay declared first: every reference member below is initialised from it, and members
    // initialise in declaration order.
    VORLANAudioProcessorEditor& editor;
    VorlanSlider& knob = editor.shiftKnob;
    VorlanValueLabel& label = editor.valueLabel;
    vorlan::DotScale& dots = editor.dotScale;
    vorlan::LitReadout& readout = editor.readout;
    vorlan::VorlanLookAndFeel& lnf = editor.lnf;
    juce::TextButton& drift = editor.driftButton;
    juce::TextButton& glide = editor.glideButton;
    juce::TextButton& formant = editor.formantButton;
    const juce::Font& captionFont = editor.captionFont;
    const float* captionLayout = editor.captionLayout;
    const juce::Rectangle<int>& glowArea = editor.glowArea;
};

namespace juce::detail
{
// JUCE's own step of the message loop: dispatches one pending message, or returns false.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce::detail

namespace
{
using Rect = juce::Rectangle<int>;

/** Delivers the messages already posted (async updates, timer callbacks due). */
void pumpMessages()
{
    // Stops as soon as nothing is pending; the cap keeps a source that keeps posting new messages
    // from looping forever.
    for (int i = 0; i < 100000 && juce::detail::dispatchNextMessageOnSystemQueue (true); ++i)
    {
    }
}

/** Records every area of the editor that is marked for repainting, in editor coordinates. */
struct RepaintRecorder final : public juce::CachedComponentImage
{
    // The owner is the component the recorder is attached to, used to turn a whole-component
    // invalidation into a concrete rectangle.
    explicit RepaintRecorder (juce::Component& c) : owner (c) {}

    void paint (juce::Graphics&) override {}
    // A whole-component invalidation is stored as the owner's local bounds, so saw() can match it
    // like any explicit area.
    bool invalidateAll() override
    {
        areas.push_back (owner.getLocalBounds());
        return true;
    }
    bool invalidate (const Rect& area) override
    {
        areas.push_back (area);
        return true;
    }
    void releaseResources() override {}

    // Needs an exact match: a repaint of a larger or overlapping rectangle does not count as this
    // one.
    bool saw (Rect area) const { return std::find (areas.begin(), areas.end(), area) != areas.end(); }

    juce::Component& owner;
    std::vector<Rect> areas;
};

/** What the processor's listeners (standing in for the host) hear about "SHIFT". */
struct HostLog final : public juce::AudioProcessorListener
{
    // One word per event, so a whole sequence compares as one string, e.g. "begin set end " for a
    // gesture around a single change.
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override { events += "set "; }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int) override { events += "begin "; }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int) override { events += "end "; }

    std::string events;
};

class EditorTest : public ::testing::Test
{
protected:
    VORLANAudioProcessor processor;
    // Declared after the processor so it is built from a live processor and destroyed before it;
    // the probe follows the editor for the same reason.
    std::unique_ptr<VORLANAudioProcessorEditor> editor = std::make_unique<VORLANAudioProcessorEditor> (processor);
    EditorProbe probe { *editor };

    // Takes a value in the parameter's own range, converts it to 0..1 and sets it through the
    // notifying setter, so listeners and attachments react as they would to host automation.
    void set (const char* id, float value)
    {
        auto* parameter = processor.apvts.getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    // The raw atomic value, in semitones, that the audio side reads.
    float shift() const { return processor.apvts.getRawParameterValue ("SHIFT")->load(); }

    RepaintRecorder& recordRepaints() { return recordRepaints (*editor); }

    // Makes the window visible first, because JUCE ignores repaint requests on invisible
    // components.
    static RepaintRecorder& recordRepaints (juce::Component& window)
    {
        window.setVisible (true);
        auto* recorder = new RepaintRecorder (window);
        // The component takes ownership of the recorder, so the returned reference stays valid for
        // the component's lifetime.
        window.setCachedComponentImage (recorder);
        // Clears what showing the window and attaching the recorder already invalidated, so tests
        // see only their own repaints.
        recorder->areas.clear();
        return *recorder;
    }
};

//==============================================================================
TEST_F (EditorTest, HasTheFixedSizeAndTheNamedParts)
{
    EXPECT_EQ (editor->getBounds(), Rect (0, 0, 405, 540));
    EXPECT_FALSE (editor->isResizable());
    EXPECT_EQ (&editor->getLookAndFeel(), &probe.lnf);
    EXPECT_EQ (probe.knob.getName(), "Pitch shift in semitones");
    EXPECT_EQ (probe.label.getName(), "Pitch shift value");
    EXPECT_EQ (probe.label.getTooltip(), "Double-click the number to type semitones");
    EXPECT_EQ (probe.drift.getTooltip(), "Two slow LFOs on the pitch, plus or minus 22 cents");
    EXPECT_EQ (probe.glide.getTooltip(), "Slide to a new shift instead of jumping to it");
    EXPECT_EQ (probe.formant.getTooltip(), "Hold the formants where they were while the pitch moves");

    // Back to front; only the knob and the buttons take the mouse while nothing is typed.
    const std::vector<juce::Component*> order { &probe.dots, &probe.knob, &probe.readout, &probe.label,
                                                &probe.drift, &probe.glide, &probe.formant };
    // JUCE orders children back to front, so the dot scale sits behind the knob and the label
    // above the readout.
    ASSERT_EQ (editor->getNumChildComponents(), static_cast<int> (order.size()));
    for (int i = 0; i < editor->getNumChildComponents(); ++i)
        EXPECT_EQ (editor->getChildComponent (i), order[static_cast<size_t> (i)]) << i;

    for (auto* button : { &probe.drift, &probe.glide, &probe.formant })
    {
        EXPECT_TRUE (button->getClickingTogglesState());
        EXPECT_TRUE (static_cast<bool> (button->getProperties()["plate"]));
    }

    for (juce::Component* c : { static_cast<juce::Component*> (&probe.dots), static_cast<juce::Component*> (&probe.readout),
                                static_cast<juce::Component*> (&probe.label) })
    {
        // Initialised to true, so a call that wrote nothing would still fail the check.
        bool children = true, self = true;
        c->getInterceptsMouseClicks (self, children);
        EXPECT_FALSE (self || children) << c->getName();
    }

    // The knob: a rotary drag of 480 pixels end to end, no text box, a double-click back to 0.
    EXPECT_EQ (probe.knob.getSliderStyle(), juce::Slider::RotaryHorizontalVerticalDrag);
    EXPECT_EQ (probe.knob.getMouseDragSensitivity(), 480);
    EXPECT_EQ (probe.knob.getTextBoxPosition(), juce::Slider::NoTextBox);
    EXPECT_TRUE (probe.knob.isDoubleClickReturnEnabled());
    EXPECT_EQ (probe.knob.getDoubleClickReturnValue(), 0.0);

    // The label: opened by a double-click only, committed when it loses focus, and only visible
    // while editing.
    EXPECT_FALSE (probe.label.isEditableOnSingleClick());
    EXPECT_TRUE (probe.label.isEditableOnDoubleClick());
    EXPECT_FALSE (probe.label.doesLossOfFocusDiscardChanges());
    EXPECT_EQ (probe.label.getJustificationType(), juce::Justification::centred);
    struct ColourCase { int id; juce::uint32 argb; };
    const ColourCase colours[] { { juce::Label::textColourId, 0x00000000 }, { juce::Label::backgroundColourId, 0x00000000 },
                                 { juce::Label::outlineColourId, 0x00000000 }, { juce::Label::textWhenEditingColourId, 0xffffd199 },
                                 { juce::Label::backgroundWhenEditingColourId, 0xff1c1c1c }, { juce::TextEditor::highlightColourId, 0x4cffd199 } };
    for (const auto& c : colours)
        EXPECT_EQ (probe.label.findColour (c.id).getARGB(), c.argb) << std::hex << c.id;

    // A 50 ms interval gives 20 ticks a second, so the eleven identical ticks that drop the level
    // take about 0.55 s.
    EXPECT_EQ (probe.timerInterval(), 50);
}

struct LayoutCase
{
    // Only the width varies; every case keeps the height at 540.
    int width;
    Rect dots, knob, readout, label, numberArea, drift, glide, formant, glow;
};

TEST_F (EditorTest, LaysEveryPartOutOnTheScaledGrid)
{
    // The 0 row checks the collapsed layout: the dot scale and knob keep at least one pixel and
    // every other area is empty.
    const LayoutCase cases[] {
        { 405, { 58, 131, 288, 288 }, { 86, 159, 232, 232 }, { 123, 212, 158, 126 }, { 144, 240, 116, 51 }, { 58, 81, 116, 51 },
          { 87, 432, 70, 37 }, { 167, 432, 70, 37 }, { 247, 432, 70, 37 }, { 20, 20, 193, 193 } },
        { 450, { 65, 146, 319, 319 }, { 96, 177, 257, 257 }, { 137, 236, 175, 140 }, { 160, 267, 129, 57 }, { 64, 90, 129, 57 },
          { 97, 480, 78, 41 }, { 185, 480, 78, 41 }, { 274, 480, 78, 41 }, { 21, 21, 215, 215 } },
        { 0, { 0, 0, 1, 1 }, { 0, 0, 1, 1 }, {}, {}, {}, {}, {}, {}, {} },
    };

    // SCOPED_TRACE tags each failure with the width being laid out.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.width);
        editor->setSize (c.width, 540);
        EXPECT_EQ (probe.dots.getBounds(), c.dots);
        EXPECT_EQ (probe.knob.getBounds(), c.knob);
        EXPECT_EQ (probe.readout.getBounds(), c.readout);
        EXPECT_EQ (probe.label.getBounds(), c.label);
        EXPECT_EQ (probe.knob.numberArea, c.numberArea);
        EXPECT_EQ (probe.drift.getBounds(), c.drift);
        EXPECT_EQ (probe.glide.getBounds(), c.glide);
        EXPECT_EQ (probe.formant.getBounds(), c.formant);
        EXPECT_EQ (probe.glowArea, c.glow);
    }

    // The fonts and caption geometry follow s; none of them may be infinite or NaN at width 0.
    editor->setSize (405, 540);
    EXPECT_NEAR (probe.readout.font.getHeight(), 52.2f, 1.0e-4f);
    EXPECT_NEAR (probe.readout.textOffsetY, -9.0f, 1.0e-5f);
    EXPECT_NEAR (probe.captionFont.getHeight(), 13.5f, 1.0e-5f);
    EXPECT_NEAR (probe.captionLayout[0], 36.0f, 1.0e-5f);
    EXPECT_NEAR (probe.captionLayout[1], 12.33f, 1.0e-5f);
    EXPECT_NEAR (probe.readout.captionFont.getHeight(), 13.5f, 1.0e-5f);
    EXPECT_NEAR (probe.label.getFont().getHeight(), 47.88f, 1.0e-4f);

    // At width 0 the readout's text offset collapses to 0 and the caption line height stays 1.25
    // times the caption font's height, a finite value.
    editor->setSize (0, 540);
    EXPECT_EQ (probe.readout.textOffsetY, 0.0f);
    EXPECT_EQ (probe.readout.captionLineHeight, probe.readout.captionFont.getHeight() * 1.25f);
    EXPECT_TRUE (std::isfinite (probe.readout.captionLineHeight));
}

//==============================================================================
struct LevelCase
{
    const char* name;
    std::vector<float> readings; // outputLevel at each tick
    std::vector<float> levels;   // the look-and-feel's level after it
};

TEST_F (EditorTest, TimerHandsTheOutputLevelOverAndDropsItAfterElevenIdenticalTicks)
{
    // NaN stands for an output level that is not a number.
    constexpr auto nan = std::numeric_limits<float>::quiet_NaN();
    const auto repeat = [] (float v, int n) { return std::vector<float> (static_cast<size_t> (n), v); };
    const auto join = [] (std::vector<float> a, const std::vector<float>& b)
    {
        a.insert (a.end(), b.begin(), b.end());
        return a;
    };

    // In the second case the twelve readings of 0.3 give: tick 0 a change, ticks 1 to 10 the ten
    // identical ticks that keep it, tick 11 the eleventh that drops the level to 0.
    const LevelCase cases[] {
        { "first tick with 0 counts as a change", { 0.0f }, { 0.0f } },
        { "a new value, ten identical ticks keep it, the eleventh drops it",
          repeat (0.3f, 12), join (repeat (0.3f, 11), { 0.0f }) },
        { "dropped until a different value",
          join (repeat (0.3f, 14), { 0.5f, 0.5f }), join (join (repeat (0.3f, 11), repeat (0.0f, 3)), { 0.5f, 0.5f }) },
        { "NaN reaches the lens as silence, and a number after it is handed over",
          { 0.4f, nan, nan, 0.4f }, { 0.4f, 0.0f, 0.0f, 0.4f } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A fresh editor per case, so no last reading or count of identical ticks carries over
        // from the case before.
        VORLANAudioProcessorEditor fresh (processor);
        EditorProbe p (fresh);
        // Starts from a non-zero level, so a tick that hands nothing over would leave 0.7 and fail
        // even where 0 is expected.
        p.lnf.sparks().level = 0.7f;

        ASSERT_EQ (c.readings.size(), c.levels.size());
        for (size_t i = 0; i < c.readings.size(); ++i)
        {
            processor.outputLevel.store (c.readings[i]);
            p.tick();
            EXPECT_EQ (p.lnf.sparks().level, c.levels[i]) << "tick " << i;
        }
    }
}

TEST_F (EditorTest, TimerRepaintsOnlyWhatIsAlive)
{
    auto& recorder = recordRepaints();
    const auto knob = probe.knob.getBounds();
    // glowArea is relative to the knob, so it is offset by the knob's position into the editor
    // coordinates the recorder uses.
    const auto glow = probe.glowArea + knob.getPosition();

    // Silence and no sparks: nothing.
    processor.outputLevel.store (0.0f);
    probe.tick();
    EXPECT_TRUE (recorder.areas.empty());

    // A level: the lens area only.
    processor.outputLevel.store (0.5f);
    probe.tick();
    EXPECT_EQ (recorder.areas, std::vector<Rect> { glow });

    // Sparks alive keep the lens repainting after the level has died out.
    recorder.areas.clear();
    processor.outputLevel.store (0.0f);
    // One default spark is enough to count as alive.
    probe.lnf.sparks().live.add ({});
    probe.tick();
    EXPECT_EQ (recorder.areas, std::vector<Rect> { glow });
    // Empties the sparks again, so they play no part in the stale-layer step below.
    probe.lnf.sparks().live.clear();

    // Stale knob layers: the whole knob, and not the lens area besides.
    recorder.areas.clear();
    processor.outputLevel.store (0.8f);
    // Even with a non-zero level, each of the two ticks below must repaint the whole knob and
    // never the glow area on its own.
    probe.lnf.repaintPending = true;
    probe.tick();
    probe.tick();
    EXPECT_EQ (recorder.areas, (std::vector<Rect> { knob, knob }));
}

TEST_F (EditorTest, TimerRepaintsTheDotScaleWhenItsWholeRedrawIsDue)
{
    double now = 1000.0;
    // The editor reads time through this lambda, so the test moves the clock by assigning now.
    VORLANAudioProcessorEditor clocked (processor, [&now] { return now; });
    EditorProbe p (clocked);
    auto& recorder = recordRepaints (clocked);
    const auto dots = p.dots.getBounds();

    vorlan::test::paintAt (p.dots, 1.0f);
    set ("SHIFT", 3.0f);
    vorlan::test::paintAt (p.dots, 1.0f); // draws the changed dots and schedules the whole redraw
    // The whole redraw is due 250 clock units after the paint that drew the changed dots.
    ASSERT_EQ (p.dots.getFullRedrawAt(), 1250.0);

    recorder.areas.clear();
    // One unit before the due time gives no dot repaint; at exactly 1250 it is given, so the due
    // time itself counts.
    now = 1249.0;
    p.tick();
    EXPECT_FALSE (recorder.saw (dots));

    now = 1250.0;
    p.tick();
    EXPECT_TRUE (recorder.saw (dots));
}

//==============================================================================
struct ValueCase
{
    float shift;
    int index;
    const char* reading;
};

TEST_F (EditorTest, HostChangesReachDotsReadingAndLabel)
{
    // The lit dot is 20 plus the shift times 40/24, halves rounded away from zero: 0.3 gives 0.5
    // and dot 21, -0.3 dot 19, 0.25 only 0.42 and dot 20, although its reading rounds to "+0.3".
    const ValueCase cases[] {
        { 0.0f, 20, "0.0" },
        { 12.0f, 40, "+12.0" },
        { -12.0f, 0, "-12.0" },
        { 0.3f, 21, "+0.3" },
        { 0.25f, 20, "+0.3" },
        { -0.3f, 19, "-0.3" },
        { 5.0f, 28, "+5.0" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.shift);
        set ("SHIFT", c.shift);
        EXPECT_NEAR (probe.knob.getValue(), c.shift, 1.0e-4);
        EXPECT_EQ (probe.dots.litIndex, c.index);
        EXPECT_NEAR (probe.dots.proportion, (c.shift + 12.0f) / 24.0f, 1.0e-6f);
        EXPECT_EQ (probe.readout.text, c.reading);
        EXPECT_EQ (probe.label.getText(), c.reading);
    }

    // Automation from the audio thread arrives once the message thread runs.
    std::thread ([this] { set ("SHIFT", -7.5f); set ("GLIDE", 1.0f); }).join();
    pumpMessages();
    EXPECT_NEAR (probe.knob.getValue(), -7.5, 1.0e-4);
    // -7.5 semitones is 12.5 dots below the middle; the integer expression (6240 / 480 = 13)
    // rounds that half away from zero, giving dot 7.
    EXPECT_EQ (probe.dots.litIndex, 20 - (40 * 150 + 240) / 480);
    EXPECT_EQ (probe.readout.text, "-7.5");
    EXPECT_EQ (probe.label.getText(), "-7.5");
    EXPECT_TRUE (probe.glide.getToggleState());
    EXPECT_EQ (probe.readout.caption, "GLIDE");
}

struct CaptionCase
{
    bool drift, glide, formant;
    const char* caption;
};

TEST_F (EditorTest, CaptionListsTheActiveTogglesInOrder)
{
    // Active toggles are joined by newlines in the fixed order drift, glide, formant; none active
    // gives an empty caption.
    const CaptionCase cases[] {
        { false, false, false, "" },
        { true, false, true, "DRIFT\nFORMANT" },
        { false, true, false, "GLIDE" },
        { true, true, true, "DRIFT\nGLIDE\nFORMANT" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.caption);
        set ("DRIFT", c.drift ? 1.0f : 0.0f);
        set ("GLIDE", c.glide ? 1.0f : 0.0f);
        set ("FORMANT", c.formant ? 1.0f : 0.0f);
        EXPECT_EQ (probe.drift.getToggleState(), c.drift);
        EXPECT_EQ (probe.glide.getToggleState(), c.glide);
        EXPECT_EQ (probe.formant.getToggleState(), c.formant);
        EXPECT_EQ (probe.readout.caption, c.caption);
        // Caption geometry does not depend on how many lines there are: it matches captionLayout
        // at width 405.
        EXPECT_NEAR (probe.readout.captionCentreY, 36.0f, 1.0e-5f);
        EXPECT_NEAR (probe.readout.captionLineHeight, 12.33f, 1.0e-5f);
        EXPECT_EQ (probe.readout.captionGlow, 0.45f);
    }

    // A plate toggled by the user reaches the parameter and the caption.
    set ("DRIFT", 0.0f);
    set ("GLIDE", 0.0f);
    set ("FORMANT", 0.0f);
    // A synchronous notification, so the click handler has updated the parameter before the checks
    // below.
    probe.glide.setToggleState (true, juce::sendNotificationSync);
    EXPECT_EQ (processor.apvts.getRawParameterValue ("GLIDE")->load(), 1.0f);
    EXPECT_EQ (probe.readout.caption, "GLIDE");
}

TEST_F (EditorTest, ShowValueRepaintsTheDotsOnlyWhenTheLitDotChanges)
{
    auto& recorder = recordRepaints();
    const auto dots = probe.dots.getBounds();
    const auto readout = probe.readout.getBounds();

    struct Step
    {
        float shift;
        bool dotsRepainted;
    };

    // With dot = 20 + shift × 40/24, 0.3 moves it from 20 to 21, 0.35 and 0.5 stay on 21, 0.25
    // returns to 20 and 0.2 stays there; the readout repaints every time.
    const Step steps[] { { 0.3f, true }, { 0.35f, false }, { 0.5f, false }, { 0.25f, true }, { 0.2f, false } };
    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.shift);
        recorder.areas.clear();
        probe.knob.setValue (static_cast<double> (step.shift), juce::sendNotificationSync);
        EXPECT_EQ (recorder.saw (dots), step.dotsRepainted);
        EXPECT_TRUE (recorder.saw (readout));
    }

    // The same value again: the readout still refreshes its caption, the dots stay.
    recorder.areas.clear();
    // Called with the value unchanged, so the lit dot stays the same.
    editor->showValue();
    EXPECT_FALSE (recorder.saw (dots));
    EXPECT_TRUE (recorder.saw (readout));
}

//==============================================================================
struct TypedCase
{
    const char* text;
    std::optional<float> committed; // none: the parameter is left alone
};

TEST_F (EditorTest, TypedTextIsParsedClampedAndSentAsOneGesture)
{
    // From the table: surplus signs and spaces are tolerated, values clamp to -12..12, committed
    // values land on steps of 0.05 (2.33 gives 2.35), "x5" commits 0, and text with no number
    // commits nothing.
    const TypedCase cases[] {
        { "+7", 7.0f }, { "7", 7.0f }, { " 7 ", 7.0f }, { "+-3", -3.0f }, { "3+", 3.0f },
        { "20", 12.0f }, { "-99.5", -12.0f }, { "1e1", 10.0f }, { "x5", 0.0f }, { "2.33", 2.35f },
        { "abc", std::nullopt }, { "", std::nullopt }, { "+", std::nullopt }, { "-", std::nullopt },
        { "+1.0", std::nullopt }, // the label's own text: no change, nothing committed
        // Exponents beyond any integer: clamped, or zero when too small to read.
        { "1e4294967297", 12.0f }, { "-1e999", -12.0f }, { "1e-999", 0.0f },
    };

    HostLog host;
    processor.addListener (&host);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string ("\"") + c.text + "\"");
        // Resets to 1.0 every case, so the field starts from "+1.0" and a case with nothing
        // committed must leave exactly 1.0.
        set ("SHIFT", 1.0f);
        ASSERT_EQ (probe.label.getText(), "+1.0");
        host.events.clear();

        probe.label.showEditor();
        auto* field = probe.label.getCurrentTextEditor();
        ASSERT_NE (field, nullptr);
        EXPECT_EQ (field->getText(), "+1.0");
        // While the field is open the label takes the mouse; closed, it lets clicks through to the
        // knob again.
        bool self = false, children = false;
        probe.label.getInterceptsMouseClicks (self, children);
        EXPECT_TRUE (self && children);

        field->setText (c.text, false);
        // hideEditor(false) commits the typed text, as losing focus does.
        probe.label.hideEditor (false);

        EXPECT_FALSE (probe.label.isBeingEdited());
        probe.label.getInterceptsMouseClicks (self, children);
        EXPECT_FALSE (self || children);

        const auto expected = c.committed.value_or (1.0f);
        EXPECT_NEAR (shift(), expected, 1.0e-5f);
        EXPECT_NEAR (probe.knob.getValue(), expected, 1.0e-5);
        // A commit reaches the host as one whole gesture around one change; a rejected entry sends
        // nothing at all.
        EXPECT_EQ (host.events, c.committed ? "begin set end " : "");
        // The label's text and the readout's text must agree after every case.
        EXPECT_EQ (probe.label.getText(), probe.readout.text);
    }

    processor.removeListener (&host);
}

TEST_F (EditorTest, TypingSurvivesHostChangesAndTheLabelCatchesUpAfterwards)
{
    // While the field is open, automation, a toggle and a resize must neither close it nor
    // touch what is typed; what is committed is what was typed.
    struct Change { const char* name; std::function<void()> apply; };
    // Each change arrives while "5" sits typed in the open field.
    const Change changes[] {
        { "SHIFT automation", [this] { set ("SHIFT", -3.0f); } },
        { "automation from the audio thread", [this] { std::thread ([this] { set ("SHIFT", 2.5f); }).join(); pumpMessages(); } },
        { "a toggle", [this] { set ("DRIFT", 1.0f); } },
        { "a resize", [this] { editor->resized(); } },
    };

    for (const auto& change : changes)
    {
        SCOPED_TRACE (change.name);
        set ("SHIFT", 1.0f);
        probe.label.showEditor();
        auto* field = probe.label.getCurrentTextEditor();
        ASSERT_NE (field, nullptr);
        field->setText ("5", false);

        change.apply();
        ASSERT_TRUE (probe.label.isBeingEdited());
        // The same field object, so the label neither closed it nor opened a new one.
        EXPECT_EQ (probe.label.getCurrentTextEditor(), field);
        EXPECT_EQ (field->getText(), "5");

        // Return commits the field; the commit arrives only through the message loop, hence the
        // pump.
        field->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
        pumpMessages(); // the field reports its keys through the message loop
        EXPECT_FALSE (probe.label.isBeingEdited());
        EXPECT_NEAR (shift(), 5.0f, 1.0e-5f);
        EXPECT_EQ (probe.label.getText(), "+5.0");
        // Resets DRIFT, which the toggle case turns on, so the next case starts from the same
        // state.
        set ("DRIFT", 0.0f);
    }

    // Cancelled after the shift moved: the label holds the new reading by the next timer tick,
    // and a field opened by double-click starts from it.
    set ("SHIFT", 1.0f);
    probe.label.showEditor();
    set ("SHIFT", -4.0f);
    // Escape cancels, so the shift set while the field was open stays, and the label text updates
    // only on the next tick.
    probe.label.getCurrentTextEditor()->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    pumpMessages();
    ASSERT_FALSE (probe.label.isBeingEdited());
    EXPECT_NEAR (shift(), -4.0f, 1.0e-5f);
    probe.tick();
    EXPECT_EQ (probe.label.getText(), "-4.0");

    // Opens, moves the shift to 6 and discards the field, so the double-click below must start
    // from the newer value.
    probe.label.showEditor();
    set ("SHIFT", 6.0f);
    probe.label.hideEditor (true);
    // Opening from the knob's number must show "+6.0", the value that arrived after the discarded
    // field was opened.
    probe.knob.onNumberDoubleClick();
    ASSERT_NE (probe.label.getCurrentTextEditor(), nullptr);
    EXPECT_EQ (probe.label.getCurrentTextEditor()->getText(), "+6.0");
    probe.label.hideEditor (true);
}

TEST_F (EditorTest, AShiftThatIsNotANumberShowsAndDrawsAsTheMiddle)
{
    // The framework's range lets a NaN normalised value through to the parameter and the knob.
    editor->setVisible (true);
    // NaN and both infinities are passed as normalised values, bypassing convertTo0to1.
    for (const auto value : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity() })
    {
        SCOPED_TRACE (value);
        set ("SHIFT", 3.0f);
        processor.apvts.getParameter ("SHIFT")->setValueNotifyingHost (value);
        editor->showValue();
        if (std::isnan (value))
        {
            // Guards the meaning of the test: if the framework dropped the NaN, the checks below
            // would pass vacuously.
            ASSERT_TRUE (std::isnan (probe.knob.getValue())) << "a NaN must reach the knob for this test to mean anything";
        }
        else if (std::isfinite (probe.knob.getValue()))
        {
            continue; // the framework clamps infinities: nothing non-finite reaches drawing
        }

        // A non-finite shift shows as the middle: dot 20, proportion 0.5, reading "0.0".
        EXPECT_EQ (probe.dots.litIndex, 20);
        EXPECT_EQ (probe.dots.proportion, 0.5f);
        EXPECT_EQ (probe.readout.text, "0.0");
        EXPECT_EQ (probe.label.getText(), "0.0");
        // Painting at both scales must give a picture that is not clear.
        for (const auto scale : { 1.0f, 2.0f })
            EXPECT_FALSE (vorlan::test::isClear (vorlan::test::paintAt (*editor, scale)));
    }
}

TEST_F (EditorTest, EscapeLeavesTheShiftAlone)
{
    set ("SHIFT", -2.0f);
    probe.label.showEditor();
    probe.label.getCurrentTextEditor()->setText ("9", false);
    // hideEditor(true) discards the typed 9, so the shift and label keep -2.
    probe.label.hideEditor (true);
    EXPECT_NEAR (shift(), -2.0f, 1.0e-5f);
    EXPECT_EQ (probe.label.getText(), "-2.0");
}

TEST_F (EditorTest, DoubleClickOnTheNumberOpensTheFieldElsewhereResets)
{
    HostLog host;
    processor.addListener (&host);

    const auto doubleClick = [this] (juce::Point<float> at)
    {
        const auto now = juce::Time::getCurrentTime();
        // A synthetic double-click (click count 2) at the given point, with the knob as both event
        // and original component.
        const juce::MouseEvent e (juce::Desktop::getInstance().getMainMouseSource(), at, {},
                                  juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f,
                                  &probe.knob, &probe.knob, now, at, now, 2, false);
        // Calls the handler directly; no real mouse input goes through the desktop.
        probe.knob.mouseDoubleClick (e);
    };

    const auto area = probe.knob.numberArea;
    struct Click
    {
        juce::Point<float> at;
        bool opens;
    };
    // The number area includes its top-left and excludes its bottom-right, so one pixel in from
    // the corner opens the field and the corner itself resets.
    const Click clicks[] {
        { area.getCentre().toFloat(), true },
        { area.getPosition().toFloat(), true },
        { area.getBottomRight().toFloat() - juce::Point<float> (1.0f, 1.0f), true },
        { area.getBottomRight().toFloat(), false },
        { { 10.0f, 10.0f }, false },
    };

    for (const auto& click : clicks)
    {
        SCOPED_TRACE (click.at.toString());
        set ("SHIFT", 3.0f);
        host.events.clear();
        doubleClick (click.at);

        EXPECT_EQ (probe.label.isBeingEdited(), click.opens);
        // A reset outside the number returns the shift to the knob's double-click value, 0, sent
        // as one gesture.
        EXPECT_NEAR (shift(), click.opens ? 3.0f : 0.0f, 1.0e-5f);
        EXPECT_EQ (host.events, click.opens ? "" : "begin set end ");
        probe.label.hideEditor (true);
    }

    processor.removeListener (&host);
}

//==============================================================================
TEST (EditorLifetime, OpensAndClosesManyTimesWhileAudioRuns)
{
    VORLANAudioProcessor processor;
    // Channel layout and rate set before prepareToPlay, as a host would.
    processor.setPlayConfigDetails (2, 2, 48000.0, 256);
    processor.prepareToPlay (48000.0, 256);

    std::atomic<bool> running { true };
    // Feeds random blocks until running is cleared, so every editor below is created and destroyed
    // while processBlock runs.
    std::thread audio ([&processor, &running]
    {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        juce::Random random (7);
        while (running.load())
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 256; ++i)
                    buffer.setSample (ch, i, random.nextFloat() - 0.5f);
            processor.processBlock (buffer, midi);
        }
    });

    // Records the shared background's pixel buffer to check later that opening and closing editors
    // never replaced it.
    const auto* artPixels = vorlan::Art::background().getPixelData().get();
    const auto cycle = [&processor] (int i)
    {
        // Made through createEditor as a host would; the unique_ptr destroys it at the end of each
        // cycle.
        auto editor = std::unique_ptr<juce::AudioProcessorEditor> (processor.createEditor());
        ASSERT_NE (dynamic_cast<VORLANAudioProcessorEditor*> (editor.get()), nullptr);
        EditorProbe probe (*dynamic_cast<VORLANAudioProcessorEditor*> (editor.get()));
        probe.knob.setValue (i % 2 == 0 ? 4.0 : -4.0, juce::sendNotificationSync);
        for (int t = 0; t < 3; ++t)
            probe.tick();
        // Alternate cycles snapshot at scale 1 and 2, so 405 or 810 pixels wide.
        const auto frame = editor->createComponentSnapshot (editor->getLocalBounds(), true, i % 2 == 0 ? 1.0f : 2.0f);
        EXPECT_EQ (frame.getWidth(), i % 2 == 0 ? 405 : 810);
    };

    for (int i = 0; i < 24; ++i)
    {
        cycle (i);
        // Delivers whatever the closed editor left queued before the next one opens.
        pumpMessages();
    }

    // Host changes after the last window closed must reach no attachment of a closed editor.
    for (const auto* id : { "SHIFT", "DRIFT", "GLIDE", "FORMANT" })
    {
        auto* parameter = processor.apvts.getParameter (id);
        parameter->beginChangeGesture();
        parameter->setValueNotifyingHost (1.0f);
        parameter->endChangeGesture();
    }
    pumpMessages();

    // Stops and joins the audio thread before the processor goes out of scope; a joinable
    // std::thread at destruction would terminate the run.
    running = false;
    audio.join();

    EXPECT_EQ (vorlan::Art::background().getPixelData().get(), artPixels);
}

TEST (EditorPicture, PaintsTheBackgroundOnePixelPerDevicePixel)
{
    VORLANAudioProcessor processor;
    VORLANAudioProcessorEditor editor (processor);

    for (const auto scale : { 1.0f, 2.0f })
    {
        SCOPED_TRACE (scale);
        // At scale 2 that is 810 by 1080 device pixels.
        const auto width = juce::roundToInt (405.0f * scale);
        const auto height = juce::roundToInt (540.0f * scale);

        juce::Image background (juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
        {
            juce::Graphics g (background);
            // Scales the graphics so the 405 by 540 editor paints into every device pixel.
            g.addTransform (juce::AffineTransform::scale (scale));
            editor.paint (g);
        }
        // The expected picture is the art resampled straight to the device size, converted to ARGB
        // so the formats match.
        const auto expected = vorlan::pixels::resample (vorlan::Art::background(), width, height)
                                  .convertedToFormat (juce::Image::ARGB);
        vorlan::test::expectSamePixels (background, expected, "editor-background-" + std::to_string (width));

        const auto window = editor.createComponentSnapshot (editor.getLocalBounds(), true, scale);
        EXPECT_EQ (window.getBounds(), juce::Rectangle<int> (width, height));
        // Saves the full window as a PNG per scale, named editor-1x and editor-2x.
        vorlan::test::writePng (window, "editor-" + std::to_string (static_cast<int> (scale)) + "x");
    }
}
} // namespace
