#include "PluginState.h"

#include <algorithm>
#include <iterator>

namespace vorlan::hoststress
{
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
} // namespace vorlan::hoststress
