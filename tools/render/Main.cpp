#include "PluginProcessor.h"
int main() { juce::ScopedJuceInitialiser_GUI init; VORLANAudioProcessor p; return p.getName() == "VORLAN" ? 0 : 1; }
