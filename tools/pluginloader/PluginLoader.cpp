/*
 * Makes a plug-in instance from a bundle through JUCE's format manager, which the constructor
 * fills with the default formats.
 */
#include "pluginloader/PluginLoader.h"

#include <iostream>

namespace vorlan::host
{
PluginLoader::PluginLoader()
{
    formats.addDefaultFormats();
}

PluginLoader::~PluginLoader() = default;

std::unique_ptr<juce::AudioPluginInstance> PluginLoader::load (const juce::String& formatName, const juce::String& path,
                                                               double sampleRate, int blockSize)
{
    // Only the first format with a matching name is tried; if it finds nothing in the bundle, null
    // is returned without consulting other formats.
    for (auto* format : formats.getFormats())
    {
        if (format->getName() != formatName)
            continue;

        juce::OwnedArray<juce::PluginDescription> found;
        format->findAllTypesForFile (found, path);
        if (found.isEmpty())
            return nullptr;

        juce::String error;
        // Only the first description found is instantiated.
        auto instance = formats.createPluginInstance (*found[0], sampleRate, blockSize, error);
        if (instance == nullptr)
            std::cout << "load error: " << error << std::endl;
        return instance;
    }
    return nullptr;
}
} // namespace vorlan::host
