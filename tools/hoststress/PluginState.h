#pragma once

#include "Parameters.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

namespace vorlan::hoststress
{
namespace params = vorlan::parameters;

/** Values for the plug-in's parameters: the shift on its grid, and each toggle. */
struct Setting
{
    float shift = params::kShift.byDefault;
    std::array<bool, params::kToggles.size()> toggles {};

    bool matches (const Setting& other) const
    {
        return std::abs (shift - other.shift) < 0.001f && toggles == other.toggles;
    }

    juce::String describe() const
    {
        auto text = juce::String (params::kShift.id) + " " + juce::String (shift, 2);
        for (std::size_t i = 0; i < toggles.size(); ++i)
            if (toggles[i])
                text << " " << params::kToggles[i].id;
        return text;
    }

    static Setting random (juce::Random& r)
    {
        Setting s;
        const auto steps = params::kShiftMaxSteps;
        s.shift = static_cast<float> (r.nextInt (2 * steps + 1) - steps) * params::kShift.step;
        for (auto& on : s.toggles)
            on = r.nextBool();
        return s;
    }
};

/** The plug-in's parameters as the host lists them, found by their names. */
struct Parameters
{
    juce::AudioProcessorParameter* shift = nullptr;
    std::array<juce::AudioProcessorParameter*, params::kToggles.size()> toggles {};

    static Parameters find (juce::AudioPluginInstance& plugin)
    {
        Parameters found;
        for (auto* p : plugin.getParameters())
        {
            const auto name = p->getName (100);
            if (name == params::kShift.name)
                found.shift = p;
            for (std::size_t i = 0; i < params::kToggles.size(); ++i)
                if (name == params::kToggles[i].name)
                    found.toggles[i] = p;
        }
        return found;
    }

    bool complete() const
    {
        return shift != nullptr && std::all_of (toggles.begin(), toggles.end(), [] (const auto* t) { return t != nullptr; });
    }

    /** As a user or an automation lane would, from any thread. */
    void set (const Setting& s) const
    {
        setOne (*shift, (s.shift - params::kShift.min) / (params::kShift.max - params::kShift.min));
        for (std::size_t i = 0; i < toggles.size(); ++i)
            setOne (*toggles[i], s.toggles[i] ? 1.0f : 0.0f);
    }

    /** The values the host holds. */
    Setting read() const
    {
        Setting s;
        const auto steps = static_cast<float> (params::kShiftStepsPerSemitone);
        s.shift = std::round ((shift->getValue() * (params::kShift.max - params::kShift.min) + params::kShift.min) * steps) / steps;
        for (std::size_t i = 0; i < toggles.size(); ++i)
            s.toggles[i] = params::isOn (toggles[i]->getValue());
        return s;
    }

    /** Every block: a new shift (now and then an end of the range), toggles flipped at random. */
    void automate (juce::Random& r) const
    {
        const auto pick = r.nextInt (10);
        shift->setValueNotifyingHost (pick == 0 ? 0.0f : (pick == 1 ? 1.0f : r.nextFloat()));
        for (auto* toggle : toggles)
        {
            const auto on = params::isOn (toggle->getValue());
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
std::optional<Setting> pluginSettingIn (const juce::MemoryBlock& hostState);

/** The host's state blob of the plug-in, as a host saves it. */
juce::MemoryBlock saveState (juce::AudioPluginInstance& plugin);
} // namespace vorlan::hoststress
