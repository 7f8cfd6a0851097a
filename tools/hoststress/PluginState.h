#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <optional>

namespace vorlan::hoststress
{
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
std::optional<Setting> pluginSettingIn (const juce::MemoryBlock& hostState);

/** The host's state blob of the plug-in, as a host saves it. */
juce::MemoryBlock saveState (juce::AudioPluginInstance& plugin);
} // namespace vorlan::hoststress
