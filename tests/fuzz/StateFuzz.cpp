// libFuzzer target: any bytes a host may hand back as the plug-in's state.
//
// Per input: the processor's four parameters are set to a known state, the blob is loaded, and
// the outcome is checked against a decision made here from the blob alone:
//   - refused (too short, wrong magic, stored length not positive, a byte >= 0x80 in the text,
//     text kept from the XML parser (see refusedBeforeParsing), text that is not XML or whose
//     root is not "Parameters" in any case, elements nested more than four levels deep): nothing
//     changed;
//   - accepted: every parameter finite and in range, a missing or non-finite value gave the
//     default, a number gave that number (clamped, on the step), and the blob the processor
//     then writes is well formed and loads into another processor with the same four values.
// Any difference aborts, and libFuzzer keeps the input.
//
// Inputs are at most 4096 bytes (run.sh): deep enough to cross the nesting bound (five levels
// take 15 bytes), far too short for the thousands of levels that overflow the parser's stack;
// ProcessorTests loads those on a small stack.
//
// With VORLAN_FUZZ_WRITE_SEEDS=<folder> in the environment the program writes the seed corpus
// (blobs written by the processor itself) into that folder and exits. The corpus's regress-*
// files are inputs that found faults, kept as they were.

#include "PluginProcessor.h"
#include "StateText.h"

#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <optional>

namespace
{
constexpr std::array<const char*, 4> parameterIds { "SHIFT", "DRIFT", "FORMANT", "GLIDE" };
constexpr std::uint32_t stateMagic = 0x21324356;
constexpr float shiftStep = 0.05f;

using Values = std::array<float, 4>;

/** The JUCE environment (parameters need a message manager) and two processors, reused. */
struct Fixture
{
    juce::ScopedJuceInitialiser_GUI juce;
    VORLANAudioProcessor processor;
    VORLANAudioProcessor reloaded;
};

Fixture& fixture()
{
    static Fixture f;
    return f;
}

[[noreturn]] void fail (const char* what, int parameter = -1, float before = 0.0f, float after = 0.0f)
{
    std::fprintf (stderr, "StateFuzz: %s", what);
    if (parameter >= 0)
        std::fprintf (stderr, " (%s: %.9g -> %.9g)", parameterIds[static_cast<std::size_t> (parameter)],
                      static_cast<double> (before), static_cast<double> (after));
    std::fprintf (stderr, "\n");
    std::abort();
}

Values rawValues (VORLANAudioProcessor& p)
{
    Values v {};
    for (std::size_t i = 0; i < parameterIds.size(); ++i)
        v[i] = p.apvts.getRawParameterValue (parameterIds[i])->load();
    return v;
}

void setValues (VORLANAudioProcessor& p, const Values& v)
{
    for (std::size_t i = 0; i < parameterIds.size(); ++i)
    {
        auto* param = p.apvts.getParameter (parameterIds[i]);
        param->setValueNotifyingHost (param->convertTo0to1 (v[i]));
    }
}

bool sameBits (float a, float b)
{
    return std::memcmp (&a, &b, sizeof (float)) == 0;
}

std::uint32_t littleEndian32 (const std::uint8_t* p)
{
    return static_cast<std::uint32_t> (p[0]) | (static_cast<std::uint32_t> (p[1]) << 8)
           | (static_cast<std::uint32_t> (p[2]) << 16) | (static_cast<std::uint32_t> (p[3]) << 24);
}

/** What the processor must do with a blob, decided from the blob alone. */
struct Decision
{
    enum class Verdict
    {
        refuse, // nothing may change
        accept  // `root` is what loads
    };

    Verdict verdict = Verdict::refuse;
    std::unique_ptr<juce::XmlElement> root;
};

/** Text the processor keeps from JUCE 8's XML parser, which mishandles some of it (a processing
    instruction followed by text inside an element makes it loop for ever; a character reference
    cut off by the end of the text makes it read past its buffer): any `<!`, any `<?` but a
    leading declaration, and any `&` that does not begin one of the five named references or a
    complete numeric reference (1-7 decimal or 1-6 hex digits) to a Unicode scalar value above 0. */
bool refusedBeforeParsing (const juce::String& text)
{
    if (text.contains ("<!"))
        return true;

    auto rest = text.trimStart();
    if (rest.startsWith ("<?"))
        rest = rest.substring (2);
    if (rest.contains ("<?"))
        return true;

    for (auto i = text.indexOfChar ('&'); i >= 0; i = text.indexOfChar (i + 1, '&'))
    {
        const auto after = text.substring (i + 1);
        auto named = false;
        for (const auto* name : { "amp;", "lt;", "gt;", "quot;", "apos;" })
            named = named || after.startsWithIgnoreCase (name);
        if (named)
            continue;

        if (! after.startsWithChar ('#'))
            return true;
        const auto hex = after[1] == 'x' || after[1] == 'X';
        const auto digits = after.substring (hex ? 2 : 1).initialSectionContainingOnly (hex ? "0123456789abcdefABCDEF" : "0123456789");
        const auto end = (hex ? 2 : 1) + digits.length();
        if (digits.isEmpty() || digits.length() > (hex ? 6 : 7) || after[end] != ';')
            return true;
        const auto code = hex ? digits.getHexValue64() : digits.getLargeIntValue();
        if (code <= 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return true;
    }
    return false;
}

/** Levels of elements (text is not an element) from `e` down, `e` being level 1. */
int elementDepth (const juce::XmlElement& e)
{
    auto deepest = 0;
    for (const auto* child : e.getChildIterator())
        if (! child->isTextElement())
            deepest = std::max (deepest, elementDepth (*child));
    return 1 + deepest;
}

Decision decide (const std::uint8_t* data, std::size_t size)
{
    Decision d;
    if (size <= 8 || littleEndian32 (data) != stateMagic)
        return d;

    const auto stored = static_cast<std::int32_t> (littleEndian32 (data + 4));
    if (stored <= 0)
        return d;

    const auto available = std::min (static_cast<std::size_t> (stored), size - 8);
    std::size_t length = 0;
    for (; length < available && data[8 + length] != 0; ++length)
        if (data[8 + length] >= 0x80)
            return d;

    const juce::String text (reinterpret_cast<const char*> (data + 8), length);
    if (refusedBeforeParsing (text))
        return d;

    d.root = juce::parseXML (text);
    if (d.root != nullptr && d.root->getTagName().equalsIgnoreCase ("Parameters") && elementDepth (*d.root) <= vorlan::maxStateDepth)
        d.verdict = Decision::Verdict::accept;
    return d;
}

/** The value a parameter must have after loading `root`, or nothing where only the range is
    known (a value that is not text, whose conversion is the framework's business). The framework
    takes the last child of any type whose id is the parameter's. */
std::optional<float> expectedValue (const juce::ValueTree& root, std::size_t index)
{
    constexpr auto defaultValue = 0.0f;
    juce::ValueTree child;
    for (const auto& c : root)
        if (c.getProperty ("id").toString() == parameterIds[index])
            child = c;

    if (! child.isValid() || ! child.hasProperty ("value"))
        return defaultValue;

    const auto& value = child.getProperty ("value");
    if (! value.isString())
        return {};

    // Read as the processor reads numbers (vorlan::stateNumber, tested on its own).
    const auto text = value.toString();
    const auto read = vorlan::stateNumber (text.toRawUTF8(), text.getNumBytesAsUTF8());
    if (! read.has_value())
        return defaultValue;
    const auto number = *read;

    if (index == 0)
        return static_cast<float> (std::clamp (number, -12.0, 12.0));
    return static_cast<float> (std::clamp (number, 0.0, 1.0)) >= 0.5f ? 1.0f : 0.0f;
}

void checkAccepted (const juce::XmlElement& root, const Values& after)
{
    const auto tree = juce::ValueTree::fromXml (root);
    for (std::size_t i = 0; i < parameterIds.size(); ++i)
    {
        const auto index = static_cast<int> (i);
        const auto lo = i == 0 ? -12.0f : 0.0f;
        const auto hi = i == 0 ? 12.0f : 1.0f;
        if (! std::isfinite (after[i]) || after[i] < lo || after[i] > hi)
            fail ("accepted blob left a parameter out of range", index, after[i], after[i]);

        // The shift lands on its 0.05 grid; a bool keeps what it is given, only the side of one
        // half it is on counts.
        const auto expected = expectedValue (tree, i);
        if (! expected.has_value())
            continue;
        const auto got = i == 0 ? after[i] : (after[i] >= 0.5f ? 1.0f : 0.0f);
        const auto tolerance = i == 0 ? shiftStep * 0.5f + 1.0e-4f : 0.0f;
        if (std::abs (got - *expected) > tolerance)
            fail ("accepted blob did not give the value it holds", index, *expected, after[i]);
    }
}

void checkWrittenBlob (const juce::MemoryBlock& blob)
{
    const auto* bytes = static_cast<const std::uint8_t*> (blob.getData());
    const auto size = blob.getSize();
    if (size <= 9 || littleEndian32 (bytes) != stateMagic || littleEndian32 (bytes + 4) != size - 9 || bytes[size - 1] != 0)
        fail ("written blob is not magic, length, text, zero");
    if (decide (bytes, size).verdict != Decision::Verdict::accept)
        fail ("written blob is one the processor must refuse");
}

/** The known state each input starts from: not the defaults, and varying with the input so that
    a blob refused by mistake is seen. */
Values startingValues (std::size_t size)
{
    return { static_cast<float> (static_cast<int> (size % 97) - 48) * 0.25f,
             (size & 1) != 0 ? 1.0f : 0.0f,
             (size & 2) != 0 ? 0.0f : 1.0f,
             (size & 4) != 0 ? 1.0f : 0.0f };
}

//==============================================================================
void writeSeeds (const juce::File& folder)
{
    auto& f = fixture();
    auto& p = f.processor;
    folder.createDirectory();

    const auto write = [&folder] (const char* name, const juce::MemoryBlock& blob)
    {
        if (! folder.getChildFile (name).replaceWithData (blob.getData(), blob.getSize()))
            fail ("cannot write a seed");
    };
    const auto blobFrom = [&p] (const Values& v, const std::function<void (juce::XmlElement&)>& edit)
    {
        setValues (p, v);
        juce::MemoryBlock blob;
        p.getStateInformation (blob);
        if (edit)
        {
            auto xml = juce::AudioProcessor::getXmlFromBinary (blob.getData(), static_cast<int> (blob.getSize()));
            edit (*xml);
            juce::AudioProcessor::copyXmlToBinary (*xml, blob);
        }
        return blob;
    };
    const auto param = [] (juce::XmlElement& xml, const char* id) { return xml.getChildByAttribute ("id", id); };

    write ("fresh.bin", blobFrom ({ 0.0f, 0.0f, 0.0f, 0.0f }, {}));
    write ("up7-drift.bin", blobFrom ({ 7.35f, 1.0f, 0.0f, 0.0f }, {}));
    write ("down12-all.bin", blobFrom ({ -12.0f, 1.0f, 1.0f, 1.0f }, {}));
    write ("up12-formant-glide.bin", blobFrom ({ 12.0f, 0.0f, 1.0f, 1.0f }, {}));
    write ("lowercase-root.bin", blobFrom ({ -3.5f, 0.0f, 1.0f, 0.0f }, [] (juce::XmlElement& x) { x.setTagName ("parameters"); }));
    write ("missing-shift-glide.bin", blobFrom ({ 5.0f, 1.0f, 1.0f, 1.0f }, [&param] (juce::XmlElement& x)
    {
        x.removeChildElement (param (x, "SHIFT"), true);
        x.removeChildElement (param (x, "GLIDE"), true);
    }));
    write ("no-value.bin", blobFrom ({ 2.0f, 1.0f, 0.0f, 1.0f }, [&param] (juce::XmlElement& x) { param (x, "DRIFT")->removeAttribute ("value"); }));
    write ("not-a-number.bin", blobFrom ({ 2.0f, 0.0f, 0.0f, 0.0f }, [&param] (juce::XmlElement& x) { param (x, "SHIFT")->setAttribute ("value", "nan"); }));
}

struct SeedWriter
{
    SeedWriter()
    {
        if (const auto* folder = std::getenv ("VORLAN_FUZZ_WRITE_SEEDS"))
        {
            writeSeeds (juce::File::getCurrentWorkingDirectory().getChildFile (folder));
            std::exit (0);
        }
    }
};
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    static const SeedWriter seeds;
    fixture();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    if (size > static_cast<std::size_t> (std::numeric_limits<int>::max()))
        return -1;

    auto& f = fixture();
    auto& p = f.processor;

    const auto start = startingValues (size);
    setValues (p, start);
    const auto before = rawValues (p);

    p.setStateInformation (data, static_cast<int> (size));
    const auto after = rawValues (p);

    const auto decision = decide (data, size);
    if (decision.verdict == Decision::Verdict::refuse)
    {
        for (std::size_t i = 0; i < parameterIds.size(); ++i)
            if (! sameBits (before[i], after[i]))
                fail ("refused blob changed a parameter", static_cast<int> (i), before[i], after[i]);
        return 0;
    }

    if (decision.verdict == Decision::Verdict::accept)
        checkAccepted (*decision.root, after);

    // Whatever state resulted is written and read back unchanged.
    juce::MemoryBlock written;
    p.getStateInformation (written);
    checkWrittenBlob (written);

    setValues (f.reloaded, startingValues (size + 1));
    f.reloaded.setStateInformation (written.getData(), static_cast<int> (written.getSize()));
    const auto again = rawValues (f.reloaded);
    for (std::size_t i = 0; i < parameterIds.size(); ++i)
        if (! sameBits (after[i], again[i]))
            fail ("written blob reloads to another value", static_cast<int> (i), after[i], again[i]);
    return 0;
}
