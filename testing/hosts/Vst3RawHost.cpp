/*
 * Loads a plug-in binary with dlopen, drives it through raw VST3 interface pointers and records
 * what it does in return. The constructor goes from entry points to factory, component, processor
 * and controller, and ends with a first state hand-over, so a constructed host always has these
 * set. Bus arrangements come next, then start, any number of process calls, and stop. Impl holds
 * the references and releases them in dependency order, also when the constructor throws half-way.
 * Calls coming back from the plug-in land in ComponentHandler, whose edits are guarded by a mutex
 * and whose counters are atomic.
 */
#include "Vst3RawHost.h"

#include <AllocationCounter.h>

#include <juce_core/juce_core.h>

#include <pluginterfaces/base/ibstream.h>
#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivstmessage.h>
#include <pluginterfaces/vst/ivstparameterchanges.h>
#include <pluginterfaces/vst/ivstprocesscontext.h>

#include <atomic>
#include <cstring>
#include <dlfcn.h>
#include <mutex>
#include <stdexcept>
#include <utility>

namespace suite::hosts
{
namespace
{
using namespace Steinberg;

// The host's objects are owned by the host and live as long as it; their reference
// counts are kept only because the interface asks for them.
#define SUITE_HOST_OBJECT(Interface)                                                                                   \
    tresult PLUGIN_API queryInterface (const TUID iid, void** object) override                                         \
    {                                                                                                                  \
        if (FUnknownPrivate::iidEqual (iid, Interface::iid) || FUnknownPrivate::iidEqual (iid, FUnknown::iid))         \
        {                                                                                                              \
            *object = this;                                                                                            \
            return kResultOk;                                                                                          \
        }                                                                                                              \
        *object = nullptr;                                                                                             \
        return kNoInterface;                                                                                           \
    }                                                                                                                  \
    uint32 PLUGIN_API addRef() override                                                                                \
    {                                                                                                                  \
        return 1;                                                                                                      \
    }                                                                                                                  \
    uint32 PLUGIN_API release() override                                                                               \
    {                                                                                                                  \
        return 1;                                                                                                      \
    }

// A growable byte buffer with one cursor shared by reading and writing. The cursor stays between 0
// and bytes.size(), which the subtraction in read relies on. Since release never deletes,
// instances can live on the stack for the length of one getState or setState call.
struct MemoryStream final : IBStream
{
    SUITE_HOST_OBJECT (IBStream)

    std::vector<char> bytes;
    std::size_t position = 0;

    tresult PLUGIN_API read (void* buffer, int32 numBytes, int32* numBytesRead) override
    {
        // A negative request counts as 0 and a long one is cut to what is left: with 10 bytes and
        // the cursor at 8, asking for 4 copies 2 and leaves the cursor at 10. The result is still
        // kResultOk, so numBytesRead is the only sign of a short read.
        const auto n = (int32) std::min<std::size_t> ((std::size_t) std::max (0, numBytes), bytes.size() - position);
        std::memcpy (buffer, bytes.data() + position, (std::size_t) n);
        position += (std::size_t) n;
        if (numBytesRead != nullptr)
            *numBytesRead = n;
        return kResultOk;
    }
    tresult PLUGIN_API write (void* buffer, int32 numBytes, int32* numBytesWritten) override
    {
        // Writing overwrites from the cursor and grows the buffer only by what sticks out: 4 bytes
        // written at position 8 of a 10-byte buffer replace the last 2 and extend it to 12.
        const auto n = (std::size_t) std::max (0, numBytes);
        if (position + n > bytes.size())
            bytes.resize (position + n);
        std::memcpy (bytes.data() + position, buffer, n);
        position += n;
        if (numBytesWritten != nullptr)
            *numBytesWritten = (int32) n;
        return kResultOk;
    }
    tresult PLUGIN_API seek (int64 pos, int32 mode, int64* result) override
    {
        // Any mode other than set and current counts from the end. The target is clamped instead
        // of refused: in a 10-byte stream, -4 from the end gives 6, and 20 from the start gives
        // 10. The caller learns the real position through result.
        const auto base = mode == kIBSeekSet ? 0 : mode == kIBSeekCur ? (int64) position : (int64) bytes.size();
        position = (std::size_t) juce::jlimit ((int64) 0, (int64) bytes.size(), base + pos);
        if (result != nullptr)
            *result = (int64) position;
        return kResultOk;
    }
    tresult PLUGIN_API tell (int64* pos) override
    {
        if (pos != nullptr)
            *pos = (int64) position;
        return kResultOk;
    }
};

// Receives the controller's callbacks. It is a member of Impl, so the controller has to be told to
// drop it before Impl goes away.
struct ComponentHandler final : Vst::IComponentHandler
{
    SUITE_HOST_OBJECT (Vst::IComponentHandler)

    tresult PLUGIN_API beginEdit (Vst::ParamID) override { return kResultOk; }
    tresult PLUGIN_API performEdit (Vst::ParamID id, Vst::ParamValue value) override
    {
        // Edits may arrive on one thread while takeEdits empties the list on another, so both take
        // this lock.
        const std::lock_guard<std::mutex> lock (editsLock);
        edits.emplace_back (id, value);
        return kResultOk;
    }
    tresult PLUGIN_API endEdit (Vst::ParamID) override { return kResultOk; }
    tresult PLUGIN_API restartComponent (int32) override
    {
        ++restarts;
        // The flag is set only around setComponentState in loadState. It is not tied to a thread,
        // so a call from another thread during that window is counted as well.
        if (insideHostCall)
            ++restartsInsideHostCalls;
        return kResultOk;
    }

    std::mutex editsLock;
    std::vector<std::pair<std::uint32_t, double>> edits;

    // The plug-in may call from a thread of its own.
    std::atomic<bool> insideHostCall { false };
    // Each call inside the window raises both counters, so restarts is never below
    // restartsInsideHostCalls.
    std::atomic<int> restarts { 0 }, restartsInsideHostCalls { 0 };
};

// Parameter changes for one block: one point per parameter at the block's start.
struct ValueQueue final : Vst::IParamValueQueue
{
    SUITE_HOST_OBJECT (Vst::IParamValueQueue)

    Vst::ParamID id = 0;
    Vst::ParamValue value = 0.0;

    Vst::ParamID PLUGIN_API getParameterId() override { return id; }
    int32 PLUGIN_API getPointCount() override { return 1; }
    // Index 0 is the one valid point, matching getPointCount; it sits at sample offset 0, so the
    // value holds for the whole block.
    tresult PLUGIN_API getPoint (int32 index, int32& offset, Vst::ParamValue& v) override
    {
        if (index != 0)
            return kResultFalse;
        offset = 0;
        v = value;
        return kResultOk;
    }
    // These queues carry values from host to plug-in only, so adding points is refused.
    tresult PLUGIN_API addPoint (int32, Vst::ParamValue, int32&) override { return kResultFalse; }
};

// The list of queues for one process call. getParameterData hands out pointers into the vector, so
// queues must not be added or removed while the plug-in is processing.
struct ParameterChanges final : Vst::IParameterChanges
{
    SUITE_HOST_OBJECT (Vst::IParameterChanges)

    std::vector<ValueQueue> queues;

    int32 PLUGIN_API getParameterCount() override { return (int32) queues.size(); }
    Vst::IParamValueQueue* PLUGIN_API getParameterData (int32 index) override
    {
        return index >= 0 && index < (int32) queues.size() ? &queues[(std::size_t) index] : nullptr;
    }
    Vst::IParamValueQueue* PLUGIN_API addParameterData (const Vst::ParamID&, int32&) override { return nullptr; }
};

// A successful queryInterface hands back a reference that the caller must release; ~Impl does so
// for the processor and both connection points. A null object or an unsupported interface gives
// nullptr, which lets callers treat an interface as optional.
template <typename Interface> Interface* query (FUnknown* object)
{
    void* result = nullptr;
    if (object == nullptr || object->queryInterface (Interface::iid, &result) != kResultOk)
        return nullptr;
    return static_cast<Interface*> (result);
}

// Everything but success throws, kResultFalse included. Use it for calls the host cannot go on
// without.
void check (tresult result, const char* what)
{
    if (result != kResultOk && result != kResultTrue)
        throw std::runtime_error (std::string ("VST3: ") + what + " failed");
}
} // namespace

// Each raw interface pointer here owns one reference, and null means that stage was not reached.
// That is what lets the destructor clean up after a constructor that threw at any point.
struct RawVst3Host::Impl
{
    void* library = nullptr;
    IPluginFactory* factory = nullptr;
    Vst::IComponent* component = nullptr;
    Vst::IAudioProcessor* processor = nullptr;
    Vst::IEditController* controller = nullptr;
    Vst::IConnectionPoint* componentPoint = nullptr;
    Vst::IConnectionPoint* controllerPoint = nullptr;
    ComponentHandler handler;
    ParameterChanges changes;
    bool active = false;

    // Takes things down in the reverse of their dependencies: connections, controller, processor,
    // component, factory, then the library. Every interface must be released before dlclose,
    // because the code behind its virtual calls is unmapped there.
    ~Impl()
    {
        // Mirrors the condition for connecting: the two sides were joined only if both offer a
        // connection point.
        if (componentPoint != nullptr && controllerPoint != nullptr)
        {
            componentPoint->disconnect (controllerPoint);
            controllerPoint->disconnect (componentPoint);
        }
        // Released one by one, since one side may have a connection point while the other has
        // none.
        for (auto* p : { static_cast<FUnknown*> (componentPoint), static_cast<FUnknown*> (controllerPoint) })
            if (p != nullptr)
                p->release();
        if (controller != nullptr)
        {
            // Cleared first, so the controller no longer holds a pointer to the handler while it
            // terminates.
            controller->setComponentHandler (nullptr);
            controller->terminate();
            controller->release();
        }
        if (processor != nullptr)
            processor->release();
        if (component != nullptr)
        {
            component->terminate();
            component->release();
        }
        if (factory != nullptr)
            factory->release();
        if (library != nullptr)
        {
            // Looked up by name and called only if exported, after the last release and before the
            // library is closed.
            if (auto exit = reinterpret_cast<bool (*)()> (dlsym (library, "ModuleExit")))
                exit();
            dlclose (library);
        }
    }
};

// If anything below throws, ~RawVst3Host does not run, but the already built impl member is
// destroyed and ~Impl releases what was obtained so far.
RawVst3Host::RawVst3Host (const std::string& bundlePath) : impl (std::make_unique<Impl>())
{
    const auto bundle = juce::File (bundlePath);
    // The binary carries the bundle's own name: for /x/Foo.vst3 this is
    // /x/Foo.vst3/Contents/x86_64-linux/Foo.so.
    const auto binary =
        bundle.getChildFile ("Contents/x86_64-linux").getChildFile (bundle.getFileNameWithoutExtension() + ".so");
    // RTLD_NOW makes unresolved symbols fail here instead of in the middle of a later call;
    // RTLD_LOCAL keeps the plug-in's symbols from serving libraries loaded afterwards.
    impl->library = dlopen (binary.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_LOCAL);
    if (impl->library == nullptr)
        throw std::runtime_error ("VST3: cannot open " + binary.getFullPathName().toStdString() + ": " + dlerror());

    auto entry = reinterpret_cast<bool (*) (void*)> (dlsym (impl->library, "ModuleEntry"));
    auto getFactory = reinterpret_cast<IPluginFactory* (*) ()> (dlsym (impl->library, "GetPluginFactory"));
    // ModuleEntry gets the dlopen handle and has to return true before the factory is asked for.
    if (entry == nullptr || getFactory == nullptr || ! entry (impl->library))
        throw std::runtime_error ("VST3: no entry points in " + bundlePath);
    impl->factory = getFactory();
    if (impl->factory == nullptr)
        throw std::runtime_error ("VST3: no factory");

    // Takes the first class in the audio effect category and ignores later ones, so a bundle with
    // several effects is tested through its first.
    for (int32 i = 0; i < impl->factory->countClasses(); ++i)
    {
        PClassInfo info;
        check (impl->factory->getClassInfo (i, &info), "getClassInfo");
        if (std::strcmp (info.category, kVstAudioEffectClass) != 0)
            continue;
        void* object = nullptr;
        check (impl->factory->createInstance (info.cid, Vst::IComponent::iid, &object), "createInstance (component)");
        impl->component = static_cast<Vst::IComponent*> (object);
        break;
    }
    if (impl->component == nullptr)
        throw std::runtime_error ("VST3: no audio effect class");
    // The component is initialised before it is asked for its controller class or its buses. It
    // gets no host context, so it has to cope with a null one.
    check (impl->component->initialize (nullptr), "component initialize");
    impl->processor = query<Vst::IAudioProcessor> (impl->component);
    if (impl->processor == nullptr)
        throw std::runtime_error ("VST3: no IAudioProcessor");

    // The controller is created as a separate object from the class id the component names. A
    // component that reports no such id ends in an exception here.
    TUID controllerId;
    check (impl->component->getControllerClassId (controllerId), "getControllerClassId");
    void* object = nullptr;
    check (impl->factory->createInstance (controllerId, Vst::IEditController::iid, &object),
           "createInstance (controller)");
    impl->controller = static_cast<Vst::IEditController*> (object);
    check (impl->controller->initialize (nullptr), "controller initialize");
    impl->controller->setComponentHandler (&impl->handler);

    // Connection points are optional, so a missing one is not an error. Each side is given the
    // other directly, with no proxy in between.
    impl->componentPoint = query<Vst::IConnectionPoint> (impl->component);
    impl->controllerPoint = query<Vst::IConnectionPoint> (impl->controller);
    if (impl->componentPoint != nullptr && impl->controllerPoint != nullptr)
    {
        impl->componentPoint->connect (impl->controllerPoint);
        impl->controllerPoint->connect (impl->componentPoint);
    }

    // Ardour hands the component's state to the controller right away.
    loadState (getComponentState());
}

RawVst3Host::~RawVst3Host()
{
    // Processing has to be switched off before Impl terminates the component, and ~Impl does not
    // look at the active flag itself.
    stop();
}

std::vector<int> RawVst3Host::getBusChannels (bool isInput) const
{
    std::vector<int> channels;
    const auto direction = isInput ? Vst::kInput : Vst::kOutput;
    for (int32 i = 0; i < impl->component->getBusCount (Vst::kAudio, direction); ++i)
    {
        Vst::BusInfo info;
        check (impl->component->getBusInfo (Vst::kAudio, direction, i, info), "getBusInfo");
        channels.push_back ((int) info.channelCount);
    }
    return channels;
}

bool RawVst3Host::setArrangement (const std::vector<int>& inputChannels, const std::vector<int>& outputChannels)
{
    // A count of 0 becomes kEmpty, and the loops below switch that bus off. For example, outputs
    // {2, 0} give {kStereo, kEmpty} with bus 0 active and bus 1 inactive.
    const auto arrangement = [] (int channels) {
        return channels == 1   ? Vst::SpeakerArr::kMono
               : channels == 2 ? Vst::SpeakerArr::kStereo
                               : Vst::SpeakerArr::kEmpty;
    };
    std::vector<Vst::SpeakerArrangement> ins, outs;
    for (auto c : inputChannels)
        ins.push_back (arrangement (c));
    for (auto c : outputChannels)
        outs.push_back (arrangement (c));
    // As Ardour 7.3 does: the buses it uses switched on and the others off first,
    // then the arrangement.
    for (std::size_t i = 0; i < ins.size(); ++i)
        impl->component->activateBus (Vst::kAudio, Vst::kInput, (int32) i, inputChannels[i] > 0);
    for (std::size_t i = 0; i < outs.size(); ++i)
        impl->component->activateBus (Vst::kAudio, Vst::kOutput, (int32) i, outputChannels[i] > 0);
    // A refusal is returned rather than thrown, so a caller can probe layouts. The bus activations
    // made above stay in place either way.
    return impl->processor->setBusArrangements (ins.data(), (int32) ins.size(), outs.data(), (int32) outs.size()) ==
           kResultTrue;
}

void RawVst3Host::start (double sampleRate, int maxBlockSize)
{
    // maxBlockSize is the limit the plug-in prepares for; numFrames in later process calls must
    // stay within it.
    Vst::ProcessSetup setup { Vst::kRealtime, Vst::kSample32, maxBlockSize, sampleRate };
    check (impl->processor->setupProcessing (setup), "setupProcessing");
    check (impl->component->setActive (true), "setActive");
    impl->processor->setProcessing (true);
    // Set last, so if setup or activation throws, stop has nothing to undo.
    impl->active = true;
}

void RawVst3Host::stop()
{
    // Makes a second stop, or one without a start, do nothing; the destructor depends on this.
    if (! impl->active)
        return;
    // The reverse of start: processing off first, then the component inactive.
    impl->processor->setProcessing (false);
    impl->component->setActive (false);
    impl->active = false;
}

void RawVst3Host::process (std::vector<Bus>& inputs, std::vector<Bus>& outputs, int numFrames,
                           const std::vector<std::pair<std::uint32_t, double>>& parameterChanges)
{
    // Sized before the call, so the host itself allocates nothing inside it.
    std::vector<Vst::AudioBusBuffers> ins (inputs.size()), outs (outputs.size());
    for (std::size_t i = 0; i < inputs.size(); ++i)
    {
        // The counts come straight from the caller's vectors and are not compared with the
        // arrangement. Only pointers are passed on, so the sample buffers stay the caller's and
        // must outlive the call.
        ins[i].numChannels = (int32) inputs[i].channels.size();
        ins[i].channelBuffers32 = inputs[i].channels.data();
    }
    for (std::size_t i = 0; i < outputs.size(); ++i)
    {
        outs[i].numChannels = (int32) outputs[i].channels.size();
        outs[i].channelBuffers32 = outputs[i].channels.data();
    }
    // Dropping the previous block's queues keeps a change from being sent twice. The vector is
    // filled completely before the plug-in sees it, so growing cannot move a queue it holds.
    impl->changes.queues.clear();
    for (const auto& [id, value] : parameterChanges)
    {
        // Each pair gets its own queue in the caller's order; an id listed twice produces two
        // queues, not two points in one.
        impl->changes.queues.emplace_back();
        impl->changes.queues.back().id = id;
        impl->changes.queues.back().value = value;
    }

    Vst::ProcessContext context {};
    context.sampleRate = 48000.0;
    context.tempo = 120.0;
    context.state = Vst::ProcessContext::kTempoValid;

    Vst::ProcessData data;
    data.processMode = Vst::kRealtime;
    data.symbolicSampleSize = Vst::kSample32;
    data.numSamples = numFrames;
    data.numInputs = (int32) ins.size();
    data.numOutputs = (int32) outs.size();
    // A plug-in without inputs or outputs gets a null pointer along with the zero count.
    data.inputs = ins.empty() ? nullptr : ins.data();
    data.outputs = outs.empty() ? nullptr : outs.data();
    data.inputParameterChanges = &impl->changes;
    data.processContext = &context;
    // Declared outside the block so that both counters are gone before check, whose exception text
    // would allocate.
    tresult result;
    {
        // Only the plug-in's own call is counted.
        const suite::testing::ScopedAllocationCounter allocations;
        const suite::testing::ScopedLockCounter locks;
        result = impl->processor->process (data);
        // Both counts are stored before the result is checked, so they are up to date even when
        // process throws.
        lastAllocations = allocations.getCount();
        lastLocks = locks.getCount();
    }
    check (result, "process");
}

std::vector<char> RawVst3Host::getComponentState()
{
    // The stream is local and its bytes are copied out, so the plug-in must finish writing before
    // getState returns.
    MemoryStream stream;
    check (impl->component->getState (&stream), "getState");
    return stream.bytes;
}

void RawVst3Host::loadState (const std::vector<char>& state)
{
    // Each side gets its own stream because reading moves the cursor: a shared one would reach the
    // controller already at the end. The component comes first, and if it refuses the state the
    // controller is not touched.
    MemoryStream forComponent;
    forComponent.bytes = state;
    check (impl->component->setState (&forComponent), "setState");

    MemoryStream forController;
    forController.bytes = state;
    // Raised just for this call, so restartComponent can tell a nested call from one made at
    // another time.
    impl->handler.insideHostCall = true;
    // Its result is not looked at, as hosts do not: the framework's controller
    // answers kNotImplemented after taking the state.
    impl->controller->setComponentState (&forController);
    impl->handler.insideHostCall = false;
}

int RawVst3Host::getRestartsInsideHostCalls() const noexcept
{
    return impl->handler.restartsInsideHostCalls;
}

std::vector<std::pair<std::uint32_t, double>> RawVst3Host::takeEdits()
{
    // The list is swapped for an empty one under the lock, so an edit arriving meanwhile lands
    // either in this result or in the next, not in both and not lost.
    const std::lock_guard<std::mutex> lock (impl->handler.editsLock);
    return std::exchange (impl->handler.edits, {});
}

int RawVst3Host::getRestarts() const noexcept
{
    return impl->handler.restarts;
}

double RawVst3Host::getParameterNormalised (std::uint32_t id) const
{
    // Asks the controller, not the component, so the value shows what reached the controller, for
    // instance through setComponentState.
    return impl->controller->getParamNormalized (id);
}

bool RawVst3Host::findBypassParameter (std::uint32_t& id) const
{
    // Returns the first parameter carrying the flag. An index whose info cannot be read is
    // skipped, and id keeps its old value when the result is false.
    for (int32 i = 0; i < impl->controller->getParameterCount(); ++i)
    {
        Vst::ParameterInfo info;
        if (impl->controller->getParameterInfo (i, info) == kResultOk &&
            (info.flags & Vst::ParameterInfo::kIsBypass) != 0)
        {
            id = info.id;
            return true;
        }
    }
    return false;
}
} // namespace suite::hosts
