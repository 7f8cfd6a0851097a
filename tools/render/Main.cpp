/*
 * Entry point of the command-line renderer: it decodes argv into strings, parses them, prints any
 * warnings, then either prints usage or hands the options to the demo, batch or single-file
 * rendering. Every message, whether from parsing or from the rendering, reaches stderr through
 * printError with the tool's prefix. The process exit code is the parse error's or the one carried
 * by the returned Status.
 */
#include "Batch.h"
#include "CommandLine.h"
#include "Demo.h"
#include "Render.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <iostream>

namespace
{
void printError (const juce::String& message)
{
    std::cerr << "vorlan-render: " << message << std::endl;
}

int run (const juce::StringArray& args)
{
    using namespace vorlan::render;

    const auto parsed = parseCommandLine (args);
    if (parsed.error.has_value())
    {
        printError (parsed.error->message);
        // A parse error ends the run before any file is touched; the dereference below needs
        // options to be set whenever error is empty.
        return exitUsageError;
    }

    const auto& options = *parsed.options;
    for (const auto& warning : options.warnings)
        printError (warning);

    if (options.mode == Mode::help)
    {
        std::cout << usageText();
        return exitOk;
    }

    // Installed only after help has been handled, and before any rendering loop starts polling
    // interruptRequested.
    installInterruptHandler();

    const auto cwd = juce::File::getCurrentWorkingDirectory();
    juce::Array<juce::File> inputs;
    // Relative paths resolve against the working directory at start-up.
    for (const auto& path : options.inputPaths)
        inputs.add (cwd.getChildFile (path));
    const auto output = cwd.getChildFile (options.outputPath);

    Status status;
    switch (options.mode)
    {
        case Mode::demo:
            status = runDemo (options.settings, cwd.getChildFile (options.demoDirectory));
            break;
        case Mode::batch:
            status = renderBatch (options.settings, inputs, options.shifts, output, printError);
            break;
        case Mode::render:
        case Mode::help:
            status = renderFile (options.settings, inputs.getFirst(), output);
            break;
    }

    if (! status.ok())
        printError (status.message);

    return status.exitCode;
}
} // namespace

int main (int argc, char* argv[])
{
    // Fonts, images and the processor's parameter tree need JUCE's message machinery; it runs
    // without a display.
    const juce::ScopedJuceInitialiser_GUI juceInitialiser;

    juce::StringArray args;
    // Starts at 1 to skip the program name; each argument is decoded as UTF-8.
    for (auto i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    return run (args);
}
