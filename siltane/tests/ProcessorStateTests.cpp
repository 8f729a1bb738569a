// Parameters, the saved state, presets and undo.

#include "SiltaneTestSupport.h"

#include <csignal>
#include <cstring>
#include <sys/resource.h>

using namespace siltane::testing;
using suite::testing::restoreState;
using suite::testing::saveState;

namespace
{
// A processor made ready to play, with a temporary folder of its own for the files a test writes.
// Members are destroyed in reverse order, so the processor goes first and the folder after it: a
// loaded sample's file outlives the processor that names it.
struct Instrument
{
    Instrument() { processor.prepareToPlay (44100.0, 256); }

    // Writes `length` frames at a constant 0.5, at the rate the processor is prepared with. A flat
    // level has no silent stretch, so a grain is heard wherever it reads, and a test need only ask
    // for a peak above zero.
    juce::File writeSample (const juce::String& name = "sample.wav", int length = 1000)
    {
        const auto file = folder.file (name);
        suite::testing::writeWavFile (file, constantSample (length, 0.5f), 44100.0, 32);
        return file;
    }

    // Plays note 60 for eight blocks of 256 and sends no note off. A second call on the same
    // instrument therefore starts with the first note still held.
    float playedPeak() { return peak (render (processor, 2048, 256, notesOn ({ 60 }))); }

    TemporaryFolder folder;
    SiltaneAudioProcessor processor;
};

// Takes the state through the same binary form a host stores, then back to XML. The result is null
// when the bytes are not such a blob, so callers assert on it before reading a child.
std::unique_ptr<juce::XmlElement> stateXml (SiltaneAudioProcessor& processor)
{
    const auto state = saveState (processor);
    return juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
}
} // namespace

// Rows are matched to the processor's parameters by position, not by id, so the order is checked
// along with the names, ranges and defaults. A new parameter needs its row at its own place in the
// table, and the count below raised with it.
TEST (SiltaneParameters, LayoutAsHostsSeeIt)
{
    SiltaneAudioProcessor processor;
    const auto& parameters = processor.getParameters();
    // The loop below runs over the rows, so a twentieth parameter at the end would go unnoticed
    // without this count. It also keeps the index within the list.
    ASSERT_EQ (parameters.size(), 19);

    struct Row
    {
        const char* id;
        const char* name;
        float minimum, maximum, defaultValue;
    };
    const Row rows[] = {
        { ids::position, "Position", 0.0f, 1.0f, 0.0f },
        { ids::positionSpeed, "Speed", -2.0f, 2.0f, 1.0f },
        { ids::attack, "Attack", 0.0f, 5.0f, 0.01f },
        { ids::decay, "Decay", 0.0f, 5.0f, 0.01f },
        { ids::sustain, "Sustain", 0.0f, 1.0f, 1.0f },
        { ids::release, "Release", 0.0f, 5.0f, 0.01f },
        { ids::transpose, "Transpose", -72.0f, 24.0f, 0.0f },
        { ids::gain, "Gain", -48.0f, 12.0f, 0.0f },
        { ids::grainNumber, "Grain Number", 1.0f, 7.0f, 1.0f },
        { ids::dispersionModAmount, "Grain Dispersion Movement Amount", 0.0f, 1.0f, 0.0f },
        { ids::dispersionModFrequency, "Grain Dispersion Movement Frequency", 0.00001f, 20.0f, 0.1f },
        { ids::dispersionModWaveform, "Grain Dispersion Movement Waveform", 0.0f, 5.0f, 0.0f },
        { ids::positionModAmount, "Read Position Movement Amount", 0.0f, 1.0f, 0.0f },
        { ids::positionModFrequency, "Read Position Movement Frequency", 0.00001f, 20.0f, 0.1f },
        { ids::positionModWaveform, "Read Position Movement Waveform", 0.0f, 5.0f, 0.0f },
        { ids::dispersion, "Gain Dispersion", 0.0f, 1.0f, 0.5f },
        { ids::spread, "Read Position Spread", 0.0f, 1.0f, 0.0f },
        { ids::startCut, "Start Cut", 0.0f, 1.0f, 0.0f },
        { ids::endCut, "End  Cut", 0.0f, 1.0f, 1.0f },
    };

    for (size_t i = 0; i < std::size (rows); ++i)
    {
        const auto& row = rows[i];
        // The processor hands out the base parameter type, which has no range to ask for. The cast
        // reaches the type that does, and a parameter of another kind stops the test here.
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (parameters[(int) i]);
        ASSERT_NE (parameter, nullptr);
        EXPECT_EQ (parameter->getParameterID(), row.id);
        // 100 is the longest text accepted. The longest name in the table has 35 characters, so
        // nothing is cut before the comparison.
        EXPECT_EQ (parameter->getName (100), row.name);
        const auto& range = parameter->getNormalisableRange();
        EXPECT_FLOAT_EQ (range.start, row.minimum) << row.id;
        EXPECT_FLOAT_EQ (range.end, row.maximum) << row.id;
        // The default is held as a proportion from 0 to 1 and has to come back through the range,
        // skew included. That can round, hence a tolerance where the ends of the range are
        // compared as floats.
        EXPECT_NEAR (range.convertFrom0to1 (parameter->getDefaultValue()), row.defaultValue, 1.0e-6f) << row.id;
    }

    // The speed's skew is the same either side of a frozen grain.
    const auto& speed = processor.getParameterTree().getParameter (ids::positionSpeed)->getNormalisableRange();
    EXPECT_TRUE (speed.symmetricSkew);
    // With a symmetric skew the middle of the control is the middle of -2 to 2, which is 0. A
    // one-sided skew would move the frozen grain away from the centre.
    EXPECT_NEAR (speed.convertFrom0to1 (0.5f), 0.0f, 1.0e-6f);
    // The 1.0 is a proportion, not a waveform number: it stands for the end of the range, 5, the
    // last of the six waveforms.
    EXPECT_EQ (processor.getParameterTree().getParameter (ids::positionModWaveform)->getText (1.0f, 100),
               "Sample and hold");
}

TEST (SiltaneState, RoundTripWithSampleFoldersAndKeySync)
{
    Instrument source;
    const auto sampleFile = source.writeSample();
    source.processor.setSamplePath (sampleFile);
    ASSERT_TRUE (source.processor.loadSample());
    source.processor.setLastSampleDir (source.folder.getFolder());
    source.processor.setLastPresetDir (source.folder.getFolder().getChildFile ("presets"));
    source.processor.setKeySync (true);
    // Both values differ from their defaults (1 for the grain number, 1 for the end cut), so a
    // state that lost them would not pass by luck.
    setParameter (source.processor, ids::grainNumber, 5.0f);
    setParameter (source.processor, ids::endCut, 0.25f);

    // The layout of the saved document: the parameters, then the four extras.
    const auto xml = stateXml (source.processor);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "parent");
    juce::StringArray tags;
    for (const auto* child : xml->getChildIterator())
        tags.add (child->getTagName());
    // One joined string checks names, order and number together: a child added, dropped or moved
    // changes it.
    EXPECT_EQ (tags.joinIntoString (","), "SiltaneParameters,file,lastSampleDir,lastPresetDir,keySync");
    EXPECT_EQ (xml->getChildByName ("file")->getStringAttribute ("path"), sampleFile.getFullPathName());
    EXPECT_EQ (xml->getChildByName ("keySync")->getStringAttribute ("value"), "1");

    Instrument copy;
    // Nothing here calls loadSample on the copy, so a ready sample below means that the restore
    // itself loaded the file at the saved path. That file lies in the source's folder, which is
    // why the source has to be alive still.
    restoreState (copy.processor, saveState (source.processor));
    // Comparing whole blobs covers what the single checks below leave out, such as the other
    // parameters and the sample folder.
    EXPECT_EQ (saveState (copy.processor), saveState (source.processor));
    EXPECT_TRUE (copy.processor.getKeySync());
    EXPECT_TRUE (copy.processor.isSampleReady());
    EXPECT_EQ (copy.processor.getLastPresetDir(), source.processor.getLastPresetDir());
    EXPECT_FLOAT_EQ (parameterValue (copy.processor, ids::grainNumber), 5.0f);
    EXPECT_GT (copy.playedPeak(), 0.0f);
}

// The restores run one after another on a single instrument, so each starts from what the one
// before left behind. Key sync and a loaded sample are set first, to show which of them a partial
// state touches.
TEST (SiltaneState, PartialStatesChangeOnlyWhatTheyHold)
{
    Instrument instrument;
    instrument.processor.setSamplePath (instrument.writeSample());
    ASSERT_TRUE (instrument.processor.loadSample());
    instrument.processor.setKeySync (true);

    // Without "file", the sample stays; a key sync value other than "1" is off.
    restoreState (instrument.processor,
                  suite::testing::binaryXml (R"(<parent><keySync value="true"/>)"
                                             R"(<SiltaneParameters><PARAM id="gain" value="-6"/></SiltaneParameters>)"
                                             R"(</parent>)"));
    // Key sync was on before the restore, so "true" has really switched it off and was not merely
    // passed over. The element also stands before the parameters here, the reverse of the saved
    // order, and both are still taken.
    EXPECT_FALSE (instrument.processor.getKeySync());
    EXPECT_TRUE (instrument.processor.isSampleReady());
    EXPECT_FLOAT_EQ (parameterValue (instrument.processor, ids::gain), -6.0f);
    EXPECT_GT (instrument.playedPeak(), 0.0f);

    // A file that has gone: everything else is restored, the path kept, nothing plays.
    const auto gone = instrument.folder.file ("gone.wav");
    restoreState (instrument.processor,
                  suite::testing::binaryXml ("<parent><file path=\"" + gone.getFullPathName() + "\"/>" +
                                             R"(<keySync value="1"/><lastSampleDir path="/tmp"/></parent>)"));
    EXPECT_TRUE (instrument.processor.getKeySync());
    EXPECT_EQ (instrument.processor.getLastSampleDir(), "/tmp");
    EXPECT_EQ (instrument.processor.getSamplePath(), gone.getFullPathName());
    // The 1000 frames loaded earlier must be dropped, not kept under the new path: otherwise the
    // instrument would play one sample and save the name of another.
    EXPECT_FALSE (instrument.processor.isSampleReady());
    EXPECT_EQ (instrument.processor.getSampleLength(), 0);
    // The note from the earlier playedPeak has had no note off, so this silence covers a voice
    // that was already sounding as well as the new note.
    EXPECT_EQ (instrument.playedPeak(), 0.0f);

    // A relative or empty path names nothing we could have saved.
    for (const auto* path : { "", "sample.wav", "../sample.wav" })
    {
        restoreState (instrument.processor,
                      suite::testing::binaryXml ("<parent><file path=\"" + juce::String (path) + "\"/></parent>"));
        EXPECT_FALSE (instrument.processor.isSampleReady()) << path;
    }
}

TEST (SiltaneState, APathNotAbsoluteHereIsKeptForTheNextSave)
{
    // A state from another system or edited by hand: its paths name nothing here, so
    // nothing loads, but the next save writes them as they came.
    for (const juce::String path : { "sample.wav", "../samples/kick.wav", "C:\\Samples\\kick.wav" })
    {
        // Each path gets a new instrument with a sample already loaded. The checks then show that
        // the restore took the old sample away, which an instrument empty from the start could not
        // show.
        Instrument instrument;
        instrument.processor.setSamplePath (instrument.writeSample());
        ASSERT_TRUE (instrument.processor.loadSample());

        // The same attribute goes into the sample, sample folder and preset folder elements, so
        // one path tests all three.
        const auto attribute = "path=\"" + path + "\"";
        restoreState (instrument.processor,
                      suite::testing::binaryXml ("<parent><file " + attribute + "/><lastSampleDir " + attribute +
                                                 "/><lastPresetDir " + attribute + "/></parent>"));
        EXPECT_FALSE (instrument.processor.isSampleReady()) << path;
        EXPECT_EQ (instrument.playedPeak(), 0.0f) << path;
        EXPECT_EQ (instrument.processor.getSamplePath(), path);

        const auto xml = stateXml (instrument.processor);
        ASSERT_NE (xml, nullptr);
        // The text must come back unchanged. A path resolved against the working directory, or
        // turned into a file and back, would differ from what was restored and lose its meaning on
        // the system it came from.
        for (const auto* tag : { "file", "lastSampleDir", "lastPresetDir" })
            EXPECT_EQ (xml->getChildByName (tag)->getStringAttribute ("path"), path) << tag;
    }
}

TEST (SiltaneState, ForeignOrCorruptBlobsAreIgnored)
{
    Instrument instrument;
    setParameter (instrument.processor, ids::grainNumber, 4.0f);
    instrument.processor.setKeySync (true);
    // The reference for every blob below: four grains and key sync on, neither of them the value
    // the blobs carry. A blob taken even in part shows up as a difference in the bytes.
    const auto before = saveState (instrument.processor);

    Instrument other;
    setParameter (other.processor, ids::grainNumber, 2.0f);
    // The state handed over for damaging holds two grains, so a blob wrongly accepted would
    // replace the four set above.
    auto blobs = suite::testing::badStateBlobs (saveState (other.processor), "parent", ids::grainNumber);

    // Puts a key sync of 0 ahead of the parameters under test. A restore that applied key sync
    // first and refused the parameters afterwards would leave it off and fail, so a state has to
    // be judged whole before any of it is applied.
    const auto inParent = [] (const juce::String& parameters)
    { return suite::testing::binaryXml ("<parent><keySync value=\"0\"/>" + parameters + "</parent>"); };
    blobs.push_back (
        { "a NaN parameter", inParent (R"(<SiltaneParameters><PARAM id="gain" value="nan"/></SiltaneParameters>)") });
    // The child is called X, not PARAM, but has the same id and value attributes. The bad value
    // must be found whatever the element's tag.
    blobs.push_back ({ "an infinite parameter under another tag",
                       inParent (R"(<SiltaneParameters><X id="gain" value="inf"/></SiltaneParameters>)") });
    // 4294967297 is 2 to the power 32, plus 1. An exponent kept in 32 bits would wrap round to 1
    // and read the value as 10, a gain inside the range of -48 to 12 that would pass for a good
    // one.
    blobs.push_back (
        { "a ten-digit exponent",
          inParent (R"(<SiltaneParameters><PARAM id="gain" value="1e4294967297"/></SiltaneParameters>)") });
    blobs.push_back (
        { "a root differing in case", suite::testing::binaryXml ("<Parent><keySync value=\"0\"/></Parent>") });

    for (const auto& bad : blobs)
    {
        restoreState (instrument.processor, bad.blob);
        EXPECT_EQ (saveState (instrument.processor), before) << bad.what;
    }

    // The parameters' element matched in another case is not taken: the tree keeps its
    // own type, which every later save writes.
    restoreState (instrument.processor,
                  inParent (R"(<siltaneparameters><PARAM id="gain" value="-3"/></siltaneparameters>)"));
    // The gain is still at its default, so 0 means that the -3 was not taken. Only the gain and
    // the tree's type are checked here, not the whole state as in the loop above.
    EXPECT_FLOAT_EQ (parameterValue (instrument.processor, ids::gain), 0.0f);
    EXPECT_EQ (instrument.processor.getParameterTree().state.getType().toString(), ids::stateType);
}

TEST (SiltanePresets, SaveAndLoadRememberTheFolder)
{
    Instrument instrument;
    setParameter (instrument.processor, ids::transpose, -12.0f);
    const auto preset = instrument.folder.file ("presets/low.xml");
    // Saving does not create the folder, as the last part of this test shows, so it has to exist
    // beforehand.
    ASSERT_TRUE (preset.getParentDirectory().createDirectory());

    // Taken before the save on purpose. Saving changes the remembered preset folder, which is
    // itself part of the state, so a blob taken afterwards would differ from the file.
    const auto state = saveState (instrument.processor);
    ASSERT_TRUE (instrument.processor.savePreset (preset));
    EXPECT_EQ (instrument.processor.getLastPresetDir(), preset.getParentDirectory().getFullPathName());

    // The file holds exactly the state blob.
    juce::MemoryBlock bytes;
    ASSERT_TRUE (preset.loadFileAsData (bytes));
    EXPECT_EQ (bytes, state);

    Instrument other;
    EXPECT_TRUE (other.processor.loadPreset (preset));
    EXPECT_FLOAT_EQ (parameterValue (other.processor, ids::transpose), -12.0f);

    // A file that is not a state changes nothing but the remembered folder.
    const auto notAPreset = instrument.folder.file ("elsewhere/notes.xml");
    // Creating the file also creates the folder "elsewhere" above it. That folder is unlike the
    // one the valid preset came from, so the change of the remembered folder can be seen.
    notAPreset.create();
    notAPreset.replaceWithText ("<notes/>");
    EXPECT_FALSE (other.processor.loadPreset (notAPreset));
    EXPECT_FLOAT_EQ (parameterValue (other.processor, ids::transpose), -12.0f);
    EXPECT_EQ (other.processor.getLastPresetDir(), notAPreset.getParentDirectory().getFullPathName());

    // Saving into a folder that does not exist fails and keeps the folder.
    EXPECT_FALSE (other.processor.savePreset (instrument.folder.file ("missing/x.xml")));
    EXPECT_EQ (other.processor.getLastPresetDir(), notAPreset.getParentDirectory().getFullPathName());
}

// Lowers the process's own file size limit to make a write fail. The limit and the signal handler
// belong to the whole process, so both are put back before anything is checked.
TEST (SiltanePresets, AFailedSaveLeavesTheOldPresetWhole)
{
    Instrument instrument;
    const auto preset = instrument.folder.file ("keep.xml");
    ASSERT_TRUE (instrument.processor.savePreset (preset));
    juce::MemoryBlock original;
    ASSERT_TRUE (preset.loadFileAsData (original));

    // Files may grow no larger than 100 bytes: the write of the new state fails
    // part-way, as on a full disk.
    setParameter (instrument.processor, ids::gain, -20.0f);
    // By default this signal ends the process when a write passes the limit. Ignored, it lets the
    // write return an error instead, which is what savePreset has to cope with.
    const auto previousHandler = std::signal (SIGXFSZ, SIG_IGN);
    rlimit previousLimit {};
    ASSERT_EQ (getrlimit (RLIMIT_FSIZE, &previousLimit), 0);
    // Only the soft limit is lowered and the hard one is copied as it was. A process without
    // privileges may raise its soft limit again up to the hard one, but could not undo a lowered
    // hard limit.
    rlimit smallLimit = previousLimit;
    smallLimit.rlim_cur = 100;
    ASSERT_EQ (setrlimit (RLIMIT_FSIZE, &smallLimit), 0);

    // The result is kept and checked only after the limit is back. A failing check here could
    // itself have to write more than 100 bytes to a log file, and an assertion would leave the
    // test with the limit still in force.
    const auto saved = instrument.processor.savePreset (preset);

    // The limit goes back before the handler. The other way round, a write past 100 bytes between
    // the two calls could end the process.
    setrlimit (RLIMIT_FSIZE, &previousLimit);
    std::signal (SIGXFSZ, previousHandler);

    EXPECT_FALSE (saved);
    juce::MemoryBlock after;
    ASSERT_TRUE (preset.loadFileAsData (after));
    EXPECT_EQ (after, original);
    // Only keep.xml may be in the folder: no sample was written in this test, so a second file
    // would be a temporary one left by the failed save.
    EXPECT_EQ (instrument.folder.getFolder().getNumberOfChildFiles (juce::File::findFiles), 1); // no leftovers
}

TEST (SiltaneUndo, OneGestureIsOneStepAndARestoreClearsTheHistory)
{
    Instrument instrument;
    auto& processor = instrument.processor;
    auto& undo = processor.getUndoManager();
    auto& tree = processor.getParameterTree();

    // What a slider's attachment does for one drag: a new transaction, then values.
    auto drag = [&] (const char* id, std::initializer_list<float> values)
    {
        juce::ParameterAttachment attachment (
            *tree.getParameter (id), [] (float) {}, &undo);
        // With an undo manager attached, beginning the gesture opens a new transaction. That is
        // what separates this drag from the one before.
        attachment.beginGesture();
        for (const auto value : values)
            attachment.setValueAsPartOfGesture (value);
        attachment.endGesture();
        // The copy is thrown away: the call is made for its side effect. Until the values are in
        // the tree the undo manager has nothing to take back, and left until after the next drag
        // had begun, they would join that drag's step.
        tree.copyState(); // the tree takes the parameters' values, as its timer would
    };

    drag (ids::gain, { -1.0f, -2.0f, -3.0f });
    drag (ids::grainNumber, { 2.0f, 3.0f });
    ASSERT_FLOAT_EQ (parameterValue (processor, ids::gain), -3.0f);

    // Steps come back newest first: the grain number goes from 3 to its default of 1 while the
    // gain stays at -3. The next undo takes the gain straight to 0, not to -2, since the drag's
    // three values are one step.
    ASSERT_TRUE (undo.undo());
    EXPECT_FLOAT_EQ (parameterValue (processor, ids::grainNumber), 1.0f);
    EXPECT_FLOAT_EQ (parameterValue (processor, ids::gain), -3.0f);
    ASSERT_TRUE (undo.undo());
    EXPECT_FLOAT_EQ (parameterValue (processor, ids::gain), 0.0f);
    ASSERT_TRUE (undo.redo());
    EXPECT_FLOAT_EQ (parameterValue (processor, ids::gain), -3.0f);

    // The voices follow an undo like any change.
    render (processor, 256, 256);
    EXPECT_EQ (processor.getVoice (0).getGrainNumber(), 1);

    // Restoring a state (or loading a preset) starts a new history; the sample, the
    // folders and key sync are never part of it.
    drag (ids::gain, { -9.0f });
    // The state restored is the processor's own, so no value changes. The history must be cleared
    // by the restore itself and not as a result of some difference.
    restoreState (processor, saveState (processor));
    EXPECT_FALSE (undo.canUndo());
    processor.setKeySync (true);
    EXPECT_FALSE (undo.canUndo());
}

TEST (SiltaneVoices, FollowEveryParameter)
{
    Instrument instrument;
    auto& processor = instrument.processor;
    processor.setSamplePath (instrument.writeSample());
    ASSERT_TRUE (processor.loadSample());

    // The values set here differ from the defaults except for the dispersion of 0.5. The last
    // checks of this test rely on the grain number of 6 set here.
    setParameter (processor, ids::grainNumber, 6.0f);
    setParameter (processor, ids::dispersion, 0.5f);
    setParameter (processor, ids::dispersionModAmount, 0.6f);
    setParameter (processor, ids::dispersionModFrequency, 7.0f);
    setParameter (processor, ids::dispersionModWaveform, (float) ids::square);
    setParameter (processor, ids::positionModFrequency, 2.0f);
    setParameter (processor, ids::positionModWaveform, (float) ids::triangle);
    setParameter (processor, ids::transpose, 12.0f);
    processor.setKeySync (true);

    // Nothing reaches a voice before the next block.
    EXPECT_EQ (processor.getVoice (0).getGrainNumber(), 1);
    render (processor, 256, 256);

    for (int v = 0; v < SiltaneAudioProcessor::numVoices; ++v)
    {
        auto& voice = processor.getVoice (v);
        EXPECT_EQ (voice.getGrainNumber(), 6);
        // With six grains, grain 3 is halfway: its offset is 2 × 0.5 × 3 ÷ 6 = 0.5, and its share
        // of the movement on the next line is 0.6 × 3 ÷ 6 = 0.3.
        EXPECT_NEAR (voice.getRampBank()[3].getPhaseOffsetTarget(), 0.5, 1.0e-6);
        EXPECT_NEAR (voice.getRampBank()[3].getModulationDepthTarget(), 0.3, 1.0e-6);
        EXPECT_DOUBLE_EQ (voice.getDispersionLfo().getFrequency(), 7.0);
        EXPECT_EQ (voice.getDispersionLfo().getWaveform(), ids::square);
        EXPECT_DOUBLE_EQ (voice.getPositionLfo().getFrequency(), 2.0);
        EXPECT_EQ (voice.getPositionLfo().getWaveform(), ids::triangle);
    }

    // A note plays an octave up.
    render (processor, 256, 256, notesOn ({ 57 }));
    // Which voice takes the note is left open, so the active one is searched for. Note 57 is 220
    // Hz, and twelve semitones up doubles it to 440.
    bool found = false;
    for (int v = 0; v < SiltaneAudioProcessor::numVoices; ++v)
        if (processor.getVoice (v).isVoiceActive())
            found = processor.getVoice (v).getNoteFrequency() == 440.0f;
    EXPECT_TRUE (found);

    // A NaN from a host never reaches them.
    processor.parameterChanged (ids::gain, std::numeric_limits<float>::quiet_NaN());
    processor.parameterChanged (ids::grainNumber, std::numeric_limits<float>::infinity());
    render (processor, 256, 256);
    EXPECT_EQ (processor.getVoice (0).getGrainNumber(), 6);
}

TEST (SiltaneVoices, EveryParameterReachesEveryVoice)
{
    // One row per parameter: a value away from its default, and what a voice shows of
    // it after the next block. Four grains are set first, so the dispersion has
    // grains to move apart.
    using Voice = const SynthVoice&;
    // `observe` reads the one figure in a voice that the parameter should move. Where a voice
    // offers a target it reads that, so one block is enough and no glide has to finish first.
    struct Row
    {
        const char* id;
        float value;
        double expected;
        std::function<double (Voice)> observe;
    };
    // Expected values are in the voice's terms, not the parameter's. A gain of -6 dB is 10 to the
    // power -6 ÷ 20, about 0.501, and a movement amount of 0.5 gives grain 2 of 4 a depth of 0.5 ×
    // 2 ÷ 4 = 0.25.
    const Row rows[] = {
        { ids::position, 0.25f, 0.25, [] (Voice v) { return v.getPositionTarget(); } },
        { ids::positionSpeed, -0.5f, -0.5, [] (Voice v) { return v.getSpeedTarget(); } },
        { ids::attack, 0.5f, 0.5, [] (Voice v) { return (double) v.getEnvelopeParameters().attack; } },
        { ids::decay, 0.25f, 0.25, [] (Voice v) { return (double) v.getEnvelopeParameters().decay; } },
        { ids::sustain, 0.5f, 0.5, [] (Voice v) { return (double) v.getEnvelopeParameters().sustain; } },
        { ids::release, 1.5f, 1.5, [] (Voice v) { return (double) v.getEnvelopeParameters().release; } },
        // The voices' last note, A4, an octave up.
        { ids::transpose, 12.0f, 880.0, [] (Voice v) { return (double) v.getNoteFrequency(); } },
        { ids::gain, -6.0f, std::pow (10.0, -0.3), [] (Voice v) { return (double) v.getGainTarget(); } },
        { ids::grainNumber, 6.0f, 6.0, [] (Voice v) { return (double) v.getGrainNumber(); } },
        // Grain k's share of the movement is k ÷ N of the amount.
        { ids::dispersionModAmount, 0.5f, 0.25,
          [] (Voice v) { return v.getRampBank()[2].getModulationDepthTarget(); } },
        { ids::dispersionModFrequency, 3.0f, 3.0, [] (Voice v) { return v.getDispersionLfo().getFrequency(); } },
        { ids::dispersionModWaveform, 3.0f, 3.0, [] (Voice v) { return (double) v.getDispersionLfo().getWaveform(); } },
        // The whole region (cuts 0 and 1) times the amount.
        { ids::positionModAmount, 0.5f, 0.5, [] (Voice v) { return v.getPositionDepthTarget(); } },
        { ids::positionModFrequency, 2.0f, 2.0, [] (Voice v) { return v.getPositionLfo().getFrequency(); } },
        { ids::positionModWaveform, 4.0f, 4.0, [] (Voice v) { return (double) v.getPositionLfo().getWaveform(); } },
        // Grain 2 of 4 at dispersion d: 2d × 2 ÷ 4.
        { ids::dispersion, 0.25f, 0.25, [] (Voice v) { return v.getRampBank()[2].getPhaseOffsetTarget(); } },
        { ids::spread, 0.3f, 0.3, [] (Voice v) { return v.getSpreadTarget(); } },
        { ids::startCut, 0.3f, 0.3, [] (Voice v) { return v.getStartCutTarget(); } },
        { ids::endCut, 0.6f, 0.6, [] (Voice v) { return v.getEndCutTarget(); } },
    };
    // A parameter added to the ids without a row here fails at once, so new ones cannot slip past
    // this test.
    ASSERT_EQ (std::size (rows), ids::allIds.size());

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.id);
        // A new instrument for each row, because some figures depend on several parameters: the
        // position depth also follows the cuts, and would be off if an earlier row had left them
        // moved.
        Instrument instrument;
        auto& processor = instrument.processor;
        processor.setSamplePath (instrument.writeSample());
        ASSERT_TRUE (processor.loadSample());
        setParameter (processor, ids::grainNumber, 4.0f);
        render (processor, 256, 256);

        // The change shows, so a row whose change went elsewhere fails.
        ASSERT_GT (std::abs (row.observe (processor.getVoice (0)) - row.expected), 1.0e-3);

        setParameter (processor, row.id, row.value);
        render (processor, 256, 256);
        for (int v = 0; v < SiltaneAudioProcessor::numVoices; ++v)
            EXPECT_NEAR (row.observe (processor.getVoice (v)), row.expected, 1.0e-6) << "voice " << v;
    }
}

namespace
{
// Where an oscillator's phase is after `steps` samples from 0 at `frequency`.
double phaseAfter (int steps, double frequency, double sampleRate)
{
    double phase = 0.0;
    // Adds up sample by sample instead of multiplying, so rounding builds up much as it does in an
    // oscillator. For 2816 steps at 1 Hz and 44100 Hz the result is about 0.0639.
    for (int i = 0; i < steps; ++i)
    {
        phase += frequency / sampleRate;
        // Takes off whole cycles, however many one step has added, and keeps the fraction.
        phase -= std::trunc (phase);
    }
    return phase;
}
} // namespace

TEST (SiltaneVoices, KeySyncRestartsBothMovementsAtEveryNote)
{
    constexpr double rate = 44100.0;
    for (const auto keySync : { false, true })
    {
        SCOPED_TRACE (keySync ? "key sync on" : "key sync off");
        Instrument instrument;
        auto& processor = instrument.processor;
        processor.setSamplePath (instrument.writeSample());
        ASSERT_TRUE (processor.loadSample());
        // Both frequencies are set before the first render, so they hold from the first sample and
        // the phases can be worked out from the frame count alone.
        setParameter (processor, ids::positionModFrequency, 1.0f);
        setParameter (processor, ids::dispersionModFrequency, 3.0f);
        processor.setKeySync (keySync);

        // The movements run in every voice, held or not; a note comes at frame 100 of
        // the eleventh block.
        render (processor, 2560, 256);
        render (processor, 256, 256, notesOn ({ 60 }, 100));

        const SynthVoice* played = nullptr;
        const SynthVoice* idle = nullptr;
        // Only one note is played, so `played` can be only one voice; `idle` ends as the last
        // voice without a note, and any of those would do.
        for (int v = 0; v < SiltaneAudioProcessor::numVoices; ++v)
            (processor.getVoice (v).isVoiceActive() ? played : idle) = &processor.getVoice (v);
        ASSERT_NE (played, nullptr);
        ASSERT_NE (idle, nullptr);

        // Ten blocks and the eleventh make 2560 + 256 = 2816 frames. An idle voice has run through
        // all of them, whether key sync is on or off.
        EXPECT_NEAR (idle->getPositionLfo().getPhase(), phaseAfter (2816, 1.0, rate), 1.0e-9);
        EXPECT_NEAR (idle->getDispersionLfo().getPhase(), phaseAfter (2816, 3.0, rate), 1.0e-9);
        if (keySync)
        {
            // The note came at frame 100 of a 256-frame block, so 156 frames have passed since the
            // restart. A restart at the start of the block would give 256 and fail.
            EXPECT_NEAR (played->getPositionLfo().getPhase(), phaseAfter (156, 1.0, rate), 1.0e-9);
            EXPECT_NEAR (played->getDispersionLfo().getPhase(), phaseAfter (156, 3.0, rate), 1.0e-9);
        }
        else
        {
            // Without key sync the note leaves the movements alone, and a voice that plays stays
            // level with one that rests.
            EXPECT_NEAR (played->getPositionLfo().getPhase(), idle->getPositionLfo().getPhase(), 1.0e-12);
            EXPECT_NEAR (played->getDispersionLfo().getPhase(), idle->getDispersionLfo().getPhase(), 1.0e-12);
        }
    }
}

TEST (SiltaneVoices, RestingVoicesMoveTheirMovementsOnToTheBit)
{
    // Unheard voices rest and move their movements on only when something reads or
    // changes them: over blocks of every length, far past the longest rest, and
    // across a change of frequency, which must find each movement where the old
    // frequency took it. Against the same oscillators stepped sample by sample: the
    // same phase to the bit, the same hold count, and from there the same values,
    // sample and hold's draws among them.
    constexpr double rate = 44100.0;
    Instrument instrument;
    auto& processor = instrument.processor;
    processor.setSamplePath (instrument.writeSample());
    ASSERT_TRUE (processor.loadSample());
    setParameter (processor, ids::positionModFrequency, 7.0f);
    setParameter (processor, ids::positionModWaveform, (float) ids::sampleAndHold);
    setParameter (processor, ids::dispersionModFrequency, 0.37f);
    // Known seeds, different for each voice, make sample and hold's draws repeat from run to run
    // and keep one voice's draws from standing in for another's.
    for (int v = 0; v < SiltaneAudioProcessor::numVoices; ++v)
        processor.getVoice (v).seedMovements (100 + 2 * v);
    // This block carries the new settings into the voices. The copies below have to come after it,
    // or they would start with the old frequencies and waveform.
    render (processor, 256, 256);

    std::vector<PhaseOscillator> expected;
    for (int v = 0; v < SiltaneAudioProcessor::numVoices; ++v)
    {
        // Copies, taken in a fixed order: the position movement of voice v is at 2v and its
        // dispersion movement at 2v + 1. The retuning and the final comparison both count on this.
        expected.push_back (processor.getVoice (v).getPositionLfo());
        expected.push_back (processor.getVoice (v).getDispersionLfo());
    }
    // Moves every reference on one sample at a time, with no shortcut. It has to be called with
    // the same number of frames as each render.
    const auto step = [&expected] (int numSamples)
    {
        for (auto& oscillator : expected)
            for (int i = 0; i < numSamples; ++i)
                oscillator.nextSample (false, 0.0);
    };

    juce::Random random (3);
    const auto idle = [&] (int total)
    {
        for (int done = 0; done < total;)
        {
            // Lengths run from 1 to 40 or from 1 to 600, with even odds, so short blocks are
            // common too. The last one is trimmed so that the frames add up to exactly `total`.
            const auto n = juce::jmin (total - done, 1 + random.nextInt (random.nextBool() ? 600 : 40));
            render (processor, n, n);
            step (n);
            done += n;
        }
    };

    idle (40000);
    // Without this the comparison could pass with voices that had simply run all along, and would
    // say nothing about rest.
    for (int v = 0; v < SiltaneAudioProcessor::numVoices; ++v)
        ASSERT_TRUE (processor.getVoice (v).isResting()) << "voice " << v;

    setParameter (processor, ids::positionModFrequency, 2.5f);
    render (processor, 100, 100);
    // Read back from a voice instead of written as 2.5: the way through the parameter's 0 to 1
    // scale can round, and a phase compared to the bit allows no difference in frequency.
    const auto retuned = processor.getVoice (0).getPositionLfo().getFrequency();
    ASSERT_NE (retuned, expected[0].getFrequency());
    // Every second entry, which is the position movements; the dispersion movements keep their
    // frequency. It comes before the step of 100, because the voices already used the new
    // frequency for that block.
    for (size_t i = 0; i < expected.size(); i += 2)
        expected[i].setFrequency (retuned);
    step (100);
    idle (30000);

    for (int v = 0; v < SiltaneAudioProcessor::numVoices; ++v)
    {
        SCOPED_TRACE ("voice " + std::to_string (v));
        const auto& voice = processor.getVoice (v);
        for (const auto* movement : { &voice.getPositionLfo(), &voice.getDispersionLfo() })
        {
            // The address tells which of the two movements this is, and so whether to take entry
            // 2v or 2v + 1.
            auto& reference = expected[(size_t) (2 * v) + (movement == &voice.getPositionLfo() ? 0 : 1)];
            const auto phase = movement->getPhase(), referencePhase = reference.getPhase();
            // Compares the bytes, so not even the last bit may differ. A tolerance would hide a
            // rest that was made up by one multiplication instead of by the same additions.
            ASSERT_EQ (std::memcmp (&phase, &referencePhase, sizeof phase), 0)
                << phase << " against " << referencePhase;
            ASSERT_EQ (movement->getHoldCounter(), reference.getHoldCounter());
            // The voice's oscillator is reached through a const pointer, so a copy is stepped. The
            // reference is moved on in place, as nothing needs it afterwards.
            auto copy = *movement;
            // 20000 samples at about 2.5 Hz are some 1.13 cycles, so the sample and hold movement
            // wraps at least once within the comparison.
            for (int i = 0; i < 20000; ++i)
                ASSERT_EQ (copy.nextSample (false, 0.0), reference.nextSample (false, 0.0)) << "sample " << i;
        }
    }
}

TEST (SiltaneVoices, SyncVoicesRestartsEveryGrainAndMovementAtTheNextBlock)
{
    constexpr double rate = 44100.0;
    Instrument instrument;
    auto& processor = instrument.processor;
    processor.setSamplePath (instrument.writeSample());
    ASSERT_TRUE (processor.loadSample());
    setParameter (processor, ids::grainNumber, 3.0f);
    setParameter (processor, ids::positionModFrequency, 1.0f);
    setParameter (processor, ids::dispersionModFrequency, 3.0f);

    // Two notes held, started at different frames, and eight idle voices.
    juce::MidiBuffer notes;
    // Frame 300 falls in the second block and frame 1000 in the fourth, so the two notes' grains
    // are out of step with each other before the restart.
    notes.addEvent (juce::MidiMessage::noteOn (1, 60, 1.0f), 300);
    notes.addEvent (juce::MidiMessage::noteOn (1, 67, 1.0f), 1000);
    render (processor, 2560, 256, notes);

    processor.resetPhases();
    render (processor, 256, 256);

    for (int v = 0; v < SiltaneAudioProcessor::numVoices; ++v)
    {
        SCOPED_TRACE ("voice " + std::to_string (v));
        const auto& voice = processor.getVoice (v);
        // Only the 256 frames since the restart count, a phase of about 0.0058 at 1 Hz. Without
        // the restart it would be about 0.0639, after 2816 frames.
        EXPECT_NEAR (voice.getPositionLfo().getPhase(), phaseAfter (256, 1.0, rate), 1.0e-9);
        EXPECT_NEAR (voice.getDispersionLfo().getPhase(), phaseAfter (256, 3.0, rate), 1.0e-9);
        // Runs to the largest number of grains, not the three in use, so the ramps of unused
        // grains must restart as well.
        for (int k = 0; k < SiltaneAudioProcessor::maxGrains; ++k)
        {
            const auto& ramp = voice.getRampBank()[k];
            // The frequency comes from the ramp itself, since the held notes, 60 and 67, and the
            // idle voices need not run their grains at the same rate.
            EXPECT_NEAR (ramp.getPhase(), phaseAfter (256, ramp.getFrequency(), rate), 1.0e-9) << "grain " << k;
        }
    }
}
