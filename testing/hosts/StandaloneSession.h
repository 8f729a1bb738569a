#pragma once

#include "ChildProcess.h"

#include <chrono>
#include <cstdint>
#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// Runs a built standalone application on a real JACK server (dummy backend, no sound
// card) under a virtual display, and plays audio through it with a JACK client of our
// own.
namespace suite::hosts
{
// When a session's waits must be over; every wait also has a limit of its own.
using Deadline = std::chrono::steady_clock::time_point;

// `jackd -n <unique name> -d dummy`, stopped with the object.
class JackServer
{
public:
    JackServer (const std::string& logDirectory, double sampleRate, int blockSize);

    const std::string& getName() const noexcept { return name; }
    ChildProcess& getProcess() noexcept { return *process; }

private:
    std::string name;
    std::unique_ptr<ChildProcess> process;
};

// Xvfb on a free display number it picks itself (-displayfd), stopped with the object.
// Throws when no display came up by the deadline.
class VirtualDisplay
{
public:
    VirtualDisplay (const std::string& logDirectory, Deadline deadline);

    const std::string& getName() const noexcept { return name; } // ":<number>"
    ChildProcess& getProcess() noexcept { return *process; }

    // Whether a top-level window with this title is mapped on the display.
    bool showsWindow (const std::string& title) const;

private:
    // Starts Xvfb on one display number; false when the server did not come up
    // (another one took the number first).
    bool startOn (int displayNumber, const std::string& logDirectory, Deadline deadline);

    std::string name;
    std::unique_ptr<ChildProcess> process;
};

// Notes and other MIDI messages at frames from the start of a recording.
using TimedMidiMessages = std::vector<std::pair<int, juce::MidiMessage>>;

// Our JACK client: output ports play_N that feed other clients, input ports rec_N
// that record them, and a MIDI output port midi_out. Throws when it cannot connect
// to the server by the deadline.
class JackProbe
{
public:
    JackProbe (const std::string& serverName, int numPlayPorts, int numRecordPorts, ChildProcess& server,
               Deadline deadline);
    ~JackProbe();

    JackProbe (const JackProbe&) = delete;
    JackProbe& operator= (const JackProbe&) = delete;

    std::string playPort (int index) const;   // full name of play_<index + 1>
    std::string recordPort (int index) const; // full name of rec_<index + 1>
    std::string midiPort() const;             // full name of midi_out

    bool portExists (const std::string& port) const;
    std::vector<std::string> portsOfClient (const std::string& clientName) const;
    std::vector<std::string> connectionsOf (const std::string& port) const;
    void connect (const std::string& source, const std::string& destination);
    void disconnect (const std::string& port, const std::string& other);

    // Real time: plays a constant on every play port and returns the peak of the last
    // cycle recorded on any rec port.
    void startPing (float level);
    float lastPeak() const noexcept;
    void stopPing();

    // Asks the server for cycles of `frames` frames, as PipeWire changes its quantum
    // while clients run, and waits until it runs them. Throws when it does not by
    // the deadline.
    void setBufferSize (int frames, Deadline deadline);

    // Makes the probe the transport's timebase master: bars and beats at a fixed tempo
    // (beats of `beatType` per minute) and metre, bar 1 at frame 0. Throws when the
    // server refuses.
    void becomeTimebaseMaster (double beatsPerMinute, double beatsPerBar, double beatType);
    // Moves the transport to frame 0 and starts it rolling; stops it.
    void startTransportFromZero();
    void stopTransport();
    bool transportRolling() const;
    // The transport's frame, and whether it rolled, in the first cycle of the last
    // recording.
    std::pair<std::int64_t, bool> transportAtRecordingStart() const;

    // Freewheel: from the start of one cycle, plays `signal` (one channel per play
    // port, silence after its end), sends `midi` from midi_out at its frames and
    // records `numFrames` frames from every rec port. Throws when the server does not
    // freewheel, or the recording is not done, by the deadline.
    juce::AudioBuffer<float> playAndRecord (const juce::AudioBuffer<float>& signal, const TimedMidiMessages& midi,
                                            int numFrames, Deadline deadline);

private:
    struct Client;
    std::unique_ptr<Client> client;
};

// How a session knows the application is processing before it plays to it. Its
// JACK ports appear, and connect, before its processor is attached.
enum class StandaloneReadiness
{
    // A constant played into its inputs comes back from its outputs: proves audio
    // flows through the processor, for an application that lets some input through.
    inputComesBack,

    // Its window is on the display: the standalone wrapper attaches the processor to
    // the audio device, and prepares it, before it creates and shows the window. For
    // an application whose output does not carry its input (an instrument), or that
    // has no audio input.
    windowShown
};

struct StandaloneOptions
{
    std::string executable;
    std::string product;     // the JACK client name and the settings file name
    juce::MemoryBlock state; // written as "filterState"; empty for none
    double sampleRate = 48000.0;
    int blockSize = 256;
    int numInputs = 1; // audio channels used: <product>:in_1.. and out_1..; 0 for none
    int numOutputs = 1;
    StandaloneReadiness readiness = StandaloneReadiness::inputComesBack;

    // The application takes MIDI: our midi_out feeds <product>:midi_in, which
    // appears with its JACK device.
    bool midiInput = false;

    // NAME=value entries added to the application's environment.
    std::vector<std::string> environment;

    // Further values written into the settings file, as the program keeps its own.
    std::vector<std::pair<std::string, std::string>> settings;
};

// Everything one run of a standalone application needs, started in the constructor
// and stopped (even after a failure) in the destructor: a temp HOME holding
// `.config/<product>.settings` (the JACK device, input not muted, the state), a
// dummy JACK server, Xvfb, our probe client and the application. The constructor
// returns once the application's ports feed only our probe and the application
// is processing audio, as options.readiness tells.
//
// A host test runs one session, and ctest stops a host test after a fixed time
// (cmake/SuiteHostTests.cmake) without a word about why. So every wait of the
// session, from its start to its last play, ends within a fixed time of its start,
// leaving time to stop the children and for the test's own work; a wait that runs
// out throws with the children's logs. A call into libjack or Xlib that never
// returns is caught by a watchdog, which prints the logs and ends the test program
// before ctest would.
class StandaloneSession
{
public:
    explicit StandaloneSession (const StandaloneOptions& options);
    ~StandaloneSession();

    // Plays `input` (one channel per application input) into the application and
    // records `numFrames` of its outputs, in freewheel mode. The recording starts with
    // the input, so it holds the output delayed by the server's latency.
    juce::AudioBuffer<float> play (const juce::AudioBuffer<float>& input, int numFrames);

    // The same, also sending `midi` into <product>:midi_in at its frames; the MIDI and
    // the input reach the application in the same cycles.
    juce::AudioBuffer<float> play (const juce::AudioBuffer<float>& input, const TimedMidiMessages& midi, int numFrames);

    // Changes the server's cycle length while the application runs; the framework's
    // JACK device goes on with the size it was opened with.
    void setBufferSize (int frames);

    // Quits the application as Ctrl+C does (it saves what it saves on quitting):
    // whether it exited with status 0.
    bool quitApplication();
    // The musician's own settings file the session wrote for the application.
    std::string userSettingsFile() const;

    // Stops the JACK server under the running application (as when it quits or is
    // killed); the probe's client goes with it.
    void stopServer();
    bool applicationRunning();
    // Whether a top-level window with this title is shown, waiting for it a while.
    bool showsWindow (const std::string& title);

    // The test's JACK client, for what the session does not wrap (the transport).
    JackProbe& getProbe() noexcept { return *probe; }

    // Runs `command` (an X client such as xdotool, which types into the window) on
    // the session's display and waits for it to end; throws when it is still running
    // after `limit`.
    void runOnDisplay (const std::vector<std::string>& command, std::chrono::seconds limit = std::chrono::seconds (20));

    // The logs of the server, display and application (every start of it), for
    // failure messages.
    std::string logs() const;

private:
    class Watchdog;

    void start();
    void writeSettings (const std::string& home);
    std::string applicationPort (const char* kind, int index) const;
    bool waitForAutoConnection();
    void routeThroughProbe();
    void connectMidiInput();
    void waitUntilProcessing();
    [[noreturn]] void fail (const std::string& what) const;

    StandaloneOptions options;
    Deadline started, deadline;
    std::unique_ptr<TempDirectory> directory;
    std::unique_ptr<Watchdog> watchdog; // stopped after the children are
    std::unique_ptr<JackServer> server;
    std::unique_ptr<VirtualDisplay> display;
    std::unique_ptr<JackProbe> probe;
    std::unique_ptr<ChildProcess> application;
    int displayClients = 0;
};

// The delay, in samples from 0 to maxLatency, at which `recorded` best matches
// `played` (cross-correlation of the first channels).
int findLatency (const juce::AudioBuffer<float>& played, const juce::AudioBuffer<float>& recorded, int maxLatency);
} // namespace suite::hosts
