#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// A VST3 host on the SDK's interfaces alone, calling a built bundle the way Ardour 7.3
// does: the module entered, component and controller created, initialised and
// connected, the component's state handed to the controller, bus arrangements set,
// processing set up and switched on, then process calls whose channel counts are the
// host's own choice (Ardour passes the counts it scanned, whatever arrangement it
// set). The framework's own VST3 hosting never calls a plug-in like that, so the
// cases that matter in Ardour need this one.
//
// Errors (no bundle, no entry point, a call the plug-in refuses) throw
// std::runtime_error with the reason.
namespace suite::hosts
{
class RawVst3Host
{
public:
    explicit RawVst3Host (const std::string& bundlePath);
    ~RawVst3Host();

    RawVst3Host (const RawVst3Host&) = delete;
    RawVst3Host& operator= (const RawVst3Host&) = delete;

    // Channels per audio bus, as the plug-in declares its buses.
    std::vector<int> getBusChannels (bool isInput) const;

    // setBusArrangements with these channel counts per bus (1 mono, 2 stereo); false
    // when the plug-in refuses. Every bus is then activated.
    bool setArrangement (const std::vector<int>& inputChannels, const std::vector<int>& outputChannels);

    // setupProcessing (real time, 32-bit), setActive and setProcessing.
    void start (double sampleRate, int maxBlockSize);
    void stop();

    // One process call. `inputs[bus][channel]` and `outputs[bus][channel]` give the
    // channels the host hands over; their counts need not be the arrangement's. The
    // output buffers are filled by the plug-in.
    struct Bus
    {
        std::vector<float*> channels;
    };
    void process (std::vector<Bus>& inputs, std::vector<Bus>& outputs, int numFrames,
                  const std::vector<std::pair<std::uint32_t, double>>& parameterChanges = {});

    // Heap allocations and mutex locks on the calling thread inside the plug-in's
    // last process call (the test program's replaced operator new and
    // pthread_mutex_lock, which the plug-in binds to when the program exports them).
    std::size_t lastAllocations = 0, lastLocks = 0;

    // The component's state (IComponent::getState).
    std::vector<char> getComponentState();
    // IComponent::setState, then IEditController::setComponentState, as a host loads
    // a preset.
    void loadState (const std::vector<char>& state);

    // restartComponent calls the plug-in made while the host was inside one of its
    // own calls into the controller (setComponentState above): Ardour 7.3 waits there
    // on a lock its restartComponent takes, so such a call freezes it.
    int getRestartsInsideHostCalls() const noexcept;
    // Every restartComponent call so far.
    int getRestarts() const noexcept;
    // The edits the plug-in told the host of (performEdit: id, normalised value) since
    // the last call, in order.
    std::vector<std::pair<std::uint32_t, double>> takeEdits();

    // The controller's normalised value of the parameter with this VST3 id.
    double getParameterNormalised (std::uint32_t id) const;

    // The id of the parameter flagged as the bypass, if any.
    bool findBypassParameter (std::uint32_t& id) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};
} // namespace suite::hosts
