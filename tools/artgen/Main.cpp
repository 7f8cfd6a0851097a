// vorlan-artgen: paints the editor's art and writes it as the PNG resources the plug-in embeds.
//
//     vorlan-artgen [--sheet FILE] ASSETS_DIR
//
// Reads the brand typeface from ASSETS_DIR/BlackOpsOne-Regular.ttf (for the logo) and writes the
// eight images into ASSETS_DIR. With --sheet, also writes a contact sheet PNG for review. Every
// pixel comes from fixed seeds, so the same program always writes the same bytes.

#include "Painters.h"

#include <juce_graphics/juce_graphics.h>

#include <iostream>

namespace
{
// Looked up inside the assets directory, not the working directory.
constexpr auto fontFileName = "BlackOpsOne-Regular.ttf";

void printUsage()
{
    std::cerr << "usage: vorlan-artgen [--sheet FILE] ASSETS_DIR\n"
                 "Paints the editor's images into ASSETS_DIR (which must hold "
              << fontFileName << ");\n--sheet FILE also writes a contact sheet for review.\n";
}

// Encodes to memory first, so a failed encode returns false before the file is touched; on success
// prints a one-line summary of size, channel layout and byte count.
bool writePng (const juce::Image& image, const juce::File& file)
{
    juce::MemoryOutputStream bytes;
    if (! juce::PNGImageFormat().writeImageToStream (image, bytes))
        return false;

    if (! file.replaceWithData (bytes.getData(), bytes.getDataSize()))
        return false;

    std::cout << file.getFileName() << ": " << image.getWidth() << " x " << image.getHeight()
              << (image.hasAlphaChannel() ? " RGBA, " : " RGB, ") << bytes.getDataSize() << " bytes\n";
    return true;
}

// Arguments are read in order: --sheet takes the next argument, and the first argument not
// starting with a dash becomes the assets path. A second positional argument, an unknown flag or
// --sheet with nothing after it prints usage and returns 2; help returns 0 unless an earlier
// argument has already failed.
int run (const juce::StringArray& args)
{
    juce::String assetsPath, sheetPath;
    for (int i = 0; i < args.size(); ++i)
    {
        if (args[i] == "--help" || args[i] == "-h")
        {
            printUsage();
            return 0;
        }
        if (args[i] == "--sheet" && i + 1 < args.size())
            sheetPath = args[++i];
        else if (! args[i].startsWith ("-") && assetsPath.isEmpty())
            assetsPath = args[i];
        else
        {
            printUsage();
            return 2;
        }
    }

    if (assetsPath.isEmpty())
    {
        printUsage();
        return 2;
    }

    const auto cwd = juce::File::getCurrentWorkingDirectory();
    const auto assets = cwd.getChildFile (assetsPath);
    juce::MemoryBlock fontData;
    // Exit code 1 marks a runtime failure, as distinct from 2 for bad usage.
    if (! assets.getChildFile (fontFileName).loadFileAsData (fontData))
    {
        std::cerr << "vorlan-artgen: cannot read " << assets.getChildFile (fontFileName).getFullPathName() << " (run scripts/fetch-font.sh)\n";
        return 1;
    }

    // A null result means the bytes are not a usable font; the logo cannot be painted without it.
    const auto typeface = juce::Typeface::createSystemTypefaceFor (fontData.getData(), fontData.getSize());
    if (typeface == nullptr)
    {
        std::cerr << "vorlan-artgen: " << fontFileName << " is not a usable typeface\n";
        return 1;
    }

    using namespace vorlan::artgen;
    // Each painter is independent; the assets order below fixes only the file names.
    ArtSet art;
    art.ringBg = paintRing (false);
    art.ringActive = paintRing (true);
    art.ringPtr = paintPointerStrip();
    art.background = paintBackground (typeface);
    art.drop = paintDrop();
    art.lens = paintLens();
    art.btnOff = paintPlate (false);
    art.btnOn = paintPlate (true);

    // Pointers into art, which outlives the loop that writes them.
    const std::pair<const char*, const juce::Image*> outputs[] = {
        { "ring_bg.png", &art.ringBg },       { "ring_active.png", &art.ringActive }, { "ring_ptr.png", &art.ringPtr },
        { "background.png", &art.background }, { "drop.png", &art.drop },             { "lens.png", &art.lens },
        { "btn_off.png", &art.btnOff },        { "btn_on.png", &art.btnOn }
    };

    // Stops at the first failed write, leaving files already written in place.
    for (const auto& [name, image] : outputs)
    {
        if (! writePng (*image, assets.getChildFile (name)))
        {
            std::cerr << "vorlan-artgen: cannot write " << assets.getChildFile (name).getFullPathName() << "\n";
            return 1;
        }
    }

    // The sheet is written only once every asset has succeeded, and its path is resolved against
    // the working directory, not the assets directory.
    if (sheetPath.isNotEmpty() && ! writePng (paintContactSheet (art, typeface), cwd.getChildFile (sheetPath)))
    {
        std::cerr << "vorlan-artgen: cannot write " << sheetPath << "\n";
        return 1;
    }

    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    // Kept alive for the whole run so JUCE's GUI subsystems, which the font and image code rely
    // on, stay initialised.
    const juce::ScopedJuceInitialiser_GUI juce;
    juce::StringArray args;
    // Starts at 1 to skip the program name.
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));
    return run (args);
}
