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
#    restartComponent waits on, so loading a preset froze it. The controller's values
#    are set just above, and a host that hands the controller a state reads them
#    afterwards; the restart is not needed.
suite_vst3_edit(wrapper "${wrapper_file}"
    "        if (auto* handler = getComponentHandler())
            handler->restartComponent (Vst::kParamValuesChanged);

        return Vst::EditController::setComponentState (stream);"
    "        // suite: no restartComponent here; Ardour 7.3 deadlocks on it
        return Vst::EditController::setComponentState (stream);")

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
