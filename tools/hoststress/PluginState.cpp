/*
 * Gets the plug-in's own parameter setting out of a host's state blob. If the blob is XML, the
 * text searched is the content of its IComponent element; otherwise the whole blob is read as
 * text. Each run of base64 characters in that text is decoded until one holds a Parameters tree.
 */
#include "PluginState.h"

#include <algorithm>
#include <iterator>

namespace vorlan::hoststress
{
std::optional<Setting> pluginSettingIn (const juce::MemoryBlock& hostState)
{
    juce::String text;
    // XML without an IComponent child leaves the text empty, so the result is none.
    if (auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), static_cast<int> (hostState.getSize())))
    {
        if (auto* component = xml->getChildByName ("IComponent"))
            text = component->getAllSubText();
    }
    else
    {
        text = hostState.toString();
    }

    // The set includes '.', so "<size>.<characters>" forms one run.
    const juce::String base64Characters ("0123456789.+ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    for (int start = 0; start < text.length();)
    {
        auto end = start;
        while (end < text.length() && base64Characters.containsChar (text[end]))
            ++end;

        juce::MemoryBlock own;
        // Runs of 16 characters or fewer, failed decodes and other trees are passed over for the
        // next run.
        if (end - start > 16 && own.fromBase64Encoding (text.substring (start, end)))
        {
            if (auto tree = juce::AudioProcessor::getXmlFromBinary (own.getData(), static_cast<int> (own.getSize()));
                tree != nullptr && tree->hasTagName ("Parameters"))
            {
                // One value per parameter, in the order of params::kIds: the shift, then the toggles.
                std::array<std::optional<double>, params::kIds.size()> values;
                // If two PARAM elements share an id, the later one's value wins.
                for (auto* param : tree->getChildWithTagNameIterator ("PARAM"))
                    for (std::size_t k = 0; k < values.size(); ++k)
                        if (param->getStringAttribute ("id") == params::kIds[k] && param->hasAttribute ("value"))
                            values[k] = param->getDoubleAttribute ("value");

                // A tree missing any parameter gives none at once; later runs are not tried.
                if (! std::all_of (values.begin(), values.end(), [] (const auto& v) { return v.has_value(); }))
                    return {};
                Setting setting;
                setting.shift = static_cast<float> (*values[0]);
                for (std::size_t i = 0; i < setting.toggles.size(); ++i)
                    setting.toggles[i] = *values[i + 1] > static_cast<double> (params::kToggleOnAbove);
                return setting;
            }
        }
        // Skips the character that ended the run.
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
