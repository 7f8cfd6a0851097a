#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

#include "OutputShaping.h"
#include "ShiftModulation.h"
#include "engine/PitchEngine.h"

/** The plug-in object the host talks to: four parameters, the pitch engine, the shift
    modulation (glide and drift) around it and the output stage after it.

    Threads: the constructor, host queries and createEditor run on the message thread;
    prepareToPlay and processBlock on the audio thread (never at the same time);
    get/setStateInformation on whatever thread the host uses. Only `apvts` (the framework's
    atomics and tree lock) and `outputLevel` cross threads. */
class VORLANAudioProcessor final : public juce::AudioProcessor
{
public:
    VORLANAudioProcessor();
    ~VORLANAudioProcessor() override = default;

    const juce::String getName() const override { return "VORLAN"; }

    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override {}

    /** The host's reset (a transport jump, before an offline render): every piece of audio
        history is cleared as a new prepareToPlay with the same settings would, without
        allocating, so the same input renders the same output again; the glide starts at the
        current SHIFT. Hosts may call it from any thread, even while a block is being processed,
        so it only asks: the audio thread clears the history at the start of its next block
        with samples (processed or bypassed). Lock-free. */
    void reset() override;

    using AudioProcessor::processBlock;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;

    /** The host's bypass: the dry input, delayed by the reported latency so the track does not
        jump in time when bypass is switched. The engine keeps hearing the input, so switching
        back continues without replaying audio from before the bypass. */
    using AudioProcessor::processBlockBypassed;
    void processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }

    bool hasEditor() const override { return true; }
    juce::AudioProcessorEditor* createEditor() override;

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return "Default"; }
    void changeProgramName (int, const juce::String&) override {}

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    /** The four parameters: "SHIFT", "DRIFT", "FORMANT", "GLIDE". */
    juce::AudioProcessorValueTreeState apvts;

    /** Peak-hold level of the processed output, 0 to 1. Written by the audio thread once per
        block, read by the editor's timer; relaxed loads and stores (a stale value for one timer
        tick is harmless). */
    std::atomic<float> outputLevel { 0.0f };

    /** Where the engine's frames fall within their interval (PitchEngine::frameOffset), from the
        next prepareToPlay or reset on; below 0, the instance's own place. Left alone, each
        instance takes its own offset, so instances a host starts together do not all run a
        frame in the same block. The offline renderer fixes it, so a file renders the same
        whatever else runs beside it. Call it only while no block is being processed. */
    void setFrameOffset (int samples) noexcept { stretch.setFrameOffset (samples); }

    /** The transposition the engine was last given, for tests (written by the audio thread; read
        only on that thread or while no block runs). */
    float currentTransposeSemitones() const noexcept { return lastTranspose; }

    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

private:
    /** The parameters as read once at the start of a block. */
    struct BlockSettings
    {
        float shift;
        bool drift, formant, glide;
    };

    int clearOutputsWithoutInput (juce::AudioBuffer<float>& buffer) const noexcept;
    void resetIfAsked() noexcept;
    void shiftPitch (juce::AudioBuffer<float>& buffer, int numSamples) noexcept;
    int copyInput (const juce::AudioBuffer<float>& buffer, int start, int numSamples) noexcept;
    BlockSettings readParameters() const noexcept;
    void modulateShift (const BlockSettings& settings, int numSamples) noexcept;
    void delayDry (int channels, int numSamples, juce::AudioBuffer<float>* output, int outputStart) noexcept;
    void updateMeter (const juce::AudioBuffer<float>& buffer, int numSamples) noexcept;
    void resetStream() noexcept;

    vorlan::PitchEngine stretch;
    // The input of a piece of the block (host blocks longer than it is long are processed in
    // pieces), sized in prepareToPlay.
    juce::AudioBuffer<float> inputCopy;

    vorlan::ShiftModulation shiftModulation;
    vorlan::OutputShaping outputShaping;

    // The dry input over the last `latency` samples, one ring per channel, written in every block
    // (processed or bypassed) so a bypass starts seamlessly; and where the engine writes while
    // bypassed (as long as inputCopy). Both sized in prepareToPlay.
    juce::AudioBuffer<float> dryDelay;
    int dryWrite = 0;
    juce::AudioBuffer<float> bypassScratch;

    // The sample rate of the last prepareToPlay, 0 when the engine cannot use it (not a positive
    // finite number, or above its highest).
    double rate = 0.0;

    // Raw parameter values, looked up once here and read once per block.
    std::atomic<float>* shiftParam = nullptr;
    std::atomic<float>* driftParam = nullptr;
    std::atomic<float>* formantParam = nullptr;
    std::atomic<float>* glideParam = nullptr;

    float lastTranspose = 0.0f;

    // Set by reset() on any thread, carried out by the audio thread.
    std::atomic<bool> resetPending { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VORLANAudioProcessor)
};
