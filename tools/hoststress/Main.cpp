// vorlan-hoststress FORMAT PATH [options]
// Loads the built plug-in (FORMAT is VST3 or LV2, PATH its bundle) the way a DAW does and works it
// hard, configuration by configuration: each layout (mono, stereo), sample rate and prepared block
// size. In each one it re-prepares the plug-in, measures the latency against a click, then runs
// audio on its own thread in blocks of 0 to 4096 samples (some larger than prepared) with all four
// parameters automated at random every block, while the message thread saves and restores the
// state and opens and closes the editor. Checks every output sample (finite, within ±0.99), the
// reported latency against the click after every re-prepare and while audio runs, and that the
// parameters and the plug-in's own state survive re-preparing and a state round trip. Prints one
// line per configuration and a summary; exits non-zero when any check fails.

#include <juce_audio_processors/juce_audio_processors.h>

#include "support/Signals.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <iostream>
#include <limits>
#include <optional>
#include <thread>
#include <vector>

namespace
{
constexpr int largestBlock = 4096;
constexpr float ceiling = 0.99f;
constexpr double latencySeconds = 0.12;

int failures = 0;

void fail (const juce::String& what)
{
    std::cout << "\nFAIL: " << what << std::endl;
    ++failures;
}

//==============================================================================
struct Options
{
    juce::String format, path;
    double seconds = 10.0;
    int seed = 1;
    int editorCycles = 2;
    int roundTrips = 10;
    bool editor = true;
    std::optional<bool> splitOversize;
    std::vector<int> layouts { 1, 2 };
    std::vector<double> rates { 22050.0, 44100.0, 48000.0, 96000.0, 192000.0 };
    std::vector<int> prepared { 32, 480, 4096 };
};

const char* const usage =
    "usage: vorlan-hoststress VST3|LV2 PATH [options]\n"
    "  --seconds S          stress audio per configuration, in seconds at its rate (default 10)\n"
    "  --seed N             random seed (default 1)\n"
    "  --editor-cycles N    editor open/close cycles per configuration (default 2)\n"
    "  --round-trips N      state round trips per configuration besides those made while an\n"
    "                       editor is open (default 10)\n"
    "  --no-editor          never open the editor (no display needed)\n"
    "  --oversize split|direct\n"
    "                       blocks larger than prepared: split into prepared-size calls (the\n"
    "                       default for VST3, whose wrapper cannot take them) or passed whole\n"
    "                       (the default for LV2)\n"
    "  --layouts mono,stereo --rates 22050,44100,... --prepared 32,480,4096\n"
    "                       a subset of the configurations (defaults: all of these and 48000,\n"
    "                       96000, 192000)\n";

std::optional<Options> parse (const juce::StringArray& args)
{
    if (args.size() < 2)
        return {};

    Options o;
    o.format = args[0];
    o.path = args[1];
    if (o.format != "VST3" && o.format != "LV2")
        return {};

    const auto list = [] (const juce::String& text)
    {
        juce::StringArray items;
        items.addTokens (text, ",", "");
        items.removeEmptyStrings();
        return items;
    };

    for (int i = 2; i < args.size(); ++i)
    {
        const auto& a = args[i];
        const auto hasValue = i + 1 < args.size();
        const auto value = hasValue ? args[i + 1] : juce::String();

        if (a == "--no-editor")
        {
            o.editor = false;
            continue;
        }
        if (! hasValue)
            return {};
        ++i;

        if (a == "--seconds")
            o.seconds = value.getDoubleValue();
        else if (a == "--seed")
            o.seed = value.getIntValue();
        else if (a == "--editor-cycles")
            o.editorCycles = value.getIntValue();
        else if (a == "--round-trips")
            o.roundTrips = value.getIntValue();
        else if (a == "--oversize" && (value == "split" || value == "direct"))
            o.splitOversize = value == "split";
        else if (a == "--layouts")
        {
            o.layouts.clear();
            for (const auto& item : list (value))
            {
                if (item != "mono" && item != "stereo")
                    return {};
                o.layouts.push_back (item == "mono" ? 1 : 2);
            }
        }
        else if (a == "--rates")
        {
            o.rates.clear();
            for (const auto& item : list (value))
                o.rates.push_back (item.getDoubleValue());
        }
        else if (a == "--prepared")
        {
            o.prepared.clear();
            for (const auto& item : list (value))
                o.prepared.push_back (item.getIntValue());
        }
        else
            return {};
    }

    const auto positive = [] (auto x) { return x > 0; };
    if (o.seconds <= 0.0 || o.editorCycles < 0 || o.roundTrips < 0 || o.layouts.empty() || o.rates.empty() || o.prepared.empty()
        || ! std::all_of (o.rates.begin(), o.rates.end(), positive)
        || ! std::all_of (o.prepared.begin(), o.prepared.end(), [] (int p) { return p > 0 && p <= largestBlock; }))
        return {};

    if (! o.splitOversize.has_value())
        o.splitOversize = o.format == "VST3";
    return o;
}

//==============================================================================
/** Values for the four parameters; the shift on its 0.05 grid. */
struct Setting
{
    float shift = 0.0f;
    bool drift = false, formant = false, glide = false;

    bool matches (const Setting& other) const
    {
        return std::abs (shift - other.shift) < 0.001f && drift == other.drift && formant == other.formant && glide == other.glide;
    }

    juce::String describe() const
    {
        return "SHIFT " + juce::String (shift, 2) + (drift ? " DRIFT" : "") + (formant ? " FORMANT" : "") + (glide ? " GLIDE" : "");
    }

    static Setting random (juce::Random& r)
    {
        return { static_cast<float> (r.nextInt (481) - 240) * 0.05f, r.nextBool(), r.nextBool(), r.nextBool() };
    }
};

/** The plug-in's parameters as the host lists them, found by their names. */
struct Parameters
{
    juce::AudioProcessorParameter* shift = nullptr;
    juce::AudioProcessorParameter* drift = nullptr;
    juce::AudioProcessorParameter* formant = nullptr;
    juce::AudioProcessorParameter* glide = nullptr;

    static Parameters find (juce::AudioPluginInstance& plugin)
    {
        Parameters found;
        for (auto* p : plugin.getParameters())
        {
            const auto name = p->getName (100);
            if (name == "Shift Amount") found.shift = p;
            if (name == "Organic Drift") found.drift = p;
            if (name == "Hold Formants") found.formant = p;
            if (name == "Glide") found.glide = p;
        }
        return found;
    }

    bool complete() const { return shift != nullptr && drift != nullptr && formant != nullptr && glide != nullptr; }

    /** As a user or an automation lane would, from any thread. */
    void set (const Setting& s) const
    {
        setOne (*shift, (s.shift + 12.0f) / 24.0f);
        setOne (*drift, s.drift ? 1.0f : 0.0f);
        setOne (*formant, s.formant ? 1.0f : 0.0f);
        setOne (*glide, s.glide ? 1.0f : 0.0f);
    }

    /** The values the host holds. */
    Setting read() const
    {
        return { std::round ((shift->getValue() * 24.0f - 12.0f) * 20.0f) / 20.0f,
                 drift->getValue() > 0.5f, formant->getValue() > 0.5f, glide->getValue() > 0.5f };
    }

    /** Every block: a new shift (now and then an end of the range), toggles flipped at random. */
    void automate (juce::Random& r) const
    {
        const auto pick = r.nextInt (10);
        shift->setValueNotifyingHost (pick == 0 ? 0.0f : (pick == 1 ? 1.0f : r.nextFloat()));
        for (auto* toggle : { drift, formant, glide })
        {
            const auto on = toggle->getValue() > 0.5f;
            toggle->setValueNotifyingHost ((r.nextInt (8) == 0) != on ? 1.0f : 0.0f);
        }
    }

private:
    static void setOne (juce::AudioProcessorParameter& p, float normalised)
    {
        p.beginChangeGesture();
        p.setValueNotifyingHost (normalised);
        p.endChangeGesture();
    }
};

/** The plug-in's own state (its "Parameters" tree) inside a host's state blob. Both hosts carry
    it in JUCE's base64 ("<size>.<characters>"): the VST3 host in the <IComponent> element of its
    XML, the LV2 host as a string literal in its Turtle text. */
std::optional<Setting> pluginSettingIn (const juce::MemoryBlock& hostState)
{
    juce::String text;
    if (auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), static_cast<int> (hostState.getSize())))
    {
        if (auto* component = xml->getChildByName ("IComponent"))
            text = component->getAllSubText();
    }
    else
    {
        text = hostState.toString();
    }

    const juce::String base64Characters ("0123456789.+ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    for (int start = 0; start < text.length();)
    {
        auto end = start;
        while (end < text.length() && base64Characters.containsChar (text[end]))
            ++end;

        juce::MemoryBlock own;
        if (end - start > 16 && own.fromBase64Encoding (text.substring (start, end)))
        {
            if (auto tree = juce::AudioProcessor::getXmlFromBinary (own.getData(), static_cast<int> (own.getSize()));
                tree != nullptr && tree->hasTagName ("Parameters"))
            {
                std::optional<double> values[4];
                const char* const ids[] = { "SHIFT", "DRIFT", "FORMANT", "GLIDE" };
                for (auto* param : tree->getChildWithTagNameIterator ("PARAM"))
                    for (size_t k = 0; k < 4; ++k)
                        if (param->getStringAttribute ("id") == ids[k] && param->hasAttribute ("value"))
                            values[k] = param->getDoubleAttribute ("value");

                if (! std::all_of (std::begin (values), std::end (values), [] (const auto& v) { return v.has_value(); }))
                    return {};
                return Setting { static_cast<float> (*values[0]), *values[1] > 0.5, *values[2] > 0.5, *values[3] > 0.5 };
            }
        }
        start = end + 1;
    }
    return {};
}

juce::MemoryBlock saveState (juce::AudioPluginInstance& plugin)
{
    juce::MemoryBlock state;
    plugin.getStateInformation (state);
    return state;
}

//==============================================================================
/** What the host plays into the plug-in: stretches of tones, noise, clicks, silence, square waves
    up to +18 dBFS and values too small for a float to normalise, with now and then a NaN or an
    infinity (as from a misbehaving plug-in before it). Deterministic for a seed. */
class Source
{
public:
    Source (int seed, double sampleRate) : random (seed), rate (sampleRate) {}

    void fill (float* const* channels, int numChannels, int numSamples)
    {
        for (int i = 0; i < numSamples; ++i)
        {
            if (left-- <= 0)
                nextStretch();

            phase += step;
            if (phase > juce::MathConstants<double>::twoPi)
                phase -= juce::MathConstants<double>::twoPi;

            for (int c = 0; c < numChannels; ++c)
                channels[c][i] = amplitude * next (c);
        }

        if (numSamples > 0 && random.nextInt (300) == 0)
        {
            const float odd[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                                  -std::numeric_limits<float>::infinity() };
            channels[random.nextInt (numChannels)][random.nextInt (numSamples)] = odd[random.nextInt (3)];
        }
    }

private:
    enum class Kind { silence, tone, noise, clicks, square, tiny };

    float next (int channel)
    {
        const auto at = phase + 0.5 * channel;
        switch (kind)
        {
            case Kind::tone:   return static_cast<float> (std::sin (at) + 0.3 * std::sin (3.0 * at) + 0.2 * std::sin (7.0 * at));
            case Kind::noise:  return random.nextFloat() * 2.0f - 1.0f;
            case Kind::clicks: return phase < step ? 1.0f : 0.0f;
            case Kind::square: return at < juce::MathConstants<double>::pi ? 1.0f : -1.0f;
            case Kind::tiny:   return random.nextBool() ? 1.0f : -1.0f;
            case Kind::silence:
            default:           return 0.0f;
        }
    }

    void nextStretch()
    {
        kind = static_cast<Kind> (random.nextInt (6));
        left = static_cast<int> (rate * (0.03 + 0.3 * random.nextDouble()));
        step = juce::MathConstants<double>::twoPi * (40.0 + 3000.0 * random.nextDouble() * random.nextDouble()) / rate;
        const float levels[] = { 0.01f, 0.1f, 0.5f, 1.0f, 2.0f, 8.0f };
        amplitude = kind == Kind::tiny ? 1.0e-39f : levels[random.nextInt (6)];
    }

    juce::Random random;
    double rate;
    Kind kind = Kind::silence;
    int left = 0;
    double phase = 0.0, step = 0.0;
    float amplitude = 0.0f;
};

//==============================================================================
struct Tally
{
    juce::int64 blocks = 0, samples = 0, empty = 0, single = 0, oversize = 0, calls = 0, badSamples = 0;
    float worst = 0.0f;
    juce::String firstBad;

    void add (const Tally& t)
    {
        blocks += t.blocks;
        samples += t.samples;
        empty += t.empty;
        single += t.single;
        oversize += t.oversize;
        calls += t.calls;
        badSamples += t.badSamples;
        worst = std::max (worst, t.worst);
        if (firstBad.isEmpty())
            firstBad = t.firstBad;
    }
};

/** The plug-in prepared for one configuration, and the blocks the host gives it. Used by one
    thread at a time: the message thread for the click, then the audio thread. */
class Session
{
public:
    Session (juce::AudioPluginInstance& p, const Parameters& params, int pluginChannelCount, int sourceChannelCount,
             int preparedSize, double sampleRate, bool split, int seed)
        : plugin (p), parameters (params), pluginChannels (pluginChannelCount), sourceChannels (sourceChannelCount),
          prepared (preparedSize), splitOversize (split), random (seed), source (seed + 1, sampleRate),
          storage (pluginChannelCount, largestBlock)
    {
        midi.ensureSize (256);
    }

    /** 0 and 1 now and then, mostly up to the prepared size (spread evenly in octaves), and one
        block in ten larger than prepared (up to 4096) when the prepared size allows. */
    int nextBlockSize()
    {
        const auto pick = random.nextInt (20);
        if (pick == 0)
            return 0;
        if (pick == 1)
            return 1;
        if (pick < 4 && prepared < largestBlock)
            return spread (prepared + 1, largestBlock);
        return spread (1, prepared);
    }

    /** One host block of the source, with automation when asked for. */
    void play (int n, bool automate)
    {
        source.fill (storage.getArrayOfWritePointers(), sourceChannels, n);
        copyMonoToOtherChannels (n);
        if (automate)
            parameters.automate (random);
        process (n);
    }

    /** The signal through the plug-in (on every channel) in host blocks; returns the first channel. */
    vorlan::test::Signal render (const vorlan::test::Signal& input)
    {
        vorlan::test::Signal output (input.size(), 0.0f);
        for (std::size_t start = 0; start < input.size();)
        {
            const auto n = static_cast<int> (std::min<std::size_t> (static_cast<std::size_t> (nextBlockSize()), input.size() - start));
            for (int c = 0; c < pluginChannels; ++c)
                std::copy_n (input.data() + start, n, storage.getWritePointer (c));
            process (n);
            std::copy_n (storage.getReadPointer (0), n, output.begin() + static_cast<std::ptrdiff_t> (start));
            start += static_cast<std::size_t> (n);
        }
        return output;
    }

    Tally tally;

private:
    int spread (int lo, int hi)
    {
        const auto octaves = std::log2 (static_cast<double> (hi) / lo);
        return juce::jlimit (lo, hi, static_cast<int> (lo * std::exp2 (random.nextDouble() * octaves) + 0.5));
    }

    /** A mono source into a plug-in that only takes stereo: the same signal on both inputs. */
    void copyMonoToOtherChannels (int n)
    {
        for (int c = sourceChannels; c < pluginChannels; ++c)
            storage.copyFrom (c, 0, storage, 0, 0, n);
    }

    void process (int n)
    {
        {
            // As JUCE's own players do: the plug-in's callback lock is held around every block.
            const juce::ScopedLock lock (plugin.getCallbackLock());
            const auto chunk = splitOversize && n > prepared ? prepared : n;
            int start = 0;
            do
            {
                const auto length = std::min (chunk, n - start);
                juce::AudioBuffer<float> block (storage.getArrayOfWritePointers(), pluginChannels, start, length);
                midi.clear();
                plugin.processBlock (block, midi);
                ++tally.calls;
                start += length;
            }
            while (start < n);
        }

        ++tally.blocks;
        tally.samples += n;
        tally.empty += n == 0 ? 1 : 0;
        tally.single += n == 1 ? 1 : 0;
        tally.oversize += n > prepared ? 1 : 0;

        for (int c = 0; c < pluginChannels; ++c)
        {
            const auto* out = storage.getReadPointer (c);
            for (int i = 0; i < n; ++i)
            {
                const auto magnitude = std::abs (out[i]);
                if (magnitude <= ceiling)
                {
                    tally.worst = std::max (tally.worst, magnitude);
                    continue;
                }
                if (! std::isnan (magnitude))
                    tally.worst = std::max (tally.worst, magnitude);
                if (tally.badSamples++ == 0)
                    tally.firstBad = "output " + juce::String (out[i]) + " on channel " + juce::String (c) + " at sample "
                                     + juce::String (i) + " of a " + juce::String (n) + "-sample block (block "
                                     + juce::String (tally.blocks) + ")";
            }
        }
    }

    juce::AudioPluginInstance& plugin;
    const Parameters& parameters;
    const int pluginChannels, sourceChannels, prepared;
    const bool splitOversize;
    juce::Random random;
    Source source;
    juce::AudioBuffer<float> storage;
    juce::MidiBuffer midi;
};

/** The audio thread: blocks back to back, automated, until the quota is played and the message
    thread says stop. While automation is paused, blocks are never empty, so a parameter change
    reaches the plug-in within two blocks. */
class AudioThread
{
public:
    AudioThread (Session& s, juce::int64 quotaSamples) : session (s), quota (quotaSamples)
    {
        thread = std::thread ([this] { run(); });
    }

    ~AudioThread() { finish(); }

    void finish()
    {
        stop = true;
        if (thread.joinable())
            thread.join();
    }

    std::atomic<bool> automate { true };
    std::atomic<bool> quotaPlayed { false };
    std::atomic<juce::int64> blocksDone { 0 };

private:
    void run()
    {
        juce::int64 played = 0;
        while (! stop.load())
        {
            const auto automating = automate.load();
            const auto n = automating ? session.nextBlockSize() : std::max (1, session.nextBlockSize());
            session.play (n, automating);
            played += n;
            if (played >= quota)
                quotaPlayed = true;
            ++blocksDone;
        }
    }

    Session& session;
    const juce::int64 quota;
    std::atomic<bool> stop { false };
    std::thread thread;
};

//==============================================================================
class EditorWindow final : public juce::DocumentWindow
{
public:
    explicit EditorWindow (juce::AudioProcessorEditor& editor)
        : DocumentWindow ("VORLAN", juce::Colours::black, 0, false)
    {
        setUsingNativeTitleBar (true);
        setContentNonOwned (&editor, true);
        addToDesktop();
        setVisible (true);
    }

    ~EditorWindow() override { clearContentComponent(); }
};

/** The message thread's side of a configuration: state traffic, editor cycles, latency polls. */
class MessageSide
{
public:
    MessageSide (juce::AudioPluginInstance& p, int expected) : plugin (p), expectedLatency (expected) {}

    /** Runs the message loop, with a state round trip and a latency poll every few milliseconds,
        until `done` returns true (or, as a failure, 60 s pass). */
    bool pumpWithTraffic (const std::function<bool()>& done, bool traffic)
    {
        const auto giveUp = juce::Time::getMillisecondCounter() + 60000;
        while (! done())
        {
            if (juce::Time::getMillisecondCounter() > giveUp)
                return false;
            juce::MessageManager::getInstance()->runDispatchLoopUntil (traffic ? 20 : 1);
            pollLatency();
            if (traffic)
                stateRoundTrip();
        }
        return true;
    }

    void pumpFor (int milliseconds, bool traffic)
    {
        const auto until = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (milliseconds);
        pumpWithTraffic ([until] { return juce::Time::getMillisecondCounter() >= until; }, traffic);
    }

    /** Saves the state and restores the one saved before, while the audio thread plays. */
    void stateRoundTrip()
    {
        auto state = saveState (plugin);
        if (! pluginSettingIn (state).has_value() && badStates++ == 0)
            fail ("a state saved while audio runs carries no readable Parameters tree (" + juce::String (static_cast<int> (state.getSize())) + " bytes)");
        if (previous.getSize() > 0)
            plugin.setStateInformation (previous.getData(), static_cast<int> (previous.getSize()));
        previous = std::move (state);
        ++roundTrips;
    }

    void pollLatency()
    {
        const auto now = plugin.getLatencySamples();
        if (now != expectedLatency && latencyChanges++ == 0)
            fail ("the reported latency changed to " + juce::String (now) + " while audio ran (expected " + juce::String (expectedLatency) + ")");
    }

    /** Opens the editor in a window, lets it run, closes it. Returns its size as it was shown.

        Closing hides the window, then deletes it, then the editor, with the message loop run in
        between: JUCE's XEmbedComponent (which both of its plug-in hosts embed editors with)
        answers an X ConfigureNotify from the embedded window with MessageManager::callAsync
        capturing `this`, so an editor deleted while such a message waits would be used after it
        is freed. Once the editor has no window it stops resizing what it embeds, and the wait
        lets the last message through. */
    juce::Rectangle<int> editorCycle()
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (plugin.createEditorIfNeeded());
        if (editor == nullptr)
        {
            fail ("the host got no editor");
            return {};
        }

        auto window = std::make_unique<EditorWindow> (*editor);
        pumpFor (150, true);
        const auto shown = editor->getLocalBounds();
        window->setVisible (false);
        pumpFor (30, false);
        window.reset();
        pumpFor (30, false);
        editor.reset();
        pumpFor (10, false);
        ++editorCycles;
        return shown;
    }

    juce::AudioPluginInstance& plugin;
    const int expectedLatency;
    juce::MemoryBlock previous;
    int roundTrips = 0, editorCycles = 0, badStates = 0, latencyChanges = 0;
};

//==============================================================================
std::unique_ptr<juce::AudioPluginInstance> load (juce::AudioPluginFormatManager& formats, const Options& o)
{
    for (auto* format : formats.getFormats())
    {
        if (format->getName() != o.format)
            continue;

        juce::OwnedArray<juce::PluginDescription> found;
        format->findAllTypesForFile (found, o.path);
        if (found.isEmpty())
            return nullptr;

        juce::String error;
        auto instance = formats.createPluginInstance (*found[0], 48000.0, 512, error);
        if (instance == nullptr)
            std::cout << "load error: " << error << std::endl;
        return instance;
    }
    return nullptr;
}

juce::AudioProcessor::BusesLayout layoutOf (int channels)
{
    const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    return layout;
}

struct Totals
{
    Tally audio;
    int configurations = 0, roundTrips = 0, stateChecks = 0, editorCycles = 0, latencyChecks = 0;
};

/** Everything for one configuration. `carried` is the setting made at the end of the one before,
    checked after this re-prepare and replaced by this configuration's own. */
void runConfiguration (juce::AudioPluginInstance& plugin, const Parameters& parameters, const Options& o,
                       int layout, double rate, int prepared, int seed, Setting& carried, juce::Random& random, Totals& totals)
{
    const auto label = juce::String (layout == 1 ? "mono  " : "stereo") + " " + juce::String (juce::roundToInt (rate)).paddedLeft (' ', 6)
                       + " Hz, prepared " + juce::String (prepared).paddedLeft (' ', 4);
    std::cout << label << ": " << std::flush;

    // Re-prepare, as a host does for a new layout, rate or block size.
    plugin.releaseResources();
    const auto accepted = plugin.setBusesLayout (layoutOf (layout));
    if (! accepted && (o.format != "LV2" || layout != 1))
        fail (label + ": the " + juce::String (layout == 1 ? "mono" : "stereo") + " layout is refused");
    const auto pluginChannels = plugin.getTotalNumOutputChannels();
    plugin.setRateAndBufferSizeDetails (rate, prepared);
    plugin.prepareToPlay (rate, prepared);

    // What was set before re-preparing is still there: as the host holds it and in the plug-in's state.
    const auto hostView = parameters.read();
    const auto ownView = pluginSettingIn (saveState (plugin));
    if (! hostView.matches (carried) || ! ownView.has_value() || ! ownView->matches (carried))
        fail (label + ": after re-preparing, the host reads " + hostView.describe() + " and the plug-in's state "
              + (ownView.has_value() ? ownView->describe() : juce::String ("nothing")) + ", not " + carried.describe());

    Session session (plugin, parameters, pluginChannels, layout, prepared, rate, o.splitOversize.value_or (true), seed);

    // Latency: the reported figure against where a click comes out (SHIFT 0, nothing else on;
    // the plug-in hears these in its next block).
    const auto expected = juce::roundToInt (latencySeconds * rate);
    parameters.set (Setting {});
    const auto clickAt = juce::roundToInt (0.05 * rate);
    vorlan::test::Signal click (static_cast<std::size_t> (clickAt + expected + juce::roundToInt (0.1 * rate)), 0.0f);
    click[static_cast<std::size_t> (clickAt)] = 0.5f;
    const auto measured = vorlan::test::envelopePeak (session.render (click)) - clickAt;
    const auto reported = plugin.getLatencySamples();
    ++totals.latencyChecks;
    if (reported != expected || std::abs (measured - reported) > 1)
        fail (label + ": reported latency " + juce::String (reported) + ", click came out after " + juce::String (measured)
              + " samples, expected " + juce::String (expected));

    // Stress: audio on its own thread, state and editor traffic on this one.
    MessageSide messages (plugin, expected);
    juce::Rectangle<int> editorSize;
    {
        AudioThread audio (session, static_cast<juce::int64> (o.seconds * rate));
        const auto blocksFrom = [&audio] (int count)
        {
            const auto target = audio.blocksDone.load() + count;
            return [&audio, target] { return audio.blocksDone.load() >= target; };
        };

        for (int i = 0; o.editor && i < o.editorCycles; ++i)
            editorSize = messages.editorCycle();
        for (int i = 0; i < o.roundTrips; ++i)
        {
            messages.stateRoundTrip();
            messages.pumpFor (2, false);
        }
        if (! messages.pumpWithTraffic ([&audio] { return audio.quotaPlayed.load(); }, true))
            fail (label + ": the audio thread did not play its quota within a minute");

        // State round trip with audio running and automation paused: a setting saved, another
        // made, the first restored.
        // JUCE's VST3 host forwards automation made on the audio thread to the plug-in's edit
        // controller from a 60 Hz timer, and a later change made on the message thread does not
        // cancel a value still waiting there: flushed afterwards, the older value wins (the
        // plug-in's controller applies it while the transport is stopped). So the last automated
        // values are let through before anything is set here.
        audio.automate = false;
        messages.pumpWithTraffic (blocksFrom (2), false);
        messages.pumpFor (50, false);
        const auto first = Setting::random (random);
        auto second = Setting::random (random);
        second.shift = first.shift == 0.0f ? 1.0f : 0.0f;
        parameters.set (first);
        messages.pumpWithTraffic (blocksFrom (2), false);
        const auto saved = saveState (plugin);
        parameters.set (second);
        messages.pumpWithTraffic (blocksFrom (2), false);
        plugin.setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));
        messages.pumpWithTraffic (blocksFrom (2), false);
        const auto restoredHost = parameters.read();
        const auto restoredOwn = pluginSettingIn (saveState (plugin));
        ++totals.stateChecks;
        if (! restoredHost.matches (first) || ! restoredOwn.has_value() || ! restoredOwn->matches (first))
            fail (label + ": restoring a state saved with " + first.describe() + " gives " + restoredHost.describe()
                  + " in the host and " + (restoredOwn.has_value() ? restoredOwn->describe() : juce::String ("nothing"))
                  + " in the plug-in's state");

        // The setting the next re-prepare must keep.
        carried = Setting::random (random);
        parameters.set (carried);
        messages.pumpWithTraffic (blocksFrom (2), false);
        audio.finish();
        messages.pollLatency();
    }

    const auto& t = session.tally;
    if (t.badSamples > 0)
        fail (label + ": " + juce::String (t.badSamples) + " output samples not finite or beyond ±0.99; first: " + t.firstBad);
    if (o.editor && o.editorCycles > 0 && editorSize != juce::Rectangle<int> (405, 540))
        fail (label + ": the editor showed at " + juce::String (editorSize.getWidth()) + " x " + juce::String (editorSize.getHeight()));

    std::cout << t.blocks << " blocks (" << t.empty << " empty, " << t.single << " of 1 sample, " << t.oversize << " over prepared), "
              << t.samples << " samples; latency " << reported << " (click " << measured << "); " << messages.roundTrips
              << " state round trips; " << messages.editorCycles << " editor cycles; worst |out| " << juce::String (t.worst, 4)
              << std::endl;

    ++totals.configurations;
    totals.audio.add (t);
    totals.roundTrips += messages.roundTrips;
    totals.editorCycles += messages.editorCycles;
}
int run (const juce::StringArray& args)
{
    auto options = parse (args);
    if (! options.has_value())
    {
        std::cerr << usage;
        return 2;
    }
    auto& o = *options;
    o.path = juce::File (o.path).getFullPathName();

    juce::AudioPluginFormatManager formats;
    formats.addDefaultFormats();

    auto plugin = load (formats, o);
    if (plugin == nullptr)
    {
        std::cout << "FAIL: no " << o.format << " plug-in loads from " << o.path << std::endl;
        return 1;
    }

    const auto parameters = Parameters::find (*plugin);
    if (! parameters.complete())
    {
        std::cout << "FAIL: the four parameters are not all listed" << std::endl;
        return 1;
    }

    std::cout << o.format << " from " << o.path << "; blocks over the prepared size are "
              << (*o.splitOversize ? "split into prepared-size calls" : "passed whole") << std::endl;
    if (o.format == "LV2" && std::find (o.layouts.begin(), o.layouts.end(), 1) != o.layouts.end() && ! plugin->checkBusesLayoutSupported (layoutOf (1)))
        std::cout << "note: the LV2 bundle declares stereo ports only, so mono runs a mono source on both inputs" << std::endl;

    juce::Random random (o.seed);
    auto carried = Setting::random (random);
    parameters.set (carried);
    {
        // Heard by the plug-in in its next block (LV2), before the first re-prepare saves it.
        plugin->prepareToPlay (48000.0, 512);
        juce::AudioBuffer<float> block (plugin->getTotalNumOutputChannels(), 512);
        block.clear();
        juce::MidiBuffer midi;
        plugin->processBlock (block, midi);
    }

    Totals totals;
    int seed = o.seed * 1000;
    for (const auto layout : o.layouts)
        for (const auto rate : o.rates)
            for (const auto prepared : o.prepared)
                runConfiguration (*plugin, parameters, o, layout, rate, prepared, ++seed, carried, random, totals);

    plugin->releaseResources();
    plugin.reset();

    const auto& a = totals.audio;
    std::cout << o.format << " summary: " << totals.configurations << " configurations, " << a.blocks << " blocks ("
              << a.empty << " empty, " << a.single << " of 1 sample, " << a.oversize << " over prepared; " << a.calls
              << " processBlock calls), " << a.samples << " samples, " << totals.latencyChecks << " latency checks, "
              << totals.roundTrips << " state round trips while audio ran + " << totals.stateChecks << " checked, "
              << totals.editorCycles << " editor open/close cycles, worst |output| " << juce::String (a.worst, 4) << ", "
              << failures << " failures" << std::endl;
    return failures == 0 ? 0 : 1;
}

/** A JUCE application, as a DAW built on JUCE is: only then does JUCE set Xlib up for threads and
    install its X error handler (without one, the first harmless X error, such as a window-manager
    atom missing on a bare virtual display, ends the process). The run happens in initialise(),
    before the application's own dispatch loop starts: it runs the loop itself while audio plays,
    and must not do so from inside a message callback (JUCE's Linux event loop keeps the list of
    callbacks it is walking in one member, which a nested dispatch overwrites). */
class StressApplication final : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override { return "vorlan-hoststress"; }
    const juce::String getApplicationVersion() override { return "1"; }

    void initialise (const juce::String&) override
    {
        setApplicationReturnValue (run (getCommandLineParameterArray()));
        quit();
    }

    void shutdown() override {}
};
} // namespace

START_JUCE_APPLICATION (StressApplication)
