# The framework's VST3 wrapper, as Debian ships it (JUCE 7.0.5), mended where it fails
# in the hosts our users have (Ardour 7.3 above all). At configure time the wrapper's
# source and the buffer mapper it uses are copied into the build folder with the edits
# below; each edit names the text it replaces, and configuring stops when that text
# is missing, so a framework update can never undo a mend silently. Every
# <Product>_VST3 then compiles the mended copy instead of the framework's file.

set(suite_vst3_client_dir "${JUCE_MODULES_DIR}/juce_audio_plugin_client")
set(suite_vst3_patched_dir "${CMAKE_BINARY_DIR}/suite-vst3-wrapper")

# Replaces `old` by `new` in the variable `text_var` (a file read from `file`), once;
# stops configuring when `old` is not there exactly once.
function(suite_vst3_edit text_var file old new)
    string(FIND "${${text_var}}" "${old}" first)
    if(first EQUAL -1)
        message(FATAL_ERROR "The VST3 wrapper's mends no longer apply: ${file} lacks\n${old}")
    endif()
    string(LENGTH "${old}" old_length)
    math(EXPR after "${first} + ${old_length}")
    string(SUBSTRING "${${text_var}}" ${after} -1 rest)
    string(FIND "${rest}" "${old}" second)
    if(NOT second EQUAL -1)
        message(FATAL_ERROR "The VST3 wrapper's mends are ambiguous: ${file} holds more than one\n${old}")
    endif()
    string(REPLACE "${old}" "${new}" result "${${text_var}}")
    set(${text_var} "${result}" PARENT_SCOPE)
endfunction()

# --- The buffer mapper (format_types/juce_VST3Common.h) ---
set(common_file "${JUCE_MODULES_DIR}/juce_audio_processors/format_types/juce_VST3Common.h")
file(READ "${common_file}" common)

# 1. Each block copied every bus mapping by value, a std::vector each: an allocation
#    and a free on the audio thread in every process call. Taken by reference.
suite_vst3_edit(common "${common_file}"
    "            const auto mapping = map[busIndex];\n"
    "            const auto& mapping = map[busIndex]; // suite: by reference, no allocation per block\n")

# 2. Ardour 7.3 arranges a mono bus with setBusArrangements and then calls process with
#    the channel count it scanned (two): the wrapper saw the mismatch and cleared every
#    output, so a mono track went silent. A bus the host hands over with another
#    channel count than arranged is now used as far as it goes: the arranged channels
#    read the host's first ones (silence for any the host lacks) and each host output
#    gets the arranged channel of its index, the arranged channels repeated over any
#    extra ones (a mono result on both sides of a stereo output). Null channels still
#    fail the check, as before.
suite_vst3_edit(common "${common_file}"
    "        if (mapIterator->isHostActive() && (anyChannelIsNull || (int) mapIterator->size() != it->numChannels))\n"
    "        if (mapIterator->isHostActive() && anyChannelIsNull) // suite: any channel count is used\n")
suite_vst3_edit(common "${common_file}"
    "                for (size_t channelIndex = 0; channelIndex < mapping.size(); ++channelIndex)
                {
                    FloatVectorOperations::copy (channels[(size_t) mapping.getJuceChannelForVst3Channel ((int) channelIndex) + originalSize],
                                                 busPtr[channelIndex],
                                                 (size_t) data.numSamples);
                }"
    "                const auto hostChannels = (size_t) juce::jmax (0, (int) data.inputs[busIndex].numChannels);

                for (size_t channelIndex = 0; channelIndex < mapping.size(); ++channelIndex)
                {
                    // suite: the host's channels as far as they go, silence after them
                    auto* destination = channels[(size_t) mapping.getJuceChannelForVst3Channel ((int) channelIndex) + originalSize];

                    if (channelIndex < hostChannels)
                        FloatVectorOperations::copy (destination, busPtr[channelIndex], (size_t) data.numSamples);
                    else
                        FloatVectorOperations::clear (destination, (size_t) data.numSamples);
                }")
suite_vst3_edit(common "${common_file}"
    "                if (mapping.isClientActive())
                {
                    for (size_t j = 0; j < mapping.size(); ++j)
                    {
                        auto* hostChannel = getAudioBusPointer (detail::Tag<FloatType>{}, bus)[j];
                        const auto juceChannel = juceBusOffset + (size_t) mapping.getJuceChannelForVst3Channel ((int) j);"
    "                if (mapping.isClientActive() && mapping.size() > 0)
                {
                    // suite: every channel the host gave, the arranged ones repeated over extra ones
                    for (size_t j = 0; j < (size_t) juce::jmax (0, (int) bus.numChannels); ++j)
                    {
                        auto* hostChannel = getAudioBusPointer (detail::Tag<FloatType>{}, bus)[j];
                        const auto juceChannel = juceBusOffset + (size_t) mapping.getJuceChannelForVst3Channel ((int) (j % mapping.size()));")
suite_vst3_edit(common "${common_file}"
    "                else
                {
                    for (size_t j = 0; j < mapping.size(); ++j)
                    {
                        auto* hostChannel = getAudioBusPointer (detail::Tag<FloatType>{}, bus)[j];
                        FloatVectorOperations::clear (hostChannel, (size_t) data.numSamples);"
    "                else
                {
                    for (size_t j = 0; j < (size_t) juce::jmax (0, (int) bus.numChannels); ++j) // suite: every host channel
                    {
                        auto* hostChannel = getAudioBusPointer (detail::Tag<FloatType>{}, bus)[j];
                        FloatVectorOperations::clear (hostChannel, (size_t) data.numSamples);")
file(WRITE "${suite_vst3_patched_dir}/juce_VST3Common.h" "${common}")

# --- The wrapper (VST3/juce_VST3_Wrapper.cpp) ---
set(wrapper_file "${suite_vst3_client_dir}/VST3/juce_VST3_Wrapper.cpp")
file(READ "${wrapper_file}" wrapper)

# The copy lives elsewhere: its relative includes name the framework's files, and it
# takes the mended mapper.
string(REGEX REPLACE "#include \"\\.\\./utility/([A-Za-z_]+\\.h)\"" "#include <juce_audio_plugin_client/utility/\\1>"
       wrapper "${wrapper}")
suite_vst3_edit(wrapper "${wrapper_file}"
    "#include <juce_audio_processors/format_types/juce_VST3Common.h>\n"
    "#include \"${suite_vst3_patched_dir}/juce_VST3Common.h\" // suite: the mended buffer mapper\n")

# 3. setComponentState told the host to re-read every parameter (restartComponent)
#    from inside the host's own state call. Ardour 7.3 holds a lock there that its
#    restartComponent waits on, so loading a preset froze it. The host is told of each
#    parameter the state moved as an edit instead (beginEdit, performEdit, endEdit),
#    which is how a host learns a new value without re-reading them all.
suite_vst3_edit(wrapper "${wrapper_file}"
    "                setParamNormalized (vstParamId, paramValue);
            }
        }

        if (auto* handler = getComponentHandler())
            handler->restartComponent (Vst::kParamValuesChanged);

        return Vst::EditController::setComponentState (stream);"
    "                // suite: a moved value is told to the host as an edit, not by a restart
                const auto previous = getParamNormalized (vstParamId);
                setParamNormalized (vstParamId, paramValue);
                if (previous != paramValue && vstParamId != audioProcessor->getProgramParamID())
                    if (auto* handler = getComponentHandler())
                    {
                        handler->beginEdit (vstParamId);
                        handler->performEdit (vstParamId, paramValue);
                        handler->endEdit (vstParamId);
                    }
            }
        }

        return Vst::EditController::setComponentState (stream);")

# 4. A host that sends a block longer than the maxSamplesPerBlock it set up made the
#    mapper copy past its scratch buffers, which hold one prepared block. Such a block
#    is now played in slices of the prepared length, each with the MIDI events that
#    fall in it; buses and channels beyond what the slices' pointer tables hold (far
#    more than any of our plug-ins has) leave the block silent instead.
suite_vst3_edit(wrapper "${wrapper_file}"
    "            if      (processSetup.symbolicSampleSize == Vst::kSample32) processAudio<float>  (data);
            else if (processSetup.symbolicSampleSize == Vst::kSample64) processAudio<double> (data);
            else jassertfalse;"
    "            if      (processSetup.symbolicSampleSize == Vst::kSample32) processInSlices<float>  (data); // suite
            else if (processSetup.symbolicSampleSize == Vst::kSample64) processInSlices<double> (data); // suite
            else jassertfalse;")
suite_vst3_edit(wrapper "${wrapper_file}"
    "    //==============================================================================
    template <typename FloatType>
    void processAudio (Vst::ProcessData& data)
    {"
    "    //==============================================================================
    // suite: a block longer than prepared, in slices of the prepared length.
    static constexpr int suiteMaxSliceBuses = 8, suiteMaxSliceChannels = 64;
    std::array<Vst::AudioBusBuffers, suiteMaxSliceBuses * 2> suiteSliceBuses {};
    std::array<void*, suiteMaxSliceChannels> suiteSliceChannels {};
    MidiBuffer suiteWholeBlockMidi;

    template <typename FloatType>
    void processInSlices (Vst::ProcessData& data)
    {
        const auto prepared = juce::jmax (1, (int) processSetup.maxSamplesPerBlock);
        if (data.numSamples <= prepared)
        {
            processAudio<FloatType> (data);
            return;
        }

        const auto sliceBuses = [&] (Vst::AudioBusBuffers* buses, int32 count, int busOffset, int& channel, int offset)
        {
            for (int32 b = 0; b < count; ++b)
            {
                auto& slice = suiteSliceBuses[(size_t) (busOffset + b)];
                slice = buses[b];
                auto** source = (FloatType**) getAudioBusPointer (detail::Tag<FloatType>{}, buses[b]);
                if (source == nullptr)
                    continue;
                auto** table = reinterpret_cast<FloatType**> (suiteSliceChannels.data() + channel);
                for (int32 c = 0; c < buses[b].numChannels; ++c)
                    table[c] = source[c] == nullptr ? nullptr : source[c] + offset;
                getAudioBusPointer (detail::Tag<FloatType>{}, slice) = table;
                channel += buses[b].numChannels;
            }
        };

        int totalChannels = 0;
        for (int32 b = 0; b < data.numInputs; ++b)
            totalChannels += juce::jmax (0, (int) data.inputs[b].numChannels);
        for (int32 b = 0; b < data.numOutputs; ++b)
            totalChannels += juce::jmax (0, (int) data.outputs[b].numChannels);
        if (data.numInputs > suiteMaxSliceBuses || data.numOutputs > suiteMaxSliceBuses || totalChannels > suiteMaxSliceChannels)
        {
            for (int32 b = 0; b < data.numOutputs; ++b)
                if (auto** out = getAudioBusPointer (detail::Tag<FloatType>{}, data.outputs[b]))
                    for (int32 c = 0; c < data.outputs[b].numChannels; ++c)
                        if (out[c] != nullptr)
                            FloatVectorOperations::clear (out[c], (size_t) data.numSamples);
            return;
        }

        midiBuffer.swapWith (suiteWholeBlockMidi);
        for (int start = 0; start < data.numSamples; start += prepared)
        {
            const auto length = juce::jmin (prepared, (int) data.numSamples - start);
            int channel = 0;
            sliceBuses (data.inputs, data.numInputs, 0, channel, start);
            sliceBuses (data.outputs, data.numOutputs, suiteMaxSliceBuses, channel, start);

            midiBuffer.clear();
            for (const auto event : suiteWholeBlockMidi)
                if (event.samplePosition >= start && event.samplePosition < start + length)
                    midiBuffer.addEvent (event.data, event.numBytes, event.samplePosition - start);

            auto slice = data;
            slice.numSamples = length;
            slice.inputs = data.numInputs > 0 ? suiteSliceBuses.data() : nullptr;
            slice.outputs = data.numOutputs > 0 ? suiteSliceBuses.data() + suiteMaxSliceBuses : nullptr;
            processAudio<FloatType> (slice);
        }
        midiBuffer.swapWith (suiteWholeBlockMidi);
    }

    template <typename FloatType>
    void processAudio (Vst::ProcessData& data)
    {")
suite_vst3_edit(wrapper "${wrapper_file}"
    "        midiBuffer.ensureSize (2048);\n"
    "        midiBuffer.ensureSize (2048);\n        suiteWholeBlockMidi.ensureSize (2048); // suite: for blocks longer than prepared\n")

file(WRITE "${suite_vst3_patched_dir}/juce_VST3_Wrapper.cpp" "${wrapper}")
file(WRITE "${suite_vst3_patched_dir}/juce_audio_plugin_client_VST3.cpp"
     "// The framework's VST3 client with the suite's mends (cmake/SuiteVst3Wrapper.cmake).\n#include \"${suite_vst3_patched_dir}/juce_VST3_Wrapper.cpp\"\n")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${common_file}" "${wrapper_file}")

# The framework's own client source leaves the VST3 wrapper target's sources; each
# <Product>_VST3 compiles the mended one (suite_add_application).
get_target_property(suite_vst3_client_sources juce_audio_plugin_client_VST3 INTERFACE_SOURCES)
list(FILTER suite_vst3_client_sources EXCLUDE REGEX "juce_audio_plugin_client_VST3\\.cpp$")
set_target_properties(juce_audio_plugin_client_VST3 PROPERTIES INTERFACE_SOURCES "${suite_vst3_client_sources}")
set(SUITE_VST3_CLIENT_SOURCE "${suite_vst3_patched_dir}/juce_audio_plugin_client_VST3.cpp")
