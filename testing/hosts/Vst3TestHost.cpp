/*
 * Puts a built VST3 bundle behind JUCE's own host and plays test scenarios through it. Two
 * wrappings surround the processor's own state: the plug-in's wrapper appends a private tail to
 * it, and the host stores the result as base 64 inside XML. The functions here put on the host's
 * layer and take off either one. For a round trip, vst3ComponentState comes first and its result
 * goes to unwrapJuceVst3State.
 */
#include "Vst3TestHost.h"

#include "ToleratedAssertions.h"

#include <cstring>
#include <stdexcept>

namespace suite::hosts
{
std::unique_ptr<juce::AudioPluginInstance> loadVst3 (const juce::String& bundlePath, double sampleRate, int blockSize)
{
    // A JUCE plug-in on Linux runs its own message thread when the host gives it no
    // run loop (only an open editor gets one). A latency change made while the host
    // prepares it on the host's message thread reaches the host's restartComponent
    // from that plug-in thread; the framework's host asserts it is on its own
    // message thread, and, as its comment says, copes either way.
    suite::testing::ToleratedAssertions::add ("juce_VST3PluginFormat.cpp:3635",
                                              "a JUCE plug-in's own message thread reporting its latency");

    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, bundlePath);
    // An empty list also ends here, so types[0] below exists.
    if (types.size() != 1)
        throw std::runtime_error ("expected one plug-in in " + bundlePath.toStdString() + ", found " +
                                  std::to_string (types.size()));

    juce::String error;
    auto instance = format.createInstanceFromDescription (*types[0], sampleRate, blockSize, error);
    if (instance == nullptr)
        throw std::runtime_error ("cannot instantiate " + bundlePath.toStdString() + ": " + error.toStdString());
    return instance;
}

juce::uint32 vst3ParameterId (const juce::String& parameterId)
{
    // The cast comes before the mask, so a negative hash is masked as unsigned: -1 becomes
    // 0xffffffff and then 0x7fffffff.
    return (juce::uint32) parameterId.hashCode() & 0x7fffffffu;
}

juce::MemoryBlock vst3HostState (const juce::MemoryBlock& componentState)
{
    juce::XmlElement state ("VST3PluginState");
    state.createNewChildElement ("IComponent")->addTextElement (componentState.toBase64Encoding());
    juce::MemoryBlock blob;
    juce::AudioProcessor::copyXmlToBinary (state, blob);
    return blob;
}

juce::MemoryBlock vst3ComponentState (const juce::MemoryBlock& hostState)
{
    juce::MemoryBlock component;
    // Data that is not JUCE's binary XML, or has no IComponent element, gives an empty block
    // rather than an error.
    if (auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize()))
        if (auto* element = xml->getChildByName ("IComponent"))
            component.fromBase64Encoding (element->getAllSubText());
    return component;
}

WrappedVst3State unwrapJuceVst3State (const juce::MemoryBlock& componentState)
{
    static constexpr char identifier[] = "JUCEPrivateData";
    // Leaves out the terminating zero: 15 characters are compared, not 16.
    constexpr auto identifierSize = sizeof (identifier) - 1;
    constexpr auto sizeField = sizeof (juce::uint64);

    const auto* bytes = static_cast<const char*> (componentState.getData());
    const auto size = componentState.getSize();
    // The size test runs first, so the pointer arithmetic stays inside the block; the shortest
    // tail is 15 + 2 * 8 = 31 bytes.
    if (size < identifierSize + 2 * sizeField ||
        std::memcmp (bytes + size - identifierSize, identifier, identifierSize) != 0)
        return {};

    juce::uint64 treeSize = 0;
    std::memcpy (&treeSize, bytes + size - identifierSize - sizeField, sizeField);
    treeSize = juce::ByteOrder::swapIfBigEndian (treeSize);
    // Subtracting from the known size cannot wrap, whereas adding to a huge stored treeSize could.
    if (treeSize > size - identifierSize - 2 * sizeField)
        return {};

    // With 100 bytes and a tree of 40, the tree starts at 100 - 15 - 8 - 40 = 37, and the
    // processor's blob is the first 29 bytes.
    const auto treeStart = size - identifierSize - sizeField - (size_t) treeSize;
    const auto processorSize = treeStart - sizeField;
    // Zero reads the same in either byte order, so this field needs no swap.
    juce::uint64 zero = 1;
    std::memcpy (&zero, bytes + processorSize, sizeField);
    if (zero != 0)
        return {};

    WrappedVst3State wrapped;
    wrapped.valid = true;
    wrapped.processorState = juce::MemoryBlock (bytes, processorSize);
    wrapped.privateData = juce::ValueTree::readFromData (bytes + treeStart, (size_t) treeSize);
    return wrapped;
}

juce::AudioBuffer<float> renderInVst3Host (juce::AudioPluginInstance& instance, const HostScenario& scenario)
{
    if (! scenario.parameters.empty())
        throw std::invalid_argument ("renderInVst3Host takes parameter values through the state");

    // The caller's scenario keeps the raw blob; only this copy carries the host's wrapping.
    auto hosted = scenario;
    if (scenario.state)
        hosted.state = vst3HostState (*scenario.state);
    return playThrough (instance, hosted);
}
} // namespace suite::hosts
