// vorlan-hostcheck FORMAT PATH
// Loads the built plug-in (FORMAT is VST3 or LV2, PATH its bundle) the way a host does and
// checks what a host relies on: the parameters, a real pitch shift, the latency it reports
// against where a click comes out, and a state round trip. Prints one line per check and
// exits non-zero when any fails.

#include <juce_audio_processors/juce_audio_processors.h>

// The format's own interfaces, to read the VST3 program list that JUCE's host does not show.
#define JUCE_VST3HEADERS_INCLUDE_HEADERS_ONLY 1
#include <juce_audio_processors/format_types/juce_VST3Headers.h>

#include "pluginloader/PluginLoader.h"
#include "measure/Signals.h"

#include <cmath>
#include <iostream>

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;

int failures = 0;

void check (bool ok, const juce::String& what)
{
    std::cout << (ok ? "ok:   " : "FAIL: ") << what << std::endl;
    if (! ok)
        ++failures;
}

juce::AudioProcessorParameter* findParameter (juce::AudioPluginInstance& plugin, const juce::String& name)
{
    for (auto* p : plugin.getParameters())
        if (p->getName (100) == name)
            return p;
    return nullptr;
}

/** Runs the signal through the plug-in (both channels the same) and returns the left output. */
vorlan::measure::Signal render (juce::AudioPluginInstance& plugin, const vorlan::measure::Signal& input)
{
    const auto channels = plugin.getTotalNumOutputChannels();
    vorlan::measure::Signal output (input.size(), 0.0f);
    juce::AudioBuffer<float> buffer (channels, blockSize);
    juce::MidiBuffer midi;

    for (std::size_t start = 0; start < input.size(); start += blockSize)
    {
        const auto n = static_cast<int> (std::min<std::size_t> (blockSize, input.size() - start));
        buffer.setSize (channels, n, false, false, true);
        for (int c = 0; c < channels; ++c)
            buffer.copyFrom (c, 0, input.data() + start, n);
        plugin.processBlock (buffer, midi);
        std::copy (buffer.getReadPointer (0), buffer.getReadPointer (0) + n, output.begin() + static_cast<std::ptrdiff_t> (start));
    }
    return output;
}

bool prepareStereo (juce::AudioPluginInstance& plugin)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (juce::AudioChannelSet::stereo());
    layout.outputBuses.add (juce::AudioChannelSet::stereo());
    const auto ok = plugin.setBusesLayout (layout);
    plugin.setRateAndBufferSizeDetails (rate, blockSize);
    plugin.prepareToPlay (rate, blockSize);
    return ok;
}

/** The programs a host lists: for a VST3 the component's program list (JUCE's host shows one
    only with a program-change parameter, which a single program does not have), for an LV2 the
    presets JUCE's host reads as programs. */
juce::StringArray programNames (juce::AudioPluginInstance& plugin, const juce::String& formatName)
{
    juce::StringArray names;
    if (formatName != "VST3")
    {
        for (int i = 0; i < plugin.getNumPrograms(); ++i)
            names.add (plugin.getProgramName (i));
        return names;
    }

    struct Visitor final : juce::ExtensionsVisitor
    {
        juce::StringArray& names;
        explicit Visitor (juce::StringArray& n) : names (n) {}

        void visitVST3Client (const VST3Client& client) override
        {
            namespace Vst = Steinberg::Vst;
            auto* component = client.getIComponentPtr();
            void* found = nullptr;
            if (component == nullptr || component->queryInterface (Vst::IUnitInfo::iid, &found) != Steinberg::kResultOk || found == nullptr)
                return;

            auto* units = static_cast<Vst::IUnitInfo*> (found);
            for (Steinberg::int32 list = 0; list < units->getProgramListCount(); ++list)
            {
                Vst::ProgramListInfo info {};
                if (units->getProgramListInfo (list, info) != Steinberg::kResultOk)
                    continue;
                for (Steinberg::int32 k = 0; k < info.programCount; ++k)
                {
                    Vst::String128 name {};
                    if (units->getProgramName (info.id, k, name) == Steinberg::kResultOk)
                        names.add (juce::String (juce::CharPointer_UTF16 (reinterpret_cast<const juce::CharPointer_UTF16::CharType*> (name))));
                    else
                        names.add ("(no name)");
                }
            }
            units->release();
        }
    };

    Visitor visitor (names);
    plugin.getExtensions (visitor);
    return names;
}

void setPlain (juce::AudioProcessorParameter& p, float normalised)
{
    p.beginChangeGesture();
    p.setValueNotifyingHost (normalised);
    p.endChangeGesture();
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 3)
    {
        std::cerr << "usage: vorlan-hostcheck VST3|LV2 PATH" << std::endl;
        return 2;
    }

    const juce::ScopedJuceInitialiser_GUI juceEnvironment;
    const juce::String formatName (argv[1]);
    const juce::String path = juce::File (juce::String (argv[2])).getFullPathName();

    vorlan::host::PluginLoader loader;
    auto plugin = loader.load (formatName, path, rate, blockSize);
    check (plugin != nullptr, formatName + " plug-in loads from " + path);
    if (plugin == nullptr)
        return 1;

    check (plugin->getName() == "VORLAN", "name is VORLAN (" + plugin->getName() + ")");

    // One program, named: hosts list it in their program menus (VST3 as a program list, LV2 as
    // a preset).
    const auto programs = programNames (*plugin, formatName);
    check (programs == juce::StringArray { "Default" }, "one program, named Default (" + juce::String (programs.size()) + ": \""
                                                          + programs.joinIntoString ("\", \"") + "\")");

    // Parameters: the four, with their names and ranges (the VST3 wrapper adds a bypass). Written
    // out here on purpose, not taken from source/Parameters.h: this table is what a host must see,
    // and so the test of that declaration.
    struct Expected { const char* name; const char* textAtMin; const char* textAtMax; float defaultValue; };
    const Expected expected[] = { { "Shift Amount", "-12.00", "12.00", 0.5f },
                                  { "Organic Drift", nullptr, nullptr, 0.0f },
                                  { "Hold Formants", nullptr, nullptr, 0.0f },
                                  { "Glide", nullptr, nullptr, 0.0f } };
    for (const auto& e : expected)
    {
        auto* p = findParameter (*plugin, e.name);
        check (p != nullptr, juce::String ("parameter \"") + e.name + "\" is listed");
        if (p == nullptr)
            continue;
        check (std::abs (p->getDefaultValue() - e.defaultValue) < 1e-4f,
               juce::String ("\"") + e.name + "\" defaults to " + juce::String (e.defaultValue) + " (" + juce::String (p->getDefaultValue()) + ")");
        if (e.textAtMin != nullptr)
        {
            const auto lo = p->getText (0.0f, 100), hi = p->getText (1.0f, 100);
            check (lo.getFloatValue() == -12.0f && hi.getFloatValue() == 12.0f,
                   juce::String ("\"") + e.name + "\" spans " + lo + " to " + hi);
        }
        else
        {
            check (p->isBoolean() || p->getNumSteps() == 2, juce::String ("\"") + e.name + "\" is a toggle");
        }
    }
    for (auto* p : plugin->getParameters())
        std::cout << "      parameter: " << p->getName (100) << " = " << p->getCurrentValueAsText() << std::endl;

    check (prepareStereo (*plugin), "stereo in / stereo out accepted");

    auto* shift = findParameter (*plugin, "Shift Amount");
    if (shift == nullptr)
        return 1;

    // Latency: reported against where a click comes out (SHIFT 0: the engine is still in the
    // path). An LV2 host only hears about latency after the first block.
    setPlain (*shift, 0.5f);
    const auto clickAt = 20000;
    vorlan::measure::Signal click (static_cast<std::size_t> (clickAt + 20000), 0.0f);
    click[static_cast<std::size_t> (clickAt)] = 0.5f;
    const auto clicked = render (*plugin, click);
    const auto latency = plugin->getLatencySamples();
    const auto measured = vorlan::measure::envelopePeak (clicked) - clickAt;
    check (latency == 5760, "reported latency at 48 kHz is 5760 samples (" + juce::String (latency) + ")");
    check (std::abs (measured - latency) <= 1, "click comes out after " + juce::String (measured) + " samples");

    // The host's bypass (VST3's bypass parameter, LV2's "enabled" port): the dry input, delayed
    // by the reported latency, so a click comes out where processed audio would put it. At
    // SHIFT +12 a processed click would not come out as the same single sample.
    if (auto* bypass = plugin->getBypassParameter())
    {
        setPlain (*shift, 1.0f);
        bypass->setValueNotifyingHost (1.0f);
        render (*plugin, vorlan::measure::Signal (static_cast<std::size_t> (latency) + blockSize, 0.0f)); // the change lands, the delay empties
        const auto dry = render (*plugin, click);
        auto elsewhere = 0.0f;
        for (std::size_t i = 0; i < dry.size(); ++i)
            if (i != static_cast<std::size_t> (clickAt + latency))
                elsewhere = std::max (elsewhere, std::abs (dry[i]));
        check (dry[static_cast<std::size_t> (clickAt + latency)] == 0.5f && elsewhere == 0.0f,
               "bypassed, the click comes out unchanged after the reported latency");
        bypass->setValueNotifyingHost (0.0f);
    }
    else
    {
        check (false, "the host offers a bypass");
    }

    // SHIFT +12: a harmonic tone comes out an octave up.
    setPlain (*shift, 1.0f);
    const auto tone = vorlan::measure::harmonicTone (220.0, 10, rate, 48000 * 3, [] (double f) { return 0.2 * 220.0 / f; });
    const auto shifted = render (*plugin, tone);
    const auto fundamental = vorlan::measure::peakFrequency (shifted, 48000, 65536, rate, 330.0, 550.0);
    check (std::abs (vorlan::measure::cents (fundamental, 440.0)) < 1.0,
           "SHIFT +12 turns 220 Hz into " + juce::String (fundamental, 3) + " Hz");

    // State: save from this instance, restore into a fresh one.
    // (An LV2 plug-in hears of parameter changes in its next block, so one runs before saving.)
    setPlain (*shift, (12.0f - 7.35f) / 24.0f);
    if (auto* glide = findParameter (*plugin, "Glide"))
        setPlain (*glide, 1.0f);
    render (*plugin, vorlan::measure::Signal (blockSize, 0.0f));
    juce::MemoryBlock state;
    plugin->getStateInformation (state);
    check (state.getSize() > 9, "state saved (" + juce::String (static_cast<int> (state.getSize())) + " bytes)");

    auto other = loader.load (formatName, path, rate, blockSize);
    if (other != nullptr)
    {
        other->setStateInformation (state.getData(), static_cast<int> (state.getSize()));
        // An LV2 plug-in reports restored values to its host while it runs: give it a block.
        prepareStereo (*other);
        render (*other, vorlan::measure::Signal (blockSize, 0.0f));
        auto* otherShift = findParameter (*other, "Shift Amount");
        auto* otherGlide = findParameter (*other, "Glide");
        check (otherShift != nullptr && otherShift->getCurrentValueAsText().getFloatValue() == -7.35f,
               "restored SHIFT reads " + (otherShift != nullptr ? otherShift->getCurrentValueAsText() : juce::String ("nothing")));
        check (otherGlide != nullptr && otherGlide->getValue() > 0.5f, "restored GLIDE is on");
    }
    else
    {
        check (false, "a second instance loads");
    }

    plugin->releaseResources();
    plugin.reset();
    other.reset();

    std::cout << (failures == 0 ? "all checks passed" : juce::String (failures) + " checks failed") << std::endl;
    return failures == 0 ? 0 : 1;
}
