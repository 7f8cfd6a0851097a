#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace vorlan::host
{
/** Loads a built plug-in from its bundle the way a host does, through JUCE's VST3 and LV2 hosting.
    Shared by our host programs, vorlan-hostcheck and vorlan-hoststress.
*/
class PluginLoader final
{
public:
    /** Knows the formats JUCE can host here (VST3 and LV2 in our host programs). */
    PluginLoader();
    ~PluginLoader();

    /** The first plug-in that the format named formatName ("VST3" or "LV2") finds in the bundle
        at path, made for the given sample rate and block size. Null when no format has that name
        or the bundle holds no plug-in of it; null too when the plug-in fails to load, after
        printing the host's reason as "load error: ..." on standard output. */
    std::unique_ptr<juce::AudioPluginInstance> load (const juce::String& formatName, const juce::String& path,
                                                     double sampleRate, int blockSize);

private:
    juce::AudioPluginFormatManager formats;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginLoader)
};
} // namespace vorlan::host
