#include "PluginProcessor.h"

#include "Parameters.h"
#include "PluginEditor.h"
#include "StateText.h"

#include <cmath>

namespace
{
namespace params = vorlan::parameters;

const juce::Identifier parametersType { "Parameters" };

// The input copy holds the prepared block length, within these bounds (a host that prepares
// for no samples or absurdly many gets the default); longer blocks go through in pieces.
constexpr int defaultPieceSamples = 512;
constexpr int maxPieceSamples = 16384;

// The meter's held peak falls with a 0.3 s time constant.
constexpr float meterFallSeconds = 0.3f;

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
    const auto& shift = params::kShift;
    layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { shift.id, 0 }, shift.name,
                                                             juce::NormalisableRange<float> (shift.min, shift.max, shift.step, 1.0f, false),
                                                             shift.byDefault));
    for (const auto& toggle : params::kToggles)
        layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { toggle.id, 0 }, toggle.name, toggle.byDefault));
    return layout;
}

VORLANAudioProcessor::VORLANAudioProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      apvts (*this, nullptr, parametersType, createParameterLayout())
{
    shiftParam = apvts.getRawParameterValue (params::kShift.id);
    driftParam = apvts.getRawParameterValue (params::kDrift.id);
    formantParam = apvts.getRawParameterValue (params::kFormant.id);
    glideParam = apvts.getRawParameterValue (params::kGlide.id);
    jassert (shiftParam != nullptr && driftParam != nullptr && formantParam != nullptr && glideParam != nullptr);
}

bool VORLANAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto out = layouts.getMainOutputChannelSet();
    if (out != juce::AudioChannelSet::mono() && out != juce::AudioChannelSet::stereo())
        return false;
    return layouts.getMainInputChannelSet() == out;
}

void VORLANAudioProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    const auto numInputs = getTotalNumInputChannels();

    // A rate that is not a positive finite number, or above the engine's highest, leaves the
    // engine unconfigured (silent, no latency); every coefficient below then takes the rate as
    // 0 rather than NaN. Checked before the rate is ever cast to float.
    rate = sampleRate > 0.0 && sampleRate <= vorlan::PitchEngine::maxSampleRate ? sampleRate : 0.0;

    stretch.presetDefault (numInputs, static_cast<float> (rate));
    const auto piece = samplesPerBlock > 0 ? std::min (samplesPerBlock, maxPieceSamples) : defaultPieceSamples;
    inputCopy.setSize (numInputs, piece, false, false, true);

    outputShaping.prepare (rate);
    shiftModulation.prepare (rate, samplesPerBlock);

    const auto latency = stretch.inputLatency() + stretch.outputLatency();
    dryDelay.setSize (numInputs, latency, false, false, true);
    bypassScratch.setSize (numInputs, piece, false, false, true);

    resetPending.store (false, std::memory_order_relaxed);
    resetStream();
    setLatencySamples (latency);
}

void VORLANAudioProcessor::reset()
{
    resetPending.store (true, std::memory_order_release);
}

void VORLANAudioProcessor::resetIfAsked() noexcept
{
    if (resetPending.exchange (false, std::memory_order_acquire))
    {
        stretch.reset();
        resetStream();
    }
}

void VORLANAudioProcessor::resetStream() noexcept
{
    auto shift = shiftParam->load (std::memory_order_relaxed);
    if (! std::isfinite (shift))
        shift = 0.0f;
    shiftModulation.reset (shift);
    outputShaping.reset (shift);

    dryDelay.clear();
    dryWrite = 0;
}

VORLANAudioProcessor::BlockSettings VORLANAudioProcessor::readParameters() const noexcept
{
    BlockSettings settings {};
    settings.shift = shiftParam->load (std::memory_order_relaxed);
    settings.drift = params::isOn (driftParam->load (std::memory_order_relaxed));
    settings.formant = params::isOn (formantParam->load (std::memory_order_relaxed));
    settings.glide = params::isOn (glideParam->load (std::memory_order_relaxed));

    if (! std::isfinite (settings.shift))
        settings.shift = 0.0f;
    return settings;
}

void VORLANAudioProcessor::modulateShift (const BlockSettings& settings, int n) noexcept
{
    lastTranspose = shiftModulation.next (settings.shift, settings.drift, settings.glide, n);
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

int VORLANAudioProcessor::copyInput (const juce::AudioBuffer<float>& buffer, int start, int m) noexcept
{
    // The channels the host sent, as far as the copy has room (the engine runs on the prepared
    // channels only); a buffer flagged as cleared reads as silence.
    const auto channels = std::min (buffer.getNumChannels(), inputCopy.getNumChannels());
    for (auto ch = 0; ch < channels; ++ch)
    {
        auto* to = inputCopy.getWritePointer (ch);
        if (buffer.hasBeenCleared())
            std::fill (to, to + m, 0.0f);
        else
            std::copy (buffer.getReadPointer (ch, start), buffer.getReadPointer (ch, start) + m, to);
    }
    return channels;
}

void VORLANAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    const auto n = clearOutputsWithoutInput (buffer);
    if (n == 0)
        return;

    resetIfAsked();
    const auto settings = readParameters();
    modulateShift (settings, n);
    shiftPitch (buffer, n);
    outputShaping.process (buffer, n, getTotalNumInputChannels(), settings.shift);
    updateMeter (buffer, n);
}

void VORLANAudioProcessor::shiftPitch (juce::AudioBuffer<float>& buffer, int n) noexcept
{
    // The engine reads a copy of the input and overwrites the host's buffer (it takes
    // non-finite input samples as silence, so they cannot poison its history), a piece at a
    // time: the engine's frames fall on the same samples however the block is cut.
    const auto engineChannels = stretch.channels(); // 1 or 2, as the layouts are
    const auto runs = engineChannels > 0 && engineChannels <= 2 && buffer.getNumChannels() >= engineChannels
                      && inputCopy.getNumChannels() >= engineChannels;
    const auto piece = inputCopy.getNumSamples();
    for (auto start = 0; start < n; start += piece)
    {
        const auto m = std::min (piece, n - start);
        const auto channels = copyInput (buffer, start, m);
        delayDry (channels, m, nullptr, start);

        if (runs)
        {
            float* out[2] {};
            for (auto ch = 0; ch < engineChannels; ++ch)
                out[ch] = buffer.getWritePointer (ch, start);
            stretch.process (inputCopy.getArrayOfReadPointers(), m, out, m);
        }
    }
    if (! runs)
        buffer.clear();
}

void VORLANAudioProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    const auto n = clearOutputsWithoutInput (buffer);
    if (n == 0)
        return;

    resetIfAsked();
    modulateShift (readParameters(), n);

    // The engine runs on, its output discarded, and the host hears the dry input delayed by the
    // latency; a piece at a time, as when processing.
    const auto engineChannels = stretch.channels();
    const auto runs = engineChannels > 0 && buffer.getNumChannels() >= engineChannels && inputCopy.getNumChannels() >= engineChannels
                      && bypassScratch.getNumChannels() >= engineChannels;
    const auto piece = inputCopy.getNumSamples();
    for (auto start = 0; start < n; start += piece)
    {
        const auto m = std::min (piece, n - start);
        const auto channels = copyInput (buffer, start, m);
        if (runs)
            stretch.process (inputCopy.getArrayOfReadPointers(), m, bypassScratch.getArrayOfWritePointers(), m);
        delayDry (channels, m, &buffer, start);
    }

    updateMeter (buffer, n);
}

void VORLANAudioProcessor::delayDry (int channels, int n, juce::AudioBuffer<float>* output, int outputStart) noexcept
{
    // channels: how many of inputCopy's hold this piece's input.
    const auto length = dryDelay.getNumSamples();
    channels = std::min (dryDelay.getNumChannels(), channels);
    if (length == 0) // no latency: the dry input is the input itself, already in the buffer
        return;
    if (channels == 0)
    {
        if (output != nullptr)
            output->clear (outputStart, n);
        return;
    }

    auto write = dryWrite;
    for (auto ch = 0; ch < channels; ++ch)
    {
        auto* ring = dryDelay.getWritePointer (ch);
        const auto* in = inputCopy.getReadPointer (ch);
        float* out = output != nullptr && ch < output->getNumChannels() ? output->getWritePointer (ch, outputStart) : nullptr;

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
            output->clear (ch, outputStart, n);
}

void VORLANAudioProcessor::updateMeter (const juce::AudioBuffer<float>& buffer, int n) noexcept
{
    const auto peak = juce::jlimit (0.0f, 1.0f, buffer.getMagnitude (0, n));
    const auto fall = std::exp (static_cast<float> (n) / static_cast<float> (std::max (rate, 1.0)) / -meterFallSeconds);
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
