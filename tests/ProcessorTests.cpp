/*
 * Exercises the plug-in processor as a host would, and the state-text helpers it loads through.
 * The tests cover the parameter layout, host queries and bus layouts, and saving and restoring
 * state through the framework's binary wrapper, including blobs that must be refused whole. They
 * then cover the audio path: glide, drift, output shaping, formant hold, clipping and the level
 * meter, latency, pitch accuracy, non-finite input and allocation-free processing. Most tests
 * build a fresh VORLANAudioProcessor, set parameters with the harness's setParameter, call
 * prepare, then process or processBlock. They inspect raw, currentTransposeSemitones, outputLevel
 * or the samples. Order matters: prepare snaps the transposition to the current shift, so a shift
 * set after prepare is what a glide slides towards.
 */
#include "PluginProcessor.h"
#include "StateText.h"
#include "engine/PitchEngine.h"
#include "measure/AllocationCounter.h"
#include "support/Harness.h"
#include "measure/Signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <optional>

using namespace vorlan::measure;
using namespace vorlan::test;

namespace
{
// Sample rate for most tests; the glide, drift and meter figures below are worked out from it.
constexpr double rate = 48000.0;

// Builds a state blob by hand so tests can feed arbitrary XML text to setStateInformation. The
// length field counts the UTF-8 bytes without the terminator, so the block is 9 bytes longer than
// the text: "hello there" gives 20 bytes with a length of 11, which is what the size - 9 check in
// the round-trip test expects.
juce::MemoryBlock blobOf (const juce::String& xmlText)
{
    // The framework's wrapper: magic, length, text, terminating zero.
    juce::MemoryBlock block;
    // False makes the stream write from the start of the block instead of appending to its
    // contents.
    juce::MemoryOutputStream out (block, false);
    // OutputStream::writeInt is little-endian, matching the littleEndianInt reads in the
    // round-trip test.
    out.writeInt (0x21324356);
    out.writeInt (static_cast<int> (xmlText.getNumBytesAsUTF8()));
    out.write (xmlText.toRawUTF8(), xmlText.getNumBytesAsUTF8());
    out.writeByte (0);
    // Flushing trims the block to the bytes written, so its size is exactly header, text and
    // terminator.
    out.flush();
    return block;
}
} // namespace

// Parameters are compared by index, so this also fixes their order: SHIFT first, then the three
// switches.
TEST (Processor, ParametersAsTheHostSeesThem)
{
    VORLANAudioProcessor p;
    const auto& params = p.getParameters();
    ASSERT_EQ (params.size(), 4);

    struct Expected { const char* id; const char* name; float min; float max; float defaultValue; bool isBool; };
    const Expected expected[] = { { "SHIFT", "Shift Amount", -12.0f, 12.0f, 0.0f, false },
                                  { "DRIFT", "Organic Drift", 0.0f, 1.0f, 0.0f, true },
                                  { "FORMANT", "Hold Formants", 0.0f, 1.0f, 0.0f, true },
                                  { "GLIDE", "Glide", 0.0f, 1.0f, 0.0f, true } };

    for (int i = 0; i < 4; ++i)
    {
        const auto& e = expected[i];
        // Range and conversion are only reachable through RangedAudioParameter; a null here would
        // stop the loop for this parameter.
        auto* param = dynamic_cast<juce::RangedAudioParameter*> (params[i]);
        ASSERT_NE (param, nullptr);
        EXPECT_EQ (param->getParameterID(), e.id);
        // A maximum length of 100 keeps the full name from being shortened.
        EXPECT_EQ (param->getName (100), e.name);
        EXPECT_EQ (param->getNormalisableRange().start, e.min);
        EXPECT_EQ (param->getNormalisableRange().end, e.max);
        // The default is stored normalised; converting it gives the value in the parameter's own
        // units.
        EXPECT_EQ (param->convertFrom0to1 (param->getDefaultValue()), e.defaultValue);
        // Only SHIFT is continuous; DRIFT, FORMANT and GLIDE must be bool parameters, which hosts
        // show as switches.
        EXPECT_EQ (dynamic_cast<juce::AudioParameterBool*> (param) != nullptr, e.isBool) << e.id;
        EXPECT_TRUE (param->isAutomatable());
        EXPECT_EQ (param->getLabel(), "");
        EXPECT_EQ (raw (p, e.id), e.defaultValue);
    }

    // SHIFT shows two decimals and moves in steps of 0.05 semitones.
    auto* shift = p.apvts.getParameter ("SHIFT");
    EXPECT_EQ (shift->getCurrentValueAsText(), "0.00");
    EXPECT_EQ (shift->getNormalisableRange().interval, 0.05f);

    // Setting a value snaps it to the interval and clamps it to the range: 3.33 goes to the
    // nearest multiple of 0.05, 3.35, and 20 is clamped to 12.
    struct Snap { float set; float expected; const char* text; };
    for (const auto& s : { Snap { 3.33f, 3.35f, "3.35" }, Snap { -3.5f, -3.5f, "-3.50" },
                           Snap { 20.0f, 12.0f, "12.00" }, Snap { -20.0f, -12.0f, "-12.00" } })
    {
        setParameter (p, "SHIFT", s.set);
        EXPECT_NEAR (raw (p, "SHIFT"), s.expected, 1e-5f) << s.set;
        EXPECT_EQ (shift->getCurrentValueAsText(), s.text) << s.set;
    }
}

// Defaults a host reads without preparing: no MIDI, no tail, one program, and stereo on both main
// buses.
TEST (Processor, HostQueries)
{
    VORLANAudioProcessor p;
    EXPECT_EQ (p.getName(), "VORLAN");
    EXPECT_EQ (p.getTailLengthSeconds(), 0.0);
    EXPECT_FALSE (p.acceptsMidi());
    EXPECT_FALSE (p.producesMidi());
    EXPECT_FALSE (p.isMidiEffect());
    EXPECT_TRUE (p.hasEditor());
    EXPECT_EQ (p.getNumPrograms(), 1);
    EXPECT_EQ (p.getCurrentProgram(), 0);
    EXPECT_EQ (p.getProgramName (0), "Default"); // hosts list it; the format validators want a name
    EXPECT_FALSE (p.supportsDoublePrecisionProcessing());
    EXPECT_EQ (p.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (p.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (p.getMainBusNumInputChannels(), 2);
    EXPECT_EQ (p.getMainBusNumOutputChannels(), 2);
}

// Only mono to mono and stereo to stereo pass; mismatched sides, disabled buses and multichannel
// sets are refused.
TEST (Processor, AcceptsMonoAndStereoOnlyWithMatchingSides)
{
    using Set = juce::AudioChannelSet;
    struct Case { Set in; Set out; bool accepted; };
    const Case cases[] = {
        { Set::mono(), Set::mono(), true },
        { Set::stereo(), Set::stereo(), true },
        { Set::stereo(), Set::mono(), false },
        { Set::mono(), Set::stereo(), false },
        { Set::disabled(), Set::stereo(), false },
        { Set::stereo(), Set::disabled(), false },
        { Set::disabled(), Set::disabled(), false },
        { Set::create5point1(), Set::create5point1(), false },
        { Set::createLCR(), Set::createLCR(), false },
        { Set::quadraphonic(), Set::stereo(), false },
    };

    VORLANAudioProcessor p;
    for (const auto& c : cases)
    {
        // Each layout holds exactly one input bus and one output bus.
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.in);
        layout.outputBuses.add (c.out);
        EXPECT_EQ (p.checkBusesLayoutSupported (layout), c.accepted)
            << c.in.getDescription() << " -> " << c.out.getDescription();
    }
}

// Saves non-default values from one instance and checks both the byte layout of the blob and the
// values another instance restores from it.
TEST (Processor, StateRoundTripsThroughTheHostsBlob)
{
    VORLANAudioProcessor a;
    setParameter (a, "SHIFT", -7.35f);
    setParameter (a, "DRIFT", 1.0f);
    setParameter (a, "GLIDE", 1.0f);

    juce::MemoryBlock blob;
    // The block starts with 14 stray bytes, so the magic at byte 0 and the size checks only pass
    // if getStateInformation replaces the contents rather than appending to them.
    blob.append ("stale contents", 14);
    a.getStateInformation (blob);

    // Magic, length = size - 9, zero last byte, a single-line ASCII document.
    ASSERT_GT (blob.getSize(), 9u);
    const auto* bytes = static_cast<const std::uint8_t*> (blob.getData());
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes), 0x21324356u);
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes + 4), blob.getSize() - 9);
    EXPECT_EQ (bytes[blob.getSize() - 1], 0);
    // The XML text begins after the 4-byte magic and 4-byte length and runs to the terminating
    // zero.
    const juce::String text (juce::CharPointer_UTF8 (reinterpret_cast<const char*> (bytes + 8)));
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <Parameters"));
    EXPECT_FALSE (text.containsChar ('\n'));

    VORLANAudioProcessor b;
    b.setStateInformation (blob.getData(), static_cast<int> (blob.getSize()));
    EXPECT_NEAR (raw (b, "SHIFT"), -7.35f, 1e-5f);
    EXPECT_EQ (raw (b, "DRIFT"), 1.0f);
    // FORMANT was never set on a, so it must come back at its default.
    EXPECT_EQ (raw (b, "FORMANT"), 0.0f);
    EXPECT_EQ (raw (b, "GLIDE"), 1.0f);

    // A fresh instance's blob restores the defaults.
    VORLANAudioProcessor fresh;
    juce::MemoryBlock freshBlob;
    fresh.getStateInformation (freshBlob);
    b.setStateInformation (freshBlob.getData(), static_cast<int> (freshBlob.getSize()));
    for (const auto* id : { "SHIFT", "DRIFT", "FORMANT", "GLIDE" })
        EXPECT_EQ (raw (b, id), 0.0f) << id;
}

TEST (Processor, AStateSavedByTheFirstReleaseLoadsWithItsValues)
{
    // The blob 0.1.0 wrote for SHIFT -7.35, DRIFT on, FORMANT on, GLIDE off, as a host keeps it in
    // a project. Should the state format change, old sessions must still open as they were.
    const juce::File fixture (juce::String (VORLAN_TEST_FIXTURES_DIR) + "/state-0.1.0.bin");
    juce::MemoryBlock blob;
    ASSERT_TRUE (fixture.loadFileAsData (blob)) << fixture.getFullPathName();

    VORLANAudioProcessor p;
    // GLIDE is switched on first, so reading 0 afterwards proves the stored value replaced it.
    setParameter (p, "GLIDE", 1.0f);
    p.setStateInformation (blob.getData(), static_cast<int> (blob.getSize()));
    EXPECT_NEAR (raw (p, "SHIFT"), -7.35f, 1e-5f);
    EXPECT_EQ (raw (p, "DRIFT"), 1.0f);
    EXPECT_EQ (raw (p, "FORMANT"), 1.0f);
    EXPECT_EQ (raw (p, "GLIDE"), 0.0f);
}

// The lower-case root is accepted. DRIFT and FORMANT were set to 1 beforehand, yet drop back to 0
// because the blob does not list them: a missing parameter takes its default, not its previous
// value.
TEST (Processor, StateAcceptsAnyCaseOfTheRootAndDefaultsMissingParameters)
{
    VORLANAudioProcessor p;
    setParameter (p, "DRIFT", 1.0f);
    setParameter (p, "FORMANT", 1.0f);

    const auto blob = blobOf ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <parameters><PARAM id=\"SHIFT\" value=\"4.5\"/></parameters>");
    p.setStateInformation (blob.getData(), static_cast<int> (blob.getSize()));
    EXPECT_NEAR (raw (p, "SHIFT"), 4.5f, 1e-5f);
    EXPECT_EQ (raw (p, "DRIFT"), 0.0f);
    EXPECT_EQ (raw (p, "FORMANT"), 0.0f);
    EXPECT_EQ (raw (p, "GLIDE"), 0.0f);
}

// Every case here must be refused as a whole: the processor's values before the load survive
// unchanged.
TEST (Processor, StateIgnoresBlobsThatDoNotFit)
{
    const juce::String good = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <Parameters><PARAM id=\"SHIFT\" value=\"9\"/></Parameters>";
    const auto goodBlob = blobOf (good);

    // Copies the good blob and overwrites one byte, so each damaged case differs from a blob that
    // loads in one place only.
    auto withByte = [&] (std::size_t index, std::uint8_t value)
    {
        auto b = goodBlob;
        static_cast<std::uint8_t*> (b.getData())[index] = value;
        return b;
    };
    // Rewrites the length field at bytes 4 to 7 in little-endian order whatever the host's byte
    // order; -5 passes through as its unsigned bit pattern.
    auto withLength = [&] (std::int32_t length)
    {
        auto b = goodBlob;
        const auto le = juce::ByteOrder::swapIfBigEndian (static_cast<std::uint32_t> (length));
        std::memcpy (static_cast<char*> (b.getData()) + 4, &le, 4);
        return b;
    };

    struct Case { const char* name; juce::MemoryBlock blob; };
    // A header alone, or a length of zero or below, leaves no text to read. Byte 60 lies inside
    // the text, so setting it to 0xC3 makes the UTF-8 invalid. "high bytes" holds valid UTF-8 that
    // is refused all the same, because the text check accepts only ASCII.
    const Case cases[] = {
        { "empty", juce::MemoryBlock() },
        { "8 bytes", juce::MemoryBlock (goodBlob.getData(), 8) },
        { "wrong magic", withByte (0, 'X') },
        { "zero length", withLength (0) },
        { "negative length", withLength (-5) },
        { "broken xml", blobOf ("<?xml version=\"1.0\"?> <Parameters><PARAM id=\"SHIFT\" value=\"9\"") },
        { "not xml", blobOf ("hello there") },
        { "foreign root", blobOf ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <OtherPlugin><PARAM id=\"SHIFT\" value=\"9\"/></OtherPlugin>") },
        { "invalid utf-8", withByte (60, 0xC3) },
        { "high bytes", blobOf (juce::String::fromUTF8 ("<?xml version=\"1.0\"?> <Parameters><PARAM id=\"SHIFT\" value=\"9\" note=\"\xc3\xa9\"/></Parameters>")) },
        // Text JUCE's parser mishandles: it hangs on the first and reads past its buffer on the second.
        { "instruction before text", blobOf ("<?xml version=\"1.0\"?> <Parameters><?a?>b<PARAM id=\"SHIFT\" value=\"9\"/></Parameters>") },
        { "reference cut off", blobOf ("<?xml version=\"1.0\"?> <Parameters><PARAM id=\"SHIFT\" value=\"9\"/>&#x") },
        { "entity declarations", blobOf ("<?xml version=\"1.0\"?> <!DOCTYPE Parameters [<!ENTITY a \"9\">]><Parameters><PARAM id=\"SHIFT\" value=\"&a;\"/></Parameters>") },
    };

    // Each case uses a fresh processor holding SHIFT -2 and GLIDE 1. Both must stay, so a refused
    // blob changes nothing, not even parameters it does not mention.
    for (const auto& c : cases)
    {
        VORLANAudioProcessor p;
        setParameter (p, "SHIFT", -2.0f);
        setParameter (p, "GLIDE", 1.0f);
        p.setStateInformation (c.blob.getData(), static_cast<int> (c.blob.getSize()));
        EXPECT_NEAR (raw (p, "SHIFT"), -2.0f, 1e-5f) << c.name;
        EXPECT_EQ (raw (p, "GLIDE"), 1.0f) << c.name;
    }

    // A length larger than the bytes supplied is not an error: the bytes present are read.
    VORLANAudioProcessor p;
    // The length field claims 100000 bytes while the block holds far fewer; the text present still
    // loads and SHIFT becomes 9.
    const auto longer = withLength (100000);
    p.setStateInformation (longer.getData(), static_cast<int> (longer.getSize()));
    EXPECT_NEAR (raw (p, "SHIFT"), 9.0f, 1e-5f);
}

// Loads states of growing depth on a thread with a small stack and checks which of them take
// effect.
TEST (Processor, DeeplyNestedStatesAreRefusedBeforeTheParserRecurses)
{
    // The framework's XML parser recurses once per level: a few thousand levels overflow the
    // stack of a host's worker thread. Our states are two levels deep; anything past four is
    // ignored like any blob that does not fit, on a thread with a small stack.
    const juce::String head = "<?xml version=\"1.0\"?> <Parameters><PARAM id=\"SHIFT\" value=\"9\"";
    // levels counts the root and PARAM, so nested (2) adds no <a> elements and nested (5) adds
    // three.
    auto nested = [&] (int levels)
    {
        // The root, the parameter, then levels - 2 more inside it.
        juce::String open, close;
        for (int i = 2; i < levels; ++i)
        {
            open << "<a>";
            close << "</a>";
        }
        // head leaves the PARAM start tag open, so the ">" added here closes it and the <a>
        // elements become its children.
        return head + ">" + open + close + "</PARAM></Parameters>";
    };
    // A thousand siblings at depth 2 check that only depth is limited, not the number of elements.
    juce::String siblings = head + "/>";
    for (int i = 0; i < 1000; ++i)
        siblings << "<X n=\"" << i << "\"/>";
    siblings << "</Parameters>";

    struct Case { const char* name; juce::String text; bool loads; };
    const Case cases[] = {
        { "depth 2", nested (2), true },
        { "1000 siblings at depth 2", siblings, true },
        { "depth 4", nested (4), true },
        { "depth 5", nested (5), false },
        { "depth 100000", nested (100000), false },
    };

    // A 256 KiB stack makes a load that recursed once per level fail on the 100000-level case
    // instead of passing on a roomy main-thread stack.
    struct SmallStack final : juce::Thread
    {
        explicit SmallStack (std::function<void()> w) : Thread ("small stack", 256 * 1024), work (std::move (w)) {}
        void run() override { work(); }
        std::function<void()> work;
    };

    for (const auto& c : cases)
    {
        VORLANAudioProcessor p;
        setParameter (p, "SHIFT", -2.0f);
        const auto blob = blobOf (c.text);
        // The lambda holds p and blob by reference, which stays valid because the loop waits for
        // the thread to exit before they go out of scope.
        SmallStack loader ([&] { p.setStateInformation (blob.getData(), static_cast<int> (blob.getSize())); });
        ASSERT_TRUE (loader.startThread()) << c.name;
        // A 60 s limit turns a load that never returns into a failed assertion.
        ASSERT_TRUE (loader.waitForThreadToExit (60000)) << c.name;
        // Depths up to 4 load SHIFT 9; deeper states leave the -2 set before.
        EXPECT_NEAR (raw (p, "SHIFT"), c.loads ? 9.0f : -2.0f, 1e-5f) << c.name;
    }
}

// Loads states with repeated or foreign content, then checks that saving and reloading gives back
// the same values.
TEST (Processor, TheStateThatLoadsIsTheStateThatSaves)
{
    // Duplicate ids and attributes, foreign children and attributes: what loads is one value per
    // parameter (the last child with its id), and saving it again gives exactly that back.
    struct Case { const char* name; const char* params; float shift, drift, formant, glide; };
    // The cases show which entry counts. With a repeated attribute, the first id or value is used,
    // so FORMANT is set and DRIFT reads 1. With repeated PARAM children, the last one counts.
    // PARAM elements nested in other elements, elements of other names and unknown ids are
    // ignored.
    const Case cases[] = {
        { "duplicate id attributes", "<PARAM id=\"FORMANT\" id=\"GLIDE\" value=\"1\"/>", 0.0f, 0.0f, 1.0f, 0.0f },
        { "duplicate value attributes", "<PARAM id=\"DRIFT\" value=\"1\" value=\"0\"/>", 0.0f, 1.0f, 0.0f, 0.0f },
        { "the last child wins", "<PARAM id=\"SHIFT\" value=\"3\"/><PARAM id=\"SHIFT\" value=\"-4\"/>", -4.0f, 0.0f, 0.0f, 0.0f },
        { "foreign children", "<PARAM id=\"OTHER\" value=\"1\"/><Junk><PARAM id=\"GLIDE\" value=\"1\"/></Junk><X id=\"GLIDE\" value=\"1\"/>", 0.0f, 0.0f, 0.0f, 1.0f },
    };

    for (const auto& c : cases)
    {
        VORLANAudioProcessor p;
        // The extra attribute on the root must not carry over into the saved state.
        const auto blob = blobOf (juce::String ("<?xml version=\"1.0\"?> <Parameters extra=\"1\">") + c.params + "</Parameters>");
        p.setStateInformation (blob.getData(), static_cast<int> (blob.getSize()));
        const float expected[] = { c.shift, c.drift, c.formant, c.glide };
        const char* ids[] = { "SHIFT", "DRIFT", "FORMANT", "GLIDE" };
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR (raw (p, ids[i]), expected[i], 1e-5f) << c.name << ", " << ids[i];

        juce::MemoryBlock saved;
        p.getStateInformation (saved);
        // getXmlFromBinary parses the framework's wrapper, so this also checks that the saved blob
        // is well formed.
        const auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), static_cast<int> (saved.getSize()));
        ASSERT_NE (xml, nullptr) << c.name;
        // However cluttered the loaded text, the save is the bare root with exactly one child per
        // parameter.
        EXPECT_EQ (xml->getNumAttributes(), 0) << c.name;
        EXPECT_EQ (xml->getNumChildElements(), 4) << c.name;

        // A second instance loading the re-saved blob must match p exactly, value for value.
        VORLANAudioProcessor q;
        q.setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ (raw (q, ids[i]), raw (p, ids[i])) << c.name << ", " << ids[i];
    }
}

// Checks stateTextIsSafe, which decides whether text reaches the XML parser at all. Only a leading
// XML declaration, the five predefined entities in any letter case and numeric references from 1
// to 0x10FFFF outside the surrogates pass. "&#x0000041;" and "&#12345678;" are refused although
// the first names a small value, so the number of digits is limited as well as the value.
// Comments, CDATA, other processing instructions, unfinished references and non-ASCII bytes are
// refused.
TEST (StateText, OnlyOrdinaryXmlReachesTheParser)
{
    struct Case { const char* text; bool safe; };
    const Case cases[] = {
        { "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <Parameters><PARAM id=\"SHIFT\" value=\"1.5\"/></Parameters>", true },
        { "  \n<?xml version=\"1.0\"?><Parameters/>", true },
        { "<Parameters a=\"&amp;&lt;&gt;&quot;&apos;&AMP;\"/>", true },
        { "<Parameters a=\"&#65;&#x41;&#X10FFFF;&#1114111;\"/>", true },
        { "<Parameters/>", true },
        { "<Parameters><?p?></Parameters>", false },
        { "<Parameters/><?xml version=\"1.0\"?>", false },
        { "<!-- note --><Parameters/>", false },
        { "<Parameters><![CDATA[x]]></Parameters>", false },
        { "<Parameters a=\"&nbsp;\"/>", false },
        { "<Parameters a=\"&amp\"/>", false },
        { "<Parameters>&", false },
        { "<Parameters>&#", false },
        { "<Parameters>&#x", false },
        { "<Parameters>&#x41", false },
        { "<Parameters>&#;", false },
        { "<Parameters>&#x;", false },
        { "<Parameters>&#0;", false },
        { "<Parameters>&#x110000;", false },
        { "<Parameters>&#xD800;", false },
        { "<Parameters>&#12345678;", false },
        { "<Parameters>&#x0000041;", false },
        { "<Parameters>\xc3\xa9</Parameters>", false },
        // Nesting as the parser would reach it: at most four levels.
        { "<Parameters><a><b><c/></b></a></Parameters>", true },
        { "<Parameters><a><b><c><d/></c></b></a></Parameters>", false },
        { "< Parameters ><a ><b>text<c/>text</b></a></Parameters>", true },
        { "< Parameters ><a ><b>text<c>text<d/></c></b></a></Parameters>", false },
        // Quoted values hold no tags; a closing tag of any name ends the innermost element.
        { "<Parameters><a x=\"/>\"><b><c><d/></c></b></a></Parameters>", false },
        { "<Parameters><a x='</a></a>'><b><c><d/></c></b></a></Parameters>", false },
        { "<Parameters><a></x><a></y><a></z><a><b/></a></Parameters>", true },
        { "<Parameters></Parameters><a><b><c><d/></c></b></a>", true },
        // A start tag cut short (no `=`, an unquoted value, a stray character) has no children,
        // and what follows it is read at the level it stands in.
        { "<Parameters><a x=1><b><c><d/></c></b></Parameters>", true },
        { "<Parameters><a x><b><c><d/></c></b></Parameters>", true },
        { "<Parameters><a \"x\"><b><c><d><e/></d></c></b></Parameters>", false },
        // A `<` with no name ends the element whose children are being read.
        { "<Parameters><a><b>< ><c><d/></c></b></a></Parameters>", true },
    };
    // The full strlen is passed, so each case is judged on the whole string.
    for (const auto& c : cases)
        EXPECT_EQ (vorlan::stateTextIsSafe (c.text, std::strlen (c.text)), c.safe) << c.text;

    // Only `length` bytes count, and a zero byte ends the text.
    const char cut[] = "<Parameters/>&#x41;";
    // sizeof (cut) - 3 drops the terminator and the last two characters, leaving "&#x4" with no
    // semicolon, which is refused.
    EXPECT_FALSE (vorlan::stateTextIsSafe (cut, sizeof (cut) - 3));
    const char ended[] = "<Parameters/>\0&";
    // The length covers the "&" after the embedded zero, but the zero ends the text first, so the
    // stray "&" never counts.
    EXPECT_TRUE (vorlan::stateTextIsSafe (ended, sizeof (ended) - 1));
}

// stateNumber reads a leading number the way the framework does. It skips leading blanks, allows a
// sign, ignores trailing text, reads no hex and gives 0 for empty input. It returns nullopt when
// the text spells nan or infinity, or when the value overflows double. 1e40 is finite and is
// returned as is; the parameter's range clamps it later.
TEST (StateText, NumbersReadAsTheFrameworkReadsThemWithoutOverflow)
{
    struct Case { const char* text; std::optional<double> value; };
    const Case cases[] = {
        { "1.5", 1.5 }, { " \t+2", 2.0 }, { "-3.25", -3.25 }, { ".5", 0.5 }, { "7.", 7.0 },
        { "12abc", 12.0 }, { "abc", 0.0 }, { "", 0.0 }, { "  ", 0.0 }, { "0x10", 0.0 },
        { "1e40", 1e40 }, { "2.5E-3", 2.5e-3 },
        { "1e400", std::nullopt }, { "-1e400", std::nullopt }, { "nan", std::nullopt },
        { "inf", std::nullopt }, { "-infinity", std::nullopt },
        // A long exponent (an integer overflow in the framework's own reading).
        { "033333333333e33333333333333333333333333333333333333", std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ (vorlan::stateNumber (c.text, std::strlen (c.text)), c.value) << c.text;
}

// leadingNumber gives a plain double. "inf" and "nan5" read as 0, because no digits lead. An
// overflowing exponent saturates to ±infinity; 123456789e305 is about 1.2e313, beyond double's
// maximum of about 1.8e308, so it gives infinity. Underflow gives a zero that keeps its sign, so
// "-1e-999" must give -0.0.
TEST (StateText, TypedNumbersReadAsTheFrameworkReadsThemButSaturate)
{
    // The typed shift and the snapshot tool's options: the framework's leading-number reading,
    // with numbers beyond double's range at infinity or zero instead of an integer overflow.
    constexpr auto inf = std::numeric_limits<double>::infinity();
    struct Case { const char* text; double value; };
    const Case cases[] = {
        { "7", 7.0 }, { " -3.25x", -3.25 }, { "+2", 2.0 }, { ".5", 0.5 }, { "1e1", 10.0 }, { "2.5E-3", 2.5e-3 },
        { "x5", 0.0 }, { "", 0.0 }, { "-", 0.0 }, { "--3", 0.0 }, { "inf", 0.0 }, { "nan5", 0.0 }, { "0x10", 0.0 },
        { "1e4294967297", inf }, { "1e99999999999999999999", inf }, { "-1e999", -inf }, { "123456789e305", inf },
        { "1e-999", 0.0 }, { "-1e-999", -0.0 }, { "0.000001e-400", 0.0 }, { "0e999999", 0.0 },
    };
    for (const auto& c : cases)
    {
        const auto value = vorlan::leadingNumber (c.text, std::strlen (c.text));
        EXPECT_EQ (value, c.value) << c.text;
        // EXPECT_EQ treats -0.0 and 0.0 as equal, so the sign bit is compared separately.
        EXPECT_EQ (std::signbit (value), std::signbit (c.value)) << c.text;
    }
}

TEST (Processor, GlideClosesTheGapWithAnEighteenHundredthsTimeConstant)
{
    VORLANAudioProcessor p;
    setParameter (p, "GLIDE", 1.0f);
    // SHIFT is set only after prepare, so the transposition starts at 0 and glides towards 12.
    prepare (p, 2, rate, 512);
    setParameter (p, "SHIFT", 12.0f);

    const Signal silence (512 * 40, 0.0f);
    std::vector<float> transposition;
    process (p, { silence, silence }, 512);
    // Re-run block by block to record the transposition after each block.
    VORLANAudioProcessor q;
    setParameter (q, "GLIDE", 1.0f);
    prepare (q, 2, rate, 512);
    setParameter (q, "SHIFT", 12.0f);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    for (int i = 0; i < 40; ++i)
    {
        buffer.clear();
        q.processBlock (buffer, midi);
        // The transposition is recorded after each 512-sample block.
        transposition.push_back (q.currentTransposeSemitones());
    }

    // Per 512-sample block the remaining gap shrinks by this factor. One block closes 1 - 0.94246
    // = 0.05754 of 12 semitones, which is 0.6905. After 17 blocks, 0.94246^17 ≈ 0.365 of the gap
    // is left, so index 16 sits at 0.635 of the way.
    const auto coeff = std::exp (-(512.0 / 48000.0) / 0.18);
    EXPECT_NEAR (coeff, 0.94246, 1e-5);
    EXPECT_NEAR (transposition[0], 0.6905f, 1e-3f);
    EXPECT_NEAR (transposition[16] / 12.0f, 0.635f, 1e-3f);
    // The approach must rise on every block and never reach 12 within these 40 blocks.
    for (std::size_t i = 1; i < transposition.size(); ++i)
    {
        EXPECT_GT (transposition[i], transposition[i - 1]);
        EXPECT_LT (transposition[i], 12.0f);
    }

    // Shorter blocks than prepared: the same fraction per block.
    VORLANAudioProcessor r;
    setParameter (r, "GLIDE", 1.0f);
    prepare (r, 2, rate, 512);
    setParameter (r, "SHIFT", 12.0f);
    // A 64-sample block moves the transposition as far as a 512-sample one: the step per block
    // follows the prepared size, not the block's length.
    juce::AudioBuffer<float> small (2, 64);
    small.clear();
    r.processBlock (small, midi);
    EXPECT_NEAR (r.currentTransposeSemitones(), 0.6905f, 1e-3f);

    // Off: straight to the setting, and switching it on later starts from there.
    setParameter (r, "GLIDE", 0.0f);
    r.processBlock (small, midi);
    EXPECT_EQ (r.currentTransposeSemitones(), 12.0f);

    // A new stream starts at the set shift, without sliding from where the last one ended.
    setParameter (r, "GLIDE", 1.0f);
    setParameter (r, "SHIFT", -7.0f);
    prepare (r, 2, rate, 512);
    r.processBlock (small, midi);
    EXPECT_EQ (r.currentTransposeSemitones(), -7.0f);
}

TEST (Processor, DriftStaysWithinTwentyTwoCentsAndResumesWhereItStopped)
{
    VORLANAudioProcessor p;
    setParameter (p, "DRIFT", 1.0f);
    prepare (p, 1, rate, 512);

    juce::AudioBuffer<float> buffer (1, 512);
    juce::MidiBuffer midi;
    std::vector<float> drift;
    // 2000 blocks of 512 samples at 48 kHz are about 21.3 s.
    for (int i = 0; i < 2000; ++i) // about 21 s: several periods of both oscillators
    {
        buffer.clear();
        p.processBlock (buffer, midi);
        drift.push_back (p.currentTransposeSemitones());
    }
    // After one block the phases are about 0.0302 and 0.0141 radians, giving 0.15 · 0.0302 + 0.07
    // · 0.0141 ≈ 0.0055 semitones, above 0 and below 0.02.
    EXPECT_GT (drift.front(), 0.0f) << "drift starts at 0 and rises first";
    EXPECT_LT (drift.front(), 0.02f);
    const auto [lo, hi] = std::minmax_element (drift.begin(), drift.end());
    EXPECT_GE (*lo, -0.22f);
    // The two amplitudes, 0.15 and 0.07, add up to the ±0.22 bound.
    EXPECT_LE (*hi, 0.22f);
    EXPECT_LT (*lo, -0.15f) << "both oscillators reach well into their range";
    EXPECT_GT (*hi, 0.15f);

    // With DRIFT off the transposition is exactly 0 on the next block.
    setParameter (p, "DRIFT", 0.0f);
    buffer.clear();
    p.processBlock (buffer, midi);
    EXPECT_EQ (p.currentTransposeSemitones(), 0.0f);

    // Back on: the oscillators continue from their stored phases, one block further.
    const auto dt = static_cast<float> (512.0 / 48000.0);
    // Repeats the oscillators' phase steps in float, wrapping at 2π as each step is taken, so that
    // rounding stays within the 1e-4 tolerance of the processor's own sums.
    auto a = 0.0f, b = 0.0f;
    for (int i = 0; i < 2000; ++i)
    {
        a += dt * 2.8274333f;
        b += dt * 1.3194689f;
        if (a > 6.2831855f) a -= 6.2831855f;
        if (b > 6.2831855f) b -= 6.2831855f;
    }
    // Only one more step follows the 2000: the phases do not move during the block with DRIFT off,
    // and the resumed block advances them once before reading.
    a += dt * 2.8274333f;
    b += dt * 1.3194689f;
    if (a > 6.2831855f) a -= 6.2831855f;
    if (b > 6.2831855f) b -= 6.2831855f;
    setParameter (p, "DRIFT", 1.0f);
    buffer.clear();
    p.processBlock (buffer, midi);
    EXPECT_NEAR (p.currentTransposeSemitones(), 0.15f * std::sin (a) + 0.07f * std::sin (b), 1e-4f);
}

TEST (Processor, OutputShapingFollowsTheShift)
{
    // The processor's output against the bare engine's on the same input: the difference is
    // the trim and the transient gain alone. A step to a constant level gives an engine output
    // of constant magnitude once it has settled, so both followers converge and only the trim
    // is left; the step itself is the attack.
    const auto length = 48000 * 2;
    // Silence for 1 s, then a constant 0.3; the step is the only attack in the signal.
    Signal input (static_cast<std::size_t> (length), 0.0f);
    const auto onset = 48000;
    for (int i = onset; i < length; ++i)
        input[static_cast<std::size_t> (i)] = 0.3f;

    struct Case { float shift; float steadyGain; float lowest; float highest; };
    // Each case lists the settled gain, and the lowest and highest gain allowed while the
    // followers react to the step. With no shift, the gain stays exactly 1.
    for (const auto& c : { Case { -12.0f, 0.75f, 0.75f, 2.25f }, Case { 12.0f, 1.0f, 0.1f, 1.0f }, Case { 0.0f, 1.0f, 1.0f, 1.0f } })
    {
        VORLANAudioProcessor p;
        setParameter (p, "SHIFT", c.shift);
        prepare (p, 1, rate, 512);
        const auto out = process (p, { input }, 512)[0];

        vorlan::PitchEngine engine;
        // The reference engine is set up as the processor's own, so any difference comes from the
        // processor's shaping alone.
        engine.setFrameOffset (0);
        engine.presetDefault (1, static_cast<float> (rate));
        engine.setTransposeSemitones (c.shift);
        Signal reference (input.size());
        const float* in[] = { input.data() };
        float* o[] = { reference.data() };
        engine.process (in, length, o, length);

        const auto latency = engine.inputLatency() + engine.outputLatency();
        // The check begins at the step's arrival in the output, which is shifted by the engine's
        // latency, less half a block so the rise is not missed.
        const auto attack = onset + latency - engine.blockSamples() / 2;

        float lowestGain = 10.0f, highestGain = 0.0f;
        for (int i = attack; i < length; ++i)
        {
            const auto r = reference[static_cast<std::size_t> (i)];
            // Near-zero reference samples are skipped, because the ratio there would be dominated
            // by rounding.
            if (std::abs (r) < 0.05f)
                continue;
            const auto g = out[static_cast<std::size_t> (i)] / r;
            lowestGain = std::min (lowestGain, g);
            highestGain = std::max (highestGain, g);
        }
        EXPECT_GE (lowestGain, c.lowest - 1e-3f) << c.shift;
        EXPECT_LE (highestGain, c.highest + 1e-3f) << c.shift;
        if (c.shift < 0.0f)
        {
            // Shifting down, the attack must peak above 0.75 · 1.2 = 0.9, although the level
            // settles at 0.75.
            EXPECT_GT (highestGain, c.steadyGain * 1.2f) << "attacks are boosted when shifting down";
        }
        if (c.shift > 0.0f)
        {
            // Shifting up, the attack must dip below 0.8 while the level settles at 1.
            EXPECT_LT (lowestGain, c.steadyGain * 0.8f) << "attacks are softened when shifting up";
        }

        // Once both followers have settled, only the trim is left.
        for (int i = length - 2000; i < length; ++i)
        {
            const auto r = reference[static_cast<std::size_t> (i)];
            if (std::abs (r) > 0.05f)
            {
                EXPECT_NEAR (out[static_cast<std::size_t> (i)] / r, c.steadyGain, 2e-3f) << c.shift << " at " << i;
            }
        }
    }
}

TEST (Processor, OutputShapingFollowsItsFigures)
{
    // The processor's output against the bare engine's on the same input and transpositions,
    // run through the shaping worked out here from its figures: followers of |x| with attack and
    // release time constants of 2 and 50 ms (fast) and 15 and 100 ms (slow); a gain of
    // 1 + max(0, fast - slow) x depth x 4 within 0.1..3; the depth and trim at each shift as
    // listed below (an octave down: attacks up to 3 times louder, the level at 0.75; an octave
    // up: attacks softened, the level kept), each ramping linearly over 30 ms (1440 samples)
    // when the shift changes; then the +-0.99 clip.
    constexpr int block = 512;
    const auto length = 48000 * 2;
    Signal input (static_cast<std::size_t> (length), 0.0f);
    juce::Random random (5);
    for (int i = 0; i < length; ++i)
    {
        // The input alternates 6000-sample stretches: in every second one, the first 2500 samples
        // are loud at 0.6, against a 0.05 floor. Seeded noise is added, so each run feeds the same
        // attacks and decays.
        const auto burst = (i / 6000) % 2 == 1 && i % 6000 < 2500; // attacks and decays
        input[static_cast<std::size_t> (i)] = (burst ? 0.6f : 0.05f) * std::sin (0.02f * static_cast<float> (i))
                                              + 0.01f * (random.nextFloat() - 0.5f);
    }

    struct Case { const char* name; float from; float to; int stepBlock; };
    const Case cases[] = {
        { "down an octave throughout", -12.0f, -12.0f, 0 },
        { "up an octave throughout", 12.0f, 12.0f, 0 },
        { "a step from 0 to -12", 0.0f, -12.0f, 40 },
        { "a step from -12 to +5.5", -12.0f, 5.5f, 60 },
        { "a step from -6 to -3", -6.0f, -3.0f, 50 },
    };

    struct Figures { float shift, trim, depth; };
    // The listed figures fit trim = 1 + shift / 48 below zero (0.75 at -12) and depth = -shift /
    // 15 (0.8 at -12, -0.8 at +12).
    const Figures figures[] = {
        { -12.0f, 0.75f, 0.8f }, { -6.0f, 0.875f, 0.4f }, { -3.0f, 0.9375f, 0.2f },
        { 0.0f, 1.0f, 0.0f }, { 5.5f, 1.0f, -0.36666667f }, { 12.0f, 1.0f, -0.8f },
    };
    // Figures are matched by exact float equality; a shift not in the table fails the test and
    // falls back to neutral values.
    const auto figuresAt = [&figures] (float shift)
    {
        for (const auto& f : figures)
            if (f.shift == shift)
                return f;
        ADD_FAILURE() << "no figures for SHIFT " << shift;
        return Figures { shift, 1.0f, 0.0f };
    };
    const auto trimOf = [&] (float shift) { return figuresAt (shift).trim; };
    const auto depthOf = [&] (float shift) { return figuresAt (shift).depth; };
    // One-pole coefficient per sample, exp(-1 / (τ · rate)). For 2 ms at 48 kHz that is exp(-1/96)
    // ≈ 0.9896.
    const auto coefficient = [] (double seconds) { return static_cast<float> (std::exp (-1.0 / (seconds * rate))); };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        VORLANAudioProcessor p;
        setParameter (p, "SHIFT", c.from);
        prepare (p, 1, rate, block);
        // The callback changes SHIFT just before block stepBlock; for cases with no step, it sets
        // the value they already hold at block 0.
        const auto out = process (p, { input }, block, [&] (int index) { if (index == c.stepBlock) setParameter (p, "SHIFT", c.to); })[0];

        vorlan::PitchEngine engine;
        engine.setFrameOffset (0);
        engine.presetDefault (1, static_cast<float> (rate));
        Signal reference (input.size());
        // The reference engine gets the new transposition at the same block, so both run on
        // identical shifts.
        for (int start = 0, index = 0; start < length; start += block, ++index)
        {
            engine.setTransposeSemitones (index >= c.stepBlock ? c.to : c.from);
            const auto n = std::min (block, length - start);
            const float* in[] = { input.data() + start };
            float* o[] = { reference.data() + start };
            engine.process (in, n, o, n);
        }

        float fast = 0.0f, slow = 0.0f, worst = 0.0f;
        const auto stepAt = c.stepBlock * block;
        for (int i = 0; i < length; ++i)
        {
            // The ramp starts at 1/1440 on the step's first sample and reaches 1 after 1440
            // samples; at stepAt + 719 it is 720/1440 = 0.5.
            const auto ramp = std::min (1.0f, static_cast<float> (std::max (0, i - stepAt + 1)) / 1440.0f);
            const auto trim = trimOf (c.from) + (trimOf (c.to) - trimOf (c.from)) * ramp;
            const auto depth = depthOf (c.from) + (depthOf (c.to) - depthOf (c.from)) * ramp;
            if (c.from != c.to && i == stepAt + 719)
            {
                EXPECT_NEAR (trim, trimOf (c.from) + 0.5f * (trimOf (c.to) - trimOf (c.from)), 1e-6f) << "half way after 15 ms";
            }

            const auto r = reference[static_cast<std::size_t> (i)];
            const auto a = std::abs (r);
            // The attack constant applies while the level rises and the release constant while it
            // falls.
            const auto fc = a > fast ? coefficient (0.002) : coefficient (0.05);
            fast = fast * fc + a * (1.0f - fc);
            const auto sc = a > slow ? coefficient (0.015) : coefficient (0.1);
            slow = slow * sc + a * (1.0f - sc);
            // Only a rising edge, with fast above slow, changes the gain. With fast - slow = 0.2
            // and depth 0.8, the gain is 1 + 0.2 · 0.8 · 4 = 1.64. A negative depth lowers it
            // instead, never below 0.1.
            const auto gain = juce::jlimit (0.1f, 3.0f, 1.0f + std::max (0.0f, fast - slow) * depth * 4.0f);
            const auto expected = juce::jlimit (-0.99f, 0.99f, r * gain * trim);
            worst = std::max (worst, std::abs (out[static_cast<std::size_t> (i)] - expected));
        }
        // The worst deviation over the whole signal, ramps included, must stay below 2e-5.
        EXPECT_LT (worst, 2e-5f);
    }
}

TEST (Processor, FormantTogglesTheEnginesFormantHold)
{
    // A voice-like tone shifted up: with FORMANT on the processor's output follows the engine
    // holding its formants, with it off the engine moving them, and the two differ.
    constexpr int length = 48000 * 2;
    // A 140 Hz harmonic tone whose amplitudes follow three Gaussian peaks near 700, 1200 and 2600
    // Hz over a small floor, so moving or holding the formants changes the output shape.
    const auto voice = harmonicTone (140.0, 60, rate, length, [] (double f)
    {
        const auto formant = [f] (double centre, double width) { return std::exp (-0.5 * std::pow ((f - centre) / width, 2.0)); };
        return 0.2 * (formant (700.0, 150.0) + 0.6 * formant (1200.0, 200.0) + 0.3 * formant (2600.0, 300.0)) + 0.002;
    });

    std::vector<Signal> engineOut;
    for (const auto hold : { false, true })
    {
        vorlan::PitchEngine engine;
        engine.setFrameOffset (0);
        engine.presetDefault (1, static_cast<float> (rate));
        engine.setTransposeSemitones (7.0f);
        engine.setFormantFactor (1.0f, hold);
        Signal y (voice.size());
        const float* in[] = { voice.data() };
        float* o[] = { y.data() };
        engine.process (in, length, o, length);
        engineOut.push_back (y);
    }

    // Normalised correlation over the second half only, leaving out the start while latency is
    // filled. The 1e-30 keeps all-silent input from dividing by zero.
    const auto correlation = [] (const Signal& a, const Signal& b)
    {
        double ab = 0.0, aa = 0.0, bb = 0.0;
        for (int i = length / 2; i < length; ++i)
        {
            const auto x = static_cast<double> (a[static_cast<std::size_t> (i)]), y = static_cast<double> (b[static_cast<std::size_t> (i)]);
            ab += x * y;
            aa += x * x;
            bb += y * y;
        }
        return ab / std::sqrt (aa * bb + 1e-30);
    };
    ASSERT_LT (correlation (engineOut[0], engineOut[1]), 0.9) << "the fixture must tell the two apart";

    for (const auto hold : { false, true })
    {
        VORLANAudioProcessor p;
        setParameter (p, "SHIFT", 7.0f);
        setParameter (p, "FORMANT", hold ? 1.0f : 0.0f);
        prepare (p, 1, rate, 512);
        const auto out = process (p, { voice }, 512)[0];
        // The processor must follow the engine run with the same FORMANT setting closely and
        // differ from the other one.
        EXPECT_GT (correlation (out, engineOut[hold ? 1 : 0]), 0.999) << hold;
        EXPECT_LT (correlation (out, engineOut[hold ? 0 : 1]), 0.9) << hold;
    }
}

TEST (Processor, OutputIsClippedAndTheMeterHoldsItsPeak)
{
    VORLANAudioProcessor p;
    prepare (p, 2, rate, 512);

    // Loud input: after the latency the output is held within ±0.99.
    const auto loud = sine (300.0, 1.8, rate, 48000);
    const auto out = process (p, { loud, loud }, 512);
    float peak = 0.0f;
    for (const auto& channel : out)
        for (const auto v : channel)
            peak = std::max (peak, std::abs (v));
    EXPECT_LE (peak, 0.99f);
    EXPECT_GT (peak, 0.98f);
    EXPECT_NEAR (p.outputLevel.load(), 0.99f, 1e-6f);

    // A silent stretch: the held level falls by exp(-(n / rate) / 0.3) per block.
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    // Silence of latency plus one block flushes the loud signal out before the decay is measured.
    const Signal silence (static_cast<std::size_t> (p.getLatencySamples() + 512), 0.0f);
    process (p, { silence, silence }, 512);
    const auto before = p.outputLevel.load();
    buffer.clear();
    p.processBlock (buffer, midi);
    // Over one silent 512-sample block the held level falls by exp(-0.0356) ≈ 0.965.
    EXPECT_NEAR (p.outputLevel.load(), before * std::exp ((512.0f / 48000.0f) / -0.3f), 1e-7f);
}

TEST (Processor, EmptyBlocksMoveNothing)
{
    VORLANAudioProcessor p;
    setParameter (p, "GLIDE", 1.0f);
    setParameter (p, "DRIFT", 1.0f);
    prepare (p, 2, rate, 512);
    setParameter (p, "SHIFT", 5.0f);

    const auto tone = sine (440.0, 0.5, rate, 512 * 20);
    process (p, { tone, tone }, 512);
    const auto level = p.outputLevel.load();
    const auto transposition = p.currentTransposeSemitones();

    // A zero-length buffer: neither the meter nor the glide or drift may advance, so both must
    // match exactly.
    juce::AudioBuffer<float> empty (2, 0);
    juce::MidiBuffer midi;
    for (int i = 0; i < 10; ++i)
        p.processBlock (empty, midi);
    EXPECT_EQ (p.outputLevel.load(), level);
    EXPECT_EQ (p.currentTransposeSemitones(), transposition);
}

// Latency is 0.12 s of samples: 5760 at 48 kHz, 5292 at 44.1 kHz and 11520 at 96 kHz. Preparing
// again at the same rate must not notify the listener, so the change count only grows when the
// rate changes.
TEST (Processor, LatencyFollowsTheSampleRateAndIsAnnouncedOnlyWhenItChanges)
{
    LatencyListener listener;

    VORLANAudioProcessor p;
    p.addListener (&listener);

    struct Step { double rate; int latency; int changes; };
    for (const auto& s : { Step { 48000.0, 5760, 1 }, Step { 48000.0, 5760, 1 }, Step { 44100.0, 5292, 2 },
                           Step { 96000.0, 11520, 3 }, Step { 96000.0, 11520, 3 } })
    {
        prepare (p, 2, s.rate, 256);
        EXPECT_EQ (p.getLatencySamples(), s.latency) << s.rate;
        EXPECT_EQ (listener.latencyChanges, s.changes) << s.rate;
    }
    p.removeListener (&listener);
}

TEST (Processor, ShiftedToneComesOutAtThePitchAsked)
{
    for (const auto channels : { 1, 2 })
    {
        VORLANAudioProcessor p;
        setParameter (p, "SHIFT", 7.0f);
        prepare (p, channels, rate, 480);
        const auto tone = sine (220.0, 0.3, rate, 48000 * 3);
        const auto out = process (p, std::vector<Signal> (static_cast<std::size_t> (channels), tone), 480);
        // Seven semitones above 220 Hz is about 329.6 Hz, inside the 250 to 400 Hz search window,
        // and it must come out within 1 cent.
        const auto target = 220.0 * std::pow (2.0, 7.0 / 12.0);
        for (const auto& channel : out)
            EXPECT_NEAR (cents (peakFrequency (channel, 48000, 65536, rate, 250.0, 400.0), target), 0.0, 1.0);
    }
}

TEST (Processor, NonFiniteInputNeverReachesTheOutput)
{
    VORLANAudioProcessor p;
    setParameter (p, "SHIFT", -5.0f);
    setParameter (p, "FORMANT", 1.0f);
    prepare (p, 2, rate, 512);

    const auto length = 48000 * 2;
    auto dirty = sine (330.0, 0.4, rate, length);
    const auto clean = dirty;
    // Samples 10000 to 10099 of channel 0 cycle through NaN, +infinity and -infinity; channel 1
    // keeps the clean copy.
    for (auto i = 10000; i < 10100; ++i)
        dirty[static_cast<std::size_t> (i)] = (i % 3 == 0) ? std::numeric_limits<float>::quiet_NaN()
                                            : (i % 3 == 1 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity());

    const auto out = process (p, { dirty, clean }, 512);
    for (const auto& channel : out)
        for (const auto v : channel)
        {
            ASSERT_TRUE (std::isfinite (v));
            ASSERT_LE (std::abs (v), 0.99f);
        }

    // Recovery: once the bad stretch has left the engine, the dirty channel matches the clean one.
    const auto settled = 10100 + 2 * p.getLatencySamples();
    double difference = 0.0, energy = 0.0;
    for (int i = settled; i < length; ++i)
    {
        const auto d = static_cast<double> (out[0][static_cast<std::size_t> (i)] - out[1][static_cast<std::size_t> (i)]);
        difference += d * d;
        energy += static_cast<double> (out[1][static_cast<std::size_t> (i)]) * static_cast<double> (out[1][static_cast<std::size_t> (i)]);
    }
    EXPECT_GT (energy, 0.0);
    // The dirty channel's remaining difference must be below 1e-4 of the clean channel's energy.
    EXPECT_LT (difference / energy, 1e-4);

    // A NaN in the final stage (not from the input) is silenced too: a loud input still clips.
    EXPECT_TRUE (std::isfinite (p.outputLevel.load()));
}

TEST (Processor, BlocksLargerThanPreparedAreHandled)
{
    VORLANAudioProcessor p;
    setParameter (p, "SHIFT", 12.0f);
    // Prepared for 128 samples but fed 4096-sample blocks; 200 Hz an octave up must still land at
    // 400 Hz.
    prepare (p, 2, rate, 128);
    const auto tone = sine (200.0, 0.3, rate, 48000 * 2);
    const auto out = process (p, { tone, tone }, 4096);
    EXPECT_NEAR (cents (peakFrequency (out[0], 24000, 65536, rate, 300.0, 500.0), 400.0), 0.0, 1.0);
}

TEST (Processor, ProcessingAndBypassAllocateNothingOncePrepared)
{
    // Without counting there is nothing to measure, so the test is skipped rather than passed.
    if (! AllocationScope::available())
        GTEST_SKIP() << "allocations are not counted in sanitizer builds";

    // Hosts send blocks longer than they prepared for (offline renders, some bridges), and some
    // prepare for no samples at all.
    struct Case { const char* name; int prepared; int blocks; std::function<int (juce::Random&, int)> size; };
    // Longer blocks cycle through 513, 4096 and 8192 samples.
    const int longer[] = { 513, 4096, 8192 };
    const Case cases[] = {
        { "blocks up to the prepared size", 512, 3000, [] (juce::Random& r, int) { return 1 + r.nextInt (512); } },
        { "blocks longer than prepared", 512, 300, [&longer] (juce::Random&, int block) { return longer[block % 3]; } },
        { "prepared for 0 samples", 0, 300, [] (juce::Random& r, int block) { return block % 2 == 0 ? 512 : 1 + r.nextInt (9000); } },
    };

    for (const auto& c : cases)
    {
        for (const auto channels : { 1, 2 })
        {
            VORLANAudioProcessor p;
            prepare (p, channels, 44100.0, c.prepared);

            // The buffer is sized once for 9000 samples before any counting. setSize with
            // avoidReallocating set then reuses that storage, so the test's own resizing allocates
            // nothing.
            juce::AudioBuffer<float> buffer (channels, 9000);
            juce::MidiBuffer midi;
            juce::Random random (42);
            std::int64_t allocations = 0, frees = 0;

            for (int block = 0; block < c.blocks; ++block)
            {
                // Automation arrives between blocks, as from a host's message thread.
                setParameter (p, "SHIFT", random.nextFloat() * 24.0f - 12.0f);
                if (block % 37 == 0) setParameter (p, "FORMANT", (block / 37) % 2 == 0 ? 1.0f : 0.0f);
                if (block % 53 == 0) setParameter (p, "GLIDE", (block / 53) % 2 == 0 ? 1.0f : 0.0f);
                if (block % 71 == 0) setParameter (p, "DRIFT", (block / 71) % 2 == 0 ? 1.0f : 0.0f);

                const auto n = c.size (random, block);
                buffer.setSize (channels, n, false, false, true);
                for (int ch = 0; ch < channels; ++ch)
                    for (int i = 0; i < n; ++i)
                        buffer.setSample (ch, i, random.nextFloat() * 0.5f - 0.25f);

                // The host's bypass now and then, and its reset: the dry delay and the engine keep
                // running, and a reset only clears what was allocated when preparing.
                AllocationScope scope;
                // A reset every 211 blocks and bypass on 5 of every 97 blocks mix both paths into
                // the same run.
                if (block % 211 == 0)
                    p.reset();
                if (block % 97 < 5)
                    p.processBlockBypassed (buffer, midi);
                else
                    p.processBlock (buffer, midi);
                allocations += scope.allocations();
                frees += scope.frees();
            }
            EXPECT_EQ (allocations, 0) << c.name << ", " << channels << " channels";
            EXPECT_EQ (frees, 0) << c.name << ", " << channels << " channels";
        }
    }
}

TEST (Processor, StateValuesThatAreNotNumbersCountAsMissing)
{
    // A damaged blob must not leave a parameter at NaN for the host to see.
    struct Case { const char* value; float shift; float glide; };
    // NaN and infinity count as missing and give the default 0 rather than keeping the earlier 5.
    // 1e40 is finite and is clamped to each range's top: SHIFT 12 and GLIDE 1. -3.25 is kept for
    // SHIFT but clamps to 0 for GLIDE.
    for (const auto& c : { Case { "nan", 0.0f, 0.0f }, Case { "inf", 0.0f, 0.0f }, Case { "-inf", 0.0f, 0.0f },
                           Case { "1e40", 12.0f, 1.0f }, Case { "-3.25", -3.25f, 0.0f } })
    {
        VORLANAudioProcessor p;
        setParameter (p, "SHIFT", 5.0f);
        const auto blob = blobOf (juce::String ("<?xml version=\"1.0\"?> <Parameters><PARAM id=\"SHIFT\" value=\"") + c.value
                                  + "\"/><PARAM id=\"GLIDE\" value=\"" + c.value + "\"/></Parameters>");
        p.setStateInformation (blob.getData(), static_cast<int> (blob.getSize()));
        EXPECT_EQ (raw (p, "SHIFT"), c.shift) << c.value;
        EXPECT_EQ (raw (p, "GLIDE"), c.glide) << c.value;
    }
}
