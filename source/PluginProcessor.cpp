#include "PluginProcessor.h"

#include "PluginEditor.h"
#include "StateText.h"

#include <cmath>

namespace
{
const juce::Identifier parametersType { "Parameters" };

constexpr float twoPi = 6.2831855f;
constexpr float driftRateA = 2.8274333f; // 2π × 0.45 Hz
constexpr float driftRateB = 1.3194689f; // 2π × 0.21 Hz
constexpr float driftDepthA = 0.15f;
constexpr float driftDepthB = 0.07f;
constexpr double glideTimeSeconds = 0.18;
constexpr double rampSeconds = 0.03;
constexpr float outputCeiling = 0.99f;

/** exp(-1 / (seconds * sampleRate)); 0 (no smoothing) at a rate of 0. */
float onePole (double seconds, double sampleRate)
{
    return sampleRate > 0.0 ? static_cast<float> (std::exp (-1.0 / (seconds * sampleRate))) : 0.0f;
}

/** Limits to ±0.99; anything non-finite becomes silence, so the output is always finite. */
inline float clipSample (float x) noexcept
{
    if (! (std::abs (x) <= outputCeiling))
        return std::isnan (x) ? 0.0f : (x > 0.0f ? outputCeiling : (x < 0.0f ? -outputCeiling : 0.0f));
    return x;
}

/** The blob's text (what JUCE's wrapper would hand its XML parser) passes stateTextIsSafe. */
bool blobTextIsSafe (const void* data, int sizeInBytes) noexcept
{
    if (data == nullptr || sizeInBytes <= 8)
        return false;

    const auto* bytes = static_cast<const std::uint8_t*> (data);
    const auto stored = static_cast<std::uint32_t> (bytes[4])
                        | (static_cast<std::uint32_t> (bytes[5]) << 8)
                        | (static_cast<std::uint32_t> (bytes[6]) << 16)
                        | (static_cast<std::uint32_t> (bytes[7]) << 24);
    const auto storedLength = static_cast<std::int32_t> (stored);

    if (storedLength <= 0)
        return false;

    const auto textBytes = std::min (static_cast<std::size_t> (storedLength), static_cast<std::size_t> (sizeInBytes - 8));
    return vorlan::stateTextIsSafe (static_cast<const char*> (data) + 8, textBytes);
}
} // namespace

juce::AudioProcessorValueTreeState::ParameterLayout VORLANAudioProcessor::createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "SHIFT", 0 },
                                                             "Shift Amount",
                                                             juce::NormalisableRange<float> (-12.0f, 12.0f, 0.05f, 1.0f, false),
                                                             0.0f));
    layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { "DRIFT", 0 }, "Organic Drift", false));
    layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { "FORMANT", 0 }, "Hold Formants", false));
    layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { "GLIDE", 0 }, "Glide", false));
    return layout;
}

VORLANAudioProcessor::VORLANAudioProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      apvts (*this, nullptr, parametersType, createParameterLayout())
{
    shiftParam = apvts.getRawParameterValue ("SHIFT");
    driftParam = apvts.getRawParameterValue ("DRIFT");
    formantParam = apvts.getRawParameterValue ("FORMANT");
    glideParam = apvts.getRawParameterValue ("GLIDE");
    jassert (shiftParam != nullptr && driftParam != nullptr && formantParam != nullptr && glideParam != nullptr);
}

bool VORLANAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto out = layouts.getMainOutputChannelSet();
    if (out != juce::AudioChannelSet::mono() && out != juce::AudioChannelSet::stereo())
        return false;
    return layouts.getMainInputChannelSet() == out;
}

float VORLANAudioProcessor::trimFor (float shift) noexcept
{
    return shift >= 0.0f ? 1.0f : 1.0f + (std::abs (shift) / -12.0f) * 0.25f;
}

float VORLANAudioProcessor::depthFor (float shift) noexcept
{
    return shift / -12.0f * 0.8f;
}

void VORLANAudioProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    const auto numInputs = getTotalNumInputChannels();

    // A rate that is not a positive finite number leaves the engine unconfigured (silent, no
    // latency); every coefficient below then takes the rate as 0 rather than NaN.
    rate = sampleRate > 0.0 && std::isfinite (sampleRate) ? sampleRate : 0.0;

    stretch.presetDefault (numInputs, static_cast<float> (rate));
    inputCopy.setSize (numInputs, std::max (samplesPerBlock, 0), false, false, true);

    fastAttackCoeff = onePole (0.002, rate);
    fastReleaseCoeff = onePole (0.05, rate);
    slowAttackCoeff = onePole (0.015, rate);
    slowReleaseCoeff = onePole (0.1, rate);

    const auto b = static_cast<double> (std::max (samplesPerBlock, 1));
    glideCoeff = static_cast<float> (std::exp (-(b / std::max (rate, 1.0)) / glideTimeSeconds));

    levelTrim.reset (rate, rampSeconds);
    transientDepth.reset (rate, rampSeconds);

    const auto latency = stretch.inputLatency() + stretch.outputLatency();
    dryDelay.setSize (numInputs, latency, false, false, true);
    bypassScratch.setSize (numInputs, std::max (samplesPerBlock, 1), false, false, true);

    resetStream();
    setLatencySamples (latency);
}

void VORLANAudioProcessor::reset()
{
    stretch.reset();
    resetStream();
}

void VORLANAudioProcessor::resetStream() noexcept
{
    driftPhase[0] = driftPhase[1] = 0.0f;
    fastEnv[0] = fastEnv[1] = 0.0f;
    slowEnv[0] = slowEnv[1] = 0.0f;

    auto shift = shiftParam->load (std::memory_order_relaxed);
    if (! std::isfinite (shift))
        shift = 0.0f;
    glidedShift = shift;

    levelTrim.setCurrentAndTargetValue (trimFor (shift));
    transientDepth.setCurrentAndTargetValue (depthFor (shift));

    dryDelay.clear();
    dryWrite = 0;
}

VORLANAudioProcessor::BlockSettings VORLANAudioProcessor::readParameters() const noexcept
{
    BlockSettings settings {};
    settings.shift = shiftParam->load (std::memory_order_relaxed);
    settings.drift = driftParam->load (std::memory_order_relaxed) > 0.5f;
    settings.formant = formantParam->load (std::memory_order_relaxed) > 0.5f;
    settings.glide = glideParam->load (std::memory_order_relaxed) > 0.5f;

    if (! std::isfinite (settings.shift))
        settings.shift = 0.0f;
    return settings;
}

void VORLANAudioProcessor::modulateShift (const BlockSettings& settings, int n) noexcept
{
    auto drift = 0.0f;
    if (settings.drift)
    {
        const auto dt = rate > 0.0 ? static_cast<float> (static_cast<double> (n) / rate) : 0.0f;
        driftPhase[0] += dt * driftRateA;
        driftPhase[1] += dt * driftRateB;
        for (auto& phase : driftPhase)
            if (phase > twoPi)
                phase -= twoPi;
        drift = driftDepthA * std::sin (driftPhase[0]) + driftDepthB * std::sin (driftPhase[1]);
    }

    if (settings.glide)
        glidedShift = glidedShift + (1.0f - glideCoeff) * (settings.shift - glidedShift);
    else
        glidedShift = settings.shift;

    lastTranspose = glidedShift + drift;
    stretch.setTransposeSemitones (lastTranspose);
    stretch.setFormantFactor (1.0f, settings.formant);
}

int VORLANAudioProcessor::clearOutputsWithoutInput (juce::AudioBuffer<float>& buffer) const noexcept
{
    const auto n = buffer.getNumSamples();
    const auto numOutputs = std::min (getTotalNumOutputChannels(), buffer.getNumChannels());
    for (auto ch = getTotalNumInputChannels(); ch < numOutputs; ++ch)
        buffer.clear (ch, 0, n);
    return n;
}

void VORLANAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    const auto n = clearOutputsWithoutInput (buffer);
    if (n == 0)
        return;

    const auto settings = readParameters();
    modulateShift (settings, n);

    // The engine reads a copy of the input and overwrites the host's buffer (it takes
    // non-finite input samples as silence, so they cannot poison its history).
    inputCopy.makeCopyOf (buffer, true);
    delayDry (inputCopy, n, nullptr);

    const auto engineChannels = stretch.channels();
    if (engineChannels > 0 && buffer.getNumChannels() >= engineChannels && inputCopy.getNumChannels() >= engineChannels)
        stretch.process (inputCopy.getArrayOfReadPointers(), n, buffer.getArrayOfWritePointers(), n);
    else
        buffer.clear();

    shapeOutput (buffer, n, settings.shift);
}

void VORLANAudioProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    const auto n = clearOutputsWithoutInput (buffer);
    if (n == 0)
        return;

    modulateShift (readParameters(), n);
    inputCopy.makeCopyOf (buffer, true);

    // The engine runs on, its output discarded, in pieces no longer than the prepared block.
    const auto engineChannels = stretch.channels();
    const auto piece = bypassScratch.getNumSamples();
    if (engineChannels > 0 && inputCopy.getNumChannels() >= engineChannels && bypassScratch.getNumChannels() >= engineChannels && piece > 0)
    {
        const float* in[2] {};
        for (auto start = 0; start < n; start += piece)
        {
            const auto m = std::min (piece, n - start);
            for (auto ch = 0; ch < std::min (engineChannels, 2); ++ch)
                in[ch] = inputCopy.getReadPointer (ch, start);
            stretch.process (in, m, bypassScratch.getArrayOfWritePointers(), m);
        }
    }

    delayDry (inputCopy, n, &buffer);
    updateMeter (buffer, n);
}

void VORLANAudioProcessor::delayDry (const juce::AudioBuffer<float>& input, int n, juce::AudioBuffer<float>* output) noexcept
{
    const auto length = dryDelay.getNumSamples();
    const auto channels = std::min (dryDelay.getNumChannels(), input.getNumChannels());
    if (length == 0) // no latency: the dry input is the input itself, already in the buffer
        return;
    if (channels == 0)
    {
        if (output != nullptr)
            output->clear();
        return;
    }

    auto write = dryWrite;
    for (auto ch = 0; ch < channels; ++ch)
    {
        auto* ring = dryDelay.getWritePointer (ch);
        const auto* in = input.getReadPointer (ch);
        float* out = output != nullptr && ch < output->getNumChannels() ? output->getWritePointer (ch) : nullptr;

        write = dryWrite;
        for (auto i = 0; i < n; ++i)
        {
            const auto x = in[i];
            if (out != nullptr)
                out[i] = ring[write];
            ring[write] = std::isfinite (x) ? x : 0.0f;
            if (++write == length)
                write = 0;
        }
    }
    dryWrite = write;

    if (output != nullptr)
        for (auto ch = channels; ch < output->getNumChannels(); ++ch)
            output->clear (ch, 0, n);
}

void VORLANAudioProcessor::shapeOutput (juce::AudioBuffer<float>& buffer, int n, float shift) noexcept
{
    transientDepth.setTargetValue (depthFor (shift));
    levelTrim.setTargetValue (trimFor (shift));

    const auto k = std::min (getTotalNumInputChannels(), buffer.getNumChannels());
    float* channel[2] = { k >= 1 ? buffer.getWritePointer (0) : nullptr,
                          k >= 2 ? buffer.getWritePointer (1) : nullptr };
    const auto shaped = std::min (k, 2);

    for (auto i = 0; i < n; ++i)
    {
        const auto depth = transientDepth.getNextValue();
        const auto trim = levelTrim.getNextValue();

        for (auto j = 0; j < shaped; ++j)
        {
            const auto x = channel[j][i];
            const auto a = std::abs (x);

            const auto fastCoeff = a > fastEnv[j] ? fastAttackCoeff : fastReleaseCoeff;
            fastEnv[j] = fastEnv[j] * fastCoeff + a * (1.0f - fastCoeff);

            const auto slowCoeff = a > slowEnv[j] ? slowAttackCoeff : slowReleaseCoeff;
            slowEnv[j] = slowEnv[j] * slowCoeff + a * (1.0f - slowCoeff);

            const auto g = juce::jlimit (0.1f, 3.0f, 1.0f + std::max (0.0f, fastEnv[j] - slowEnv[j]) * depth * 4.0f);
            channel[j][i] = clipSample (x * g * trim);
        }
    }

    for (auto ch = 0; ch < k; ++ch)
    {
        auto* data = buffer.getWritePointer (ch);
        for (auto i = 0; i < n; ++i)
            data[i] = clipSample (data[i]);
    }

    updateMeter (buffer, n);
}

void VORLANAudioProcessor::updateMeter (const juce::AudioBuffer<float>& buffer, int n) noexcept
{
    const auto peak = juce::jlimit (0.0f, 1.0f, buffer.getMagnitude (0, n));
    const auto fall = std::exp (static_cast<float> (n) / static_cast<float> (std::max (rate, 1.0)) / -0.3f);
    const auto previous = outputLevel.load (std::memory_order_relaxed);
    outputLevel.store (previous < peak ? peak : previous * fall, std::memory_order_relaxed);
}

juce::AudioProcessorEditor* VORLANAudioProcessor::createEditor()
{
    return new VORLANAudioProcessorEditor (*this);
}

void VORLANAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    destData.reset();
    const auto state = apvts.copyState();
    if (const auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

void VORLANAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (! blobTextIsSafe (data, sizeInBytes))
        return;

    const auto xml = getXmlFromBinary (data, sizeInBytes);
    // The constant type, not apvts.state's: another thread may be replacing the tree meanwhile.
    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase (parametersType.toString()))
        return;

    // The tree installed holds one PARAM per parameter and nothing else, so what is saved next
    // reloads as it is (duplicate ids or attributes, and foreign children, are not carried
    // along). Each parameter takes its value from the last child with its id, as the tree's own
    // loading does, read as a number here; a value that is not a finite number counts as
    // missing, so the parameter takes its default instead of becoming NaN.
    static const juce::Identifier idKey { "id" }, valueKey { "value" }, paramType { "PARAM" };
    const auto loaded = juce::ValueTree::fromXml (*xml);
    juce::ValueTree clean (parametersType);

    for (auto* parameter : getParameters())
    {
        const auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (parameter);
        if (withId == nullptr)
            continue;

        juce::ValueTree source;
        for (const auto& child : loaded)
            if (child[idKey].toString() == withId->paramID)
                source = child;

        juce::ValueTree entry (paramType);
        entry.setProperty (idKey, withId->paramID, nullptr);
        if (source.hasProperty (valueKey))
        {
            const auto text = source[valueKey].toString();
            if (const auto number = vorlan::stateNumber (text.toRawUTF8(), text.getNumBytesAsUTF8()))
                entry.setProperty (valueKey, *number, nullptr);
        }
        clean.appendChild (entry, nullptr);
    }

    apvts.replaceState (clean);
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new VORLANAudioProcessor();
}
