/*
 * Runs a built standalone application against its own JACK server and virtual X display, plays
 * signals through it and records what comes back. Start-up has a fixed order: settings file,
 * server, display, probe client, application. The application's ports are then moved from the
 * `system` ports to the probe's, and the session waits until the application is ready. A played
 * signal goes to the probe's process callback, which shares its state with the calling thread
 * through an atomic mode. Polling waits end at one session deadline, while a watchdog thread
 * covers calls that block. Failures of start-up and playing reach the test as exceptions carrying
 * the tails of the children's logs.
 */
#include "StandaloneSession.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <jack/jack.h>
#include <jack/midiport.h>
#include <jack/transport.h>
#include <mutex>
#include <poll.h>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <unistd.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace suite::hosts
{
namespace
{
using Clock = std::chrono::steady_clock;
using std::chrono::seconds;

#ifndef SUITE_HOST_TEST_TIMEOUT_SECONDS
#error "testing/hosts/CMakeLists.txt tells the session ctest's limit for a host test"
#endif

// ctest stops a host test after this, killing it without a word.
constexpr seconds testLimit { SUITE_HOST_TEST_TIMEOUT_SECONDS };

// Every wait of a session, from its start to its last recording, ends this long
// after the session started. Then stopping the application, the display and the
// server takes up to ChildProcess::stopGrace each, and the test has time left for
// its own work (rendering the expected output, comparing) and its report.
constexpr seconds sessionWaitLimit = testLimit - seconds (45);

// A call that blocks for good (libjack talking to a stuck server, Xlib) is no wait
// of ours: the watchdog ends the program at this, with the logs, before ctest does.
constexpr seconds watchdogLimit = testLimit - seconds (10);

// Holds for a ctest limit of 75 s or more, because sessionWaitLimit is that limit less 45 s.
static_assert (sessionWaitLimit >= seconds (30), "too short a test limit for a standalone session");
// The test limit cancels out here: limit - 45 + 4 * stopGrace + 10 <= limit - 10 leaves at most 25
// s for four stops together. A longer ChildProcess::stopGrace therefore needs a larger margin in
// sessionWaitLimit, not a longer test.
static_assert (sessionWaitLimit + ChildProcess::stopGrace /* a failed start's application */ +
                       3 * ChildProcess::stopGrace + seconds (10) <=
                   watchdogLimit,
               "a session that fails its waits must stop before the watchdog ends the program");

// The limits of the steps themselves, each cut short by the session's deadline.
constexpr seconds startTimeout { 30 };
// One start of the application gets less time than startTimeout, because a start without its
// device never shows ports and waiting on gains nothing. Three attempts spend about 30 s on
// waiting at most.
constexpr seconds startAttemptTimeout { 10 };
constexpr int maxStartAttempts = 3;
constexpr seconds freewheelTimeout { 10 };
constexpr seconds recordingTimeout { 60 };

// Waits until `condition` holds, for at most `limit` and not past `deadline`;
// whether it held. The condition is checked at least once.
template <typename Condition> bool waitFor (Condition&& condition, Clock::duration limit, Deadline deadline)
{
    // Whichever comes first, the step's own limit or the session's deadline. Passing
    // Deadline::max() leaves just the step's limit, which playAndRecord uses for its clean-up.
    const auto until = std::min (Clock::now() + limit, deadline);
    while (! condition())
    {
        // Time is looked at after the condition, so a call made past the deadline still succeeds
        // if the condition already holds, and the condition gets one more check after the last
        // sleep.
        if (Clock::now() > until)
            return false;
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }
    return true;
}

std::string secondsText (Clock::duration duration)
{
    // One decimal in fixed notation, so 1234 ms reads "1.2 s" and a whole 75 s reads "75.0 s".
    std::ostringstream text;
    text << std::fixed << std::setprecision (1) << std::chrono::duration<double> (duration).count() << " s";
    return text.str();
}

// A session's own failure, already carrying the logs.
struct SessionFailure : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

// Every child's log in the session's folder (jackd.log, xvfb.log,
// application-N.log), the last part of each.
std::string logTails (const std::string& directory, std::size_t maxBytes = 4000)
{
    std::vector<std::filesystem::path> files;
    std::error_code error;
    // The error_code overload makes a missing or unreadable folder give an empty list. This runs
    // while a failure is being reported, and an exception here would hide the real one.
    for (const auto& entry : std::filesystem::directory_iterator (directory, error))
        if (entry.path().extension() == ".log")
            files.push_back (entry.path());
    // Directory order is unspecified. Sorting by path puts application-1.log before
    // application-2.log, then jackd.log and xvfb.log, so messages from different runs can be
    // compared.
    std::sort (files.begin(), files.end());

    std::string text;
    for (const auto& file : files)
    {
        std::ifstream in (file, std::ios::binary);
        // The extra parentheses around the first iterator keep this from being parsed as a
        // function declaration.
        std::string log ((std::istreambuf_iterator<char> (in)), std::istreambuf_iterator<char>());
        // Keeps the end of the log, where the cause of a failure usually stands: of 10000 bytes
        // the last 4000 remain, from offset 6000 on, with "..." marking the cut.
        if (log.size() > maxBytes)
            log = "..." + log.substr (log.size() - maxBytes);
        text += "---- " + file.string() + " ----\n" + log + "\n";
    }
    return text;
}

// The process id separates test programs running side by side, and the counter separates several
// servers within one program. The result looks like "suite-hosts-1234-0", then
// "suite-hosts-1234-1".
std::string uniqueName (const std::string& prefix)
{
    static std::atomic<int> counter { 0 };
    return prefix + "-" + std::to_string (::getpid()) + "-" + std::to_string (counter++);
}

// libjack reports to stderr; keep the last message for our own errors instead.
std::mutex jackErrorLock;
std::string lastJackError;

void recordJackError (const char* message)
{
    // The message can be reported on one thread while another builds an exception text, so both
    // sides take the lock. The text is copied into our own string because the pointer is
    // libjack's.
    const std::lock_guard<std::mutex> guard (jackErrorLock);
    lastJackError = message;
}

std::string takeJackError()
{
    const std::lock_guard<std::mutex> guard (jackErrorLock);
    // Comes with its own leading space and brackets, so callers append it directly to their
    // sentence, and it adds nothing when libjack reported no error.
    return lastJackError.empty() ? std::string() : " (JACK: " + lastJackError + ")";
}
} // namespace

//==============================================================================
JackServer::JackServer (const std::string& logDirectory, double sampleRate, int blockSize)
    : name (uniqueName ("suite-hosts"))
{
    // Returning from here means that the process was started, not that the server takes clients
    // yet; JackProbe's constructor polls for that. The dummy driver needs no sound hardware, and
    // the unique name keeps the server apart from others on the machine. The rate is passed as a
    // whole number, so 44100.0 becomes "44100".
    ChildProcess::Options o;
    o.command = { "jackd",     "--no-realtime",
                  "--timeout", "5000",
                  "--name",    name,
                  "-d",        "dummy",
                  "-r",        std::to_string ((int) sampleRate),
                  "-p",        std::to_string (blockSize) };
    o.environment = { "JACK_NO_AUDIO_RESERVATION=1" };
    o.logFile = logDirectory + "/jackd.log";
    // SIGKILL: jackd can hang on SIGTERM while its clients die with us. The next
    // server start removes the shared memory it leaves.
    o.deathSignal = SIGKILL;
    process = std::make_unique<ChildProcess> (o);
}

//==============================================================================
VirtualDisplay::VirtualDisplay (const std::string& logDirectory, Deadline deadline)
{
    // Stay clear of the low display numbers: with no DISPLAY set the framework
    // connects to ":0", so a test server there would be found by every GUI test
    // running beside this one, and vanish under it.
    const auto isTaken = [] (int number)
    { return ::access (("/tmp/.X" + std::to_string (number) + "-lock").c_str(), F_OK) == 0; };

    // The lock files are only a hint for picking a number: another server can take it between this
    // check and Xvfb's start. startOn then returns false and the search goes on from the next
    // number. With locks for 64 and 65 the first try is 66, and after a failure the next one
    // begins at 67.
    int displayNumber = 64;
    // The first attempt is made even if the deadline has passed; the further ones, up to five in
    // all, need time left.
    for (int attempt = 0; attempt < 5 && (attempt == 0 || Clock::now() < deadline); ++attempt, ++displayNumber)
    {
        while (displayNumber < 512 && isTaken (displayNumber))
            ++displayNumber;

        if (startOn (displayNumber, logDirectory, deadline))
            return;
    }

    throw std::runtime_error ("Xvfb did not report a display");
}

bool VirtualDisplay::startOn (int displayNumber, const std::string& logDirectory, Deadline deadline)
{
    // Xvfb reports through this pipe. O_CLOEXEC keeps both ends out of other children, and the
    // parent closes its copy of the write end once Xvfb has started. Were another copy left open,
    // the read below would not see the end of the pipe when Xvfb gives up.
    int fds[2];
    if (::pipe2 (fds, O_CLOEXEC) != 0)
        throw std::runtime_error ("VirtualDisplay: pipe failed");

    ChildProcess::Options o;
    o.command = {
        "Xvfb", ":" + std::to_string (displayNumber), "-displayfd", "3", "-screen", "0", "1600x1200x24", "-nolisten",
        "tcp"
    };
    o.logFile = logDirectory + "/xvfb.log";
    o.deathSignal = SIGTERM; // removes its lock file
    // The write end goes to the child, whose command line names descriptor 3 for the report.
    o.passFileDescriptor = fds[1];

    try
    {
        process = std::make_unique<ChildProcess> (o);
    }
    catch (...)
    {
        ::close (fds[0]);
        ::close (fds[1]);
        throw;
    }
    ::close (fds[1]);

    // Xvfb writes the display number once it accepts connections; it closes the
    // pipe unwritten when it cannot have the display.
    std::string text;
    const auto until = std::min (Clock::now() + startTimeout, deadline);
    // The number may arrive in pieces, so the text is collected until its newline. Polling for 100
    // ms at a time lets the loop notice the time limit even if Xvfb stays silent.
    while (text.find ('\n') == std::string::npos && Clock::now() < until)
    {
        pollfd p { fds[0], POLLIN, 0 };
        if (::poll (&p, 1, 100) > 0)
        {
            char buffer[64];
            const auto n = ::read (fds[0], buffer, sizeof (buffer));
            // 0 is the closed pipe of an Xvfb that could not have the display, and a negative
            // value is a read error. Both leave the text without its newline, which makes startOn
            // return false.
            if (n <= 0)
                break;
            text.append (buffer, (std::size_t) n);
        }
    }
    ::close (fds[0]);

    if (text.find ('\n') == std::string::npos)
        return false;

    // The name is built from what Xvfb reported, not from the number that was asked for: "66\n"
    // gives ":66".
    name = ":" + text.substr (0, text.find ('\n'));
    return true;
}

// Opens a connection of its own for each call and closes it again, so polling leaves nothing open
// between calls. A display that cannot be reached counts as not showing the window. The title must
// match as a whole, not just in part.
bool VirtualDisplay::showsWindow (const std::string& title) const
{
    auto* x = XOpenDisplay (name.c_str());
    if (x == nullptr)
        return false;

    // No window manager runs here: top-level windows are the root's children. The
    // title is compared as bytes, whatever encoding the property names.
    bool found = false;
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned int numChildren = 0;
    if (XQueryTree (x, DefaultRootWindow (x), &root, &parent, &children, &numChildren) != 0)
    {
        for (unsigned int i = 0; i < numChildren && ! found; ++i)
        {
            XWindowAttributes attributes {};
            XTextProperty property {};
            // IsViewable leaves out windows that are created but not mapped yet. A window without
            // a WM_NAME property fails the second call and is passed over.
            if (XGetWindowAttributes (x, children[i], &attributes) != 0 && attributes.map_state == IsViewable &&
                XGetWMName (x, children[i], &property) != 0 && property.value != nullptr)
            {
                found = title == std::string (reinterpret_cast<const char*> (property.value), property.nitems);
                XFree (property.value);
            }
        }
        if (children != nullptr)
            XFree (children);
    }
    XCloseDisplay (x);
    return found;
}

//==============================================================================
struct JackProbe::Client
{
    jack_client_t* handle = nullptr;
    std::vector<jack_port_t*> playPorts, recordPorts;
    jack_port_t* midiPort = nullptr;

    enum Mode
    {
        idle,
        ping,
        recording,
        done
    };
    // Hands the recording's plain fields from one thread to the other. The caller fills them and
    // stores `recording` with release; the callback's acquire load then sees them complete. The
    // callback stores `done` the same way, after which the caller may read the recorded samples.
    // Outside that span the callback leaves those fields alone.
    std::atomic<int> mode { idle };
    std::atomic<float> pingLevel { 0.0f };
    std::atomic<float> peak { 0.0f };
    std::atomic<bool> freewheeling { false };
    std::atomic<bool> serverGone { false };

    // As timebase master: the tempo (beats of `beatType` per minute) and metre it
    // gives every position; bar 1, beat 1 at transport frame 0.
    std::atomic<double> tempo { 120.0 }, beatsPerBar { 4.0 }, beatType { 4.0 };

    // The transport's frame and state in the first recorded cycle.
    std::atomic<jack_nframes_t> recordingTransportFrame { 0 };
    std::atomic<bool> recordingWhileRolling { false };

    // Read and written by the process callback only while recording.
    const juce::AudioBuffer<float>* signal = nullptr;
    const TimedMidiMessages* midi = nullptr; // in frame order
    std::size_t nextMidi = 0;
    juce::AudioBuffer<float> recorded;
    int position = 0;

    static int process (jack_nframes_t numFrames, void* arg)
    {
        static_cast<Client*> (arg)->processBlock ((int) numFrames);
        return 0;
    }

    static void timebase (jack_transport_state_t, jack_nframes_t, jack_position_t* pos, int, void* arg)
    {
        // JACK calls this for the position it is about to publish, and everything follows from the
        // frame. At 48000 Hz, 120 bpm and 4 beats a bar, frame 252000 is 5.25 s or 10.5 beats: 10
        // whole beats, 2 whole bars, so bar 3, beat 3, tick 960, with the bar starting at tick 2 *
        // 4 * 1920 = 15360.
        const auto& c = *static_cast<const Client*> (arg);
        constexpr double ticksPerBeat = 1920.0;
        const auto perBar = c.beatsPerBar.load(), bpm = c.tempo.load();
        const auto beats = (double) pos->frame / (double) pos->frame_rate * bpm / 60.0;
        // Rounding down to whole beats first keeps bar, beat and tick consistent: all three come
        // from the same beat count, and the tick is just the remainder.
        const auto wholeBeats = (long) std::floor (beats);
        const auto wholeBars = (long) ((double) wholeBeats / perBar);

        pos->valid = JackPositionBBT;
        pos->bar = (int32_t) wholeBars + 1;
        pos->beat = (int32_t) (wholeBeats - (long) ((double) wholeBars * perBar)) + 1;
        pos->tick = (int32_t) ((beats - (double) wholeBeats) * ticksPerBeat);
        pos->bar_start_tick = (double) wholeBars * perBar * ticksPerBeat;
        pos->beats_per_bar = (float) perBar;
        pos->beat_type = (float) c.beatType.load();
        pos->ticks_per_beat = ticksPerBeat;
        pos->beats_per_minute = bpm;
    }

    void processBlock (int n)
    {
        // Read once for the whole cycle, so that the outputs, the MIDI and the recording all agree
        // on the mode even if the other thread changes it meanwhile.
        const auto currentMode = mode.load (std::memory_order_acquire);

        for (std::size_t ch = 0; ch < playPorts.size(); ++ch)
        {
            auto* out = static_cast<float*> (jack_port_get_buffer (playPorts[ch], (jack_nframes_t) n));
            for (int i = 0; i < n; ++i)
            {
                if (currentMode == recording)
                {
                    const auto index = position + i;
                    // Past the end of the signal the ports play silence while recording goes on.
                    // Callers use this to catch the delayed tail: runStandaloneCase with blocks of
                    // 256 plays 32768 samples and records 36864, leaving 4096 for the latency.
                    out[i] = index < signal->getNumSamples() ? signal->getSample ((int) ch, index) : 0.0f;
                }
                else
                {
                    out[i] = currentMode == ping ? pingLevel.load (std::memory_order_relaxed) : 0.0f;
                }
            }
        }

        auto* midiOut = jack_port_get_buffer (midiPort, (jack_nframes_t) n);
        // A JACK MIDI output buffer has to be cleared in every cycle, with or without events, or
        // it would not be valid for this one.
        jack_midi_clear_buffer (midiOut);
        if (currentMode == recording && midi != nullptr)
        {
            // Sends the messages that fall into this cycle, at offsets counted from its start: at
            // position 512 with 256 frames, a message at frame 600 goes out at offset 88. nextMidi
            // only moves forward, so each message is sent once, which relies on the frame order
            // that playAndRecord checks. A negative frame is sent at offset 0.
            for (; nextMidi < midi->size() && (*midi)[nextMidi].first < position + n; ++nextMidi)
            {
                const auto& [frame, message] = (*midi)[nextMidi];
                jack_midi_event_write (midiOut, (jack_nframes_t) juce::jmax (0, frame - position), message.getRawData(),
                                       (size_t) message.getRawDataSize());
            }
        }

        float blockPeak = 0.0f;
        for (std::size_t ch = 0; ch < recordPorts.size(); ++ch)
        {
            const auto* in = static_cast<const float*> (jack_port_get_buffer (recordPorts[ch], (jack_nframes_t) n));
            for (int i = 0; i < n; ++i)
            {
                blockPeak = std::max (blockPeak, std::abs (in[i]));
                // The last cycle may reach past the wanted length. For 1000 frames in cycles of
                // 256 the fourth cycle stores its first 232 samples and drops the rest.
                if (currentMode == recording && position + i < recorded.getNumSamples())
                    recorded.setSample ((int) ch, position + i, in[i]);
            }
        }
        // The loudest sample of this cycle over all the record ports. It replaces the previous
        // value instead of adding to it, so lastPeak shows whether sound is arriving now.
        peak.store (blockPeak, std::memory_order_relaxed);

        if (currentMode == recording)
        {
            if (position == 0)
            {
                jack_position_t now {};
                // Asked within the first recorded cycle itself, so the frame belongs to sample 0
                // of the recording. A query from the calling thread could land some cycles away
                // from it.
                recordingWhileRolling.store (jack_transport_query (handle, &now) == JackTransportRolling);
                recordingTransportFrame.store (now.frame);
            }
            position += n;
            // `done` is stored last, after the samples and the transport values, because the
            // waiting thread reads them as soon as it sees this mode.
            if (position >= recorded.getNumSamples())
                mode.store (done, std::memory_order_release);
        }
    }
};

JackProbe::JackProbe (const std::string& serverName, int numPlayPorts, int numRecordPorts, ChildProcess& server,
                      Deadline deadline)
    : client (std::make_unique<Client>())
{
    // Set before the first connection attempt: the polling below fails repeatedly while the server
    // starts, and each failure would otherwise print to stderr.
    jack_set_error_function (recordJackError);
    jack_set_info_function ([] (const char*) {});

    // The server is ready once a client can connect.
    const auto connected = waitFor (
        [&]
        {
            jack_status_t status {};
            // JackNoStartServer makes a failed attempt stay a failure; without it libjack could
            // start a server of its own. JackServerName makes it read the name given as the last
            // argument.
            client->handle = jack_client_open ("probe", (jack_options_t) (JackNoStartServer | JackServerName), &status,
                                               serverName.c_str());
            // A server process that has ended also stops the wait, so a jackd that cannot start is
            // reported at once and not after 30 s. The null handle tells the two outcomes apart
            // afterwards.
            return client->handle != nullptr || ! server.isRunning();
        },
        startTimeout, deadline);

    if (! connected || client->handle == nullptr)
        throw std::runtime_error ("cannot connect to JACK server '" + serverName + "'" + takeJackError());

    const auto registerPorts =
        [&] (std::vector<jack_port_t*>& ports, int count, const char* prefix, unsigned long flags)
    {
        for (int i = 1; i <= count; ++i)
        {
            const auto portName = prefix + std::to_string (i);
            auto* port = jack_port_register (client->handle, portName.c_str(), JACK_DEFAULT_AUDIO_TYPE, flags, 0);
            if (port == nullptr)
                throw std::runtime_error ("cannot register JACK port " + portName + takeJackError());
            ports.push_back (port);
        }
    };
    registerPorts (client->playPorts, numPlayPorts, "play_", JackPortIsOutput);
    registerPorts (client->recordPorts, numRecordPorts, "rec_", JackPortIsInput);
    client->midiPort = jack_port_register (client->handle, "midi_out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    if (client->midiPort == nullptr)
        throw std::runtime_error ("cannot register JACK port midi_out" + takeJackError());

    // JACK takes callbacks only while a client is inactive, so all of them are set before
    // jack_activate. From activation on, process runs on a JACK thread and uses the ports
    // registered above; the port lists must not change after that.
    jack_set_process_callback (client->handle, Client::process, client.get());
    jack_on_shutdown (
        client->handle, [] (void* arg) { static_cast<Client*> (arg)->serverGone.store (true); }, client.get());
    jack_set_freewheel_callback (
        client->handle,
        [] (int starting, void* arg) { static_cast<Client*> (arg)->freewheeling.store (starting != 0); }, client.get());
    if (jack_activate (client->handle) != 0)
        throw std::runtime_error ("cannot activate the JACK probe client" + takeJackError());
}

JackProbe::~JackProbe()
{
    if (client->handle != nullptr)
    {
        // A server that went away has deactivated every client already.
        if (! client->serverGone.load())
            jack_deactivate (client->handle);
        jack_client_close (client->handle);
    }
}

std::string JackProbe::playPort (int index) const
{
    // The full name with its client part, in the form jack_connect expects. The index counts from
    // 0 although the port names count from 1, and an index out of range throws.
    return jack_port_name (client->playPorts.at ((std::size_t) index));
}

std::string JackProbe::recordPort (int index) const
{
    return jack_port_name (client->recordPorts.at ((std::size_t) index));
}

std::string JackProbe::midiPort() const
{
    return jack_port_name (client->midiPort);
}

bool JackProbe::portExists (const std::string& port) const
{
    return jack_port_by_name (client->handle, port.c_str()) != nullptr;
}

std::vector<std::string> JackProbe::portsOfClient (const std::string& clientName) const
{
    std::vector<std::string> result;
    // The pattern is a regular expression: the caret and the colon keep out clients whose names
    // merely contain this one. JACK returns a null pointer instead of an empty list when nothing
    // matches, and the array must be given back with jack_free.
    if (const char** ports = jack_get_ports (client->handle, ("^" + clientName + ":").c_str(), nullptr, 0))
    {
        for (auto** p = ports; *p != nullptr; ++p)
            result.emplace_back (*p);
        jack_free (ports);
    }
    return result;
}

std::vector<std::string> JackProbe::connectionsOf (const std::string& port) const
{
    // A port that does not exist gives the same empty list as one without connections.
    // waitForAutoConnection relies on that to wait for both steps with one test.
    std::vector<std::string> result;
    if (auto* handle = jack_port_by_name (client->handle, port.c_str()))
    {
        if (const char** connections = jack_port_get_all_connections (client->handle, handle))
        {
            for (auto** c = connections; *c != nullptr; ++c)
                result.emplace_back (*c);
            jack_free (connections);
        }
    }
    return result;
}

void JackProbe::connect (const std::string& source, const std::string& destination)
{
    const auto error = jack_connect (client->handle, source.c_str(), destination.c_str());
    // EEXIST means the connection is already there, which is the state the caller wants.
    if (error != 0 && error != EEXIST)
        throw std::runtime_error ("cannot connect " + source + " to " + destination + takeJackError());
}

void JackProbe::disconnect (const std::string& port, const std::string& other)
{
    auto* handle = jack_port_by_name (client->handle, port.c_str());
    // JACK wants the source first, but callers name the two ports in either order. The flags of
    // the first port decide which one is the source; a port that is no longer found is treated as
    // a destination.
    const bool isOutput = handle != nullptr && (jack_port_flags (handle) & JackPortIsOutput) != 0;
    const auto& source = isOutput ? port : other;
    const auto& destination = isOutput ? other : port;
    if (jack_disconnect (client->handle, source.c_str(), destination.c_str()) != 0)
        throw std::runtime_error ("cannot disconnect " + source + " from " + destination + takeJackError());
}

void JackProbe::startPing (float level)
{
    client->pingLevel.store (level);
    client->peak.store (0.0f);
    client->mode.store (Client::ping, std::memory_order_release);
}

float JackProbe::lastPeak() const noexcept
{
    return client->peak.load();
}

void JackProbe::stopPing()
{
    client->mode.store (Client::idle, std::memory_order_release);
}

void JackProbe::setBufferSize (int frames, Deadline deadline)
{
    if (jack_set_buffer_size (client->handle, (jack_nframes_t) frames) != 0)
        throw std::runtime_error ("the JACK server refused a cycle of " + std::to_string (frames) + " frames");
    // The change belongs to the whole server, so the application gets the new cycle length too.
    // Accepting the request is not the same as running with it, hence the wait until the new size
    // is in force.
    if (! waitFor ([&] { return (int) jack_get_buffer_size (client->handle) == frames; }, seconds (5), deadline))
        throw std::runtime_error ("the JACK server did not change its cycle to " + std::to_string (frames) + " frames");
}

void JackProbe::becomeTimebaseMaster (double beatsPerMinute, double beatsPerBar, double beatType)
{
    // The values are stored before the callback is registered, because JACK may ask for a position
    // right after that. The 0 passed below asks for the role unconditionally, taking it over from
    // a client that already has it.
    client->tempo.store (beatsPerMinute);
    client->beatsPerBar.store (beatsPerBar);
    client->beatType.store (beatType);
    if (jack_set_timebase_callback (client->handle, 0, Client::timebase, client.get()) != 0)
        throw std::runtime_error ("the JACK server refused the probe as timebase master" + takeJackError());
}

void JackProbe::startTransportFromZero()
{
    // The move is requested before the start, so the transport does not begin to roll from
    // wherever it last stopped.
    if (jack_transport_locate (client->handle, 0) != 0)
        throw std::runtime_error ("the JACK transport did not move to frame 0" + takeJackError());
    jack_transport_start (client->handle);
}

void JackProbe::stopTransport()
{
    jack_transport_stop (client->handle);
}

bool JackProbe::transportRolling() const
{
    return jack_transport_query (client->handle, nullptr) == JackTransportRolling;
}

std::pair<std::int64_t, bool> JackProbe::transportAtRecordingStart() const
{
    // Meaningful once playAndRecord has recorded its first cycle; before that it reports frame 0,
    // not rolling.
    return { client->recordingTransportFrame.load(), client->recordingWhileRolling.load() };
}

juce::AudioBuffer<float> JackProbe::playAndRecord (const juce::AudioBuffer<float>& signal,
                                                   const TimedMidiMessages& midi, int numFrames, Deadline deadline)
{
    // Compares frames only, so several messages on the same frame are allowed and keep the order
    // they were given in.
    if (! std::is_sorted (midi.begin(), midi.end(), [] (const auto& a, const auto& b) { return a.first < b.first; }))
        throw std::runtime_error ("MIDI messages must be in frame order");
    if (signal.getNumChannels() != (int) client->playPorts.size())
        throw std::runtime_error ("the signal needs one channel per play port");

    // Freewheel: the server runs cycles back to back, waiting for every client, so
    // a loaded machine cannot drop audio. Recording starts once it is on.
    jack_set_freewheel (client->handle, 1);
    // JACK reports the change through the freewheel callback, which sets this flag. Starting to
    // record earlier would put real-time cycles, which can drop audio, at the beginning of the
    // recording.
    const auto freewheeling = waitFor ([&] { return client->freewheeling.load(); }, freewheelTimeout, deadline);

    auto finished = false;
    if (freewheeling)
    {
        // These fields are written while the mode is not `recording`, when the callback does not
        // touch them. The store to mode must stay last. The signal and the messages are held by
        // pointer, not copied, so they have to outlive the recording.
        client->signal = &signal;
        client->midi = &midi;
        client->nextMidi = 0;
        client->recorded.setSize ((int) client->recordPorts.size(), numFrames);
        client->recorded.clear();
        client->position = 0;
        client->mode.store (Client::recording, std::memory_order_release);

        finished = waitFor ([&] { return client->mode.load (std::memory_order_acquire) == Client::done; },
                            recordingTimeout, deadline);
    }

    // Back to real time, whatever happened: a few seconds past the deadline at most.
    jack_set_freewheel (client->handle, 0);
    client->mode.store (Client::idle, std::memory_order_release);
    // Deadline::max() gives this wait its full 2 s even when the session's deadline is what ended
    // the recording. Errors are thrown only after it, so a failed recording also asks the server
    // to return to real time.
    waitFor ([&] { return ! client->freewheeling.load(); }, seconds (2), Deadline::max());

    if (! freewheeling)
        throw std::runtime_error ("the JACK server did not enter freewheel mode");
    if (! finished)
        throw std::runtime_error ("recording did not finish: the JACK server stopped running cycles");

    // The pointers refer to the caller's objects, which may be gone after this call returns.
    client->signal = nullptr;
    client->midi = nullptr;
    return client->recorded;
}

//==============================================================================
// Ends the test program, with the session's logs, if the session is still there
// when its time is up: something it called has not returned.
class StandaloneSession::Watchdog
{
public:
    // The strings are captured by value, so the thread can still build its message whatever state
    // the session is in.
    Watchdog (const std::string& product, const std::string& logDirectory, Deadline started)
        : thread ([this, product, logDirectory, started] { watch (product, logDirectory, started); })
    {
    }

    ~Watchdog()
    {
        {
            // The flag is set under the lock so that the thread cannot miss it between testing it
            // and going to sleep. The join then makes sure the thread is finished before the
            // members it uses are destroyed.
            const std::lock_guard<std::mutex> guard (lock);
            stopped = true;
        }
        wake.notify_all();
        thread.join();
    }

private:
    void watch (const std::string& product, const std::string& logDirectory, Deadline started)
    {
        std::unique_lock<std::mutex> guard (lock);
        // The predicate covers both a stop that came before the wait began and a wake-up without
        // cause. The time counts from the session's start, not from the thread's.
        if (wake.wait_until (guard, started + watchdogLimit, [this] { return stopped; }))
            return;

        std::cerr << product << " standalone: the session is still running " << secondsText (watchdogLimit)
                  << " after it started, past all its waits: a call into JACK or X has not returned. ctest stops "
                  << "the test at " << secondsText (testLimit) << "; it ends here, leaving " << logDirectory
                  << ". The logs:\n"
                  << logTails (logDirectory) << std::flush;
        // Ends the process without destructors or exit handlers. Those could wait for the very
        // call that has not returned, so the output is flushed explicitly just before.
        std::_Exit (1); // the children get their death signals
    }

    std::mutex lock;
    std::condition_variable wake;
    bool stopped = false;
    std::thread thread; // last: it uses the members above
};

StandaloneSession::StandaloneSession (const StandaloneOptions& o)
    : options (o), started (Clock::now()), deadline (started + sessionWaitLimit)
{
    directory = std::make_unique<TempDirectory> ("suite-standalone-" + options.product);
    // Started before anything that talks to JACK or X, so that it covers start-up as well.
    watchdog = std::make_unique<Watchdog> (options.product, directory->getPath(), started);

    try
    {
        start();
    }
    catch (const SessionFailure&)
    {
        // SessionFailure is a std::exception too, so it has to be caught first. Through the
        // handler below its text would be wrapped again and carry the logs twice.
        throw;
    }
    catch (const std::exception& e)
    {
        fail (e.what());
    }
}

void StandaloneSession::start()
{
    const auto root = directory->getPath();
    const auto home = root + "/home";
    std::filesystem::create_directories (home + "/.config");
    // The settings must be on disk before the application starts, because they choose its device,
    // channels and state.
    writeSettings (home);

    server = std::make_unique<JackServer> (root, options.sampleRate, options.blockSize);
    display = std::make_unique<VirtualDisplay> (root, deadline);
    probe = std::make_unique<JackProbe> (server->getName(), options.numInputs, options.numOutputs, server->getProcess(),
                                         deadline);

    ChildProcess::Options app;
    app.command = { options.executable };
    app.environment = { "HOME=" + home, "DISPLAY=" + display->getName(), "JACK_DEFAULT_SERVER=" + server->getName(),
                        "JACK_NO_START_SERVER=1", "JACK_NO_AUDIO_RESERVATION=1" };
    // The caller's variables follow the session's own in the list.
    app.environment.insert (app.environment.end(), options.environment.begin(), options.environment.end());
    // Leaks are looked for in the test programs; at the application's exit, the
    // libraries it has unloaded leave reports no suppression can name.
    if (const auto* asan = std::getenv ("ASAN_OPTIONS"))
        app.environment.push_back (std::string ("ASAN_OPTIONS=") + asan + " detect_leaks=0");
    // With XDG_CONFIG_HOME set, the application could look for its settings outside HOME/.config,
    // where writeSettings put them. The display variables could lead it to the desktop the tests
    // were started from instead of the virtual display.
    app.unsetEnvironment = { "XAUTHORITY", "WAYLAND_DISPLAY", "XDG_CONFIG_HOME", "NSM_URL" };
    app.deathSignal = SIGTERM; // closes its JACK client

    // libjack now and then fails to open a client while other JACK servers start or
    // stop on the machine; the application then runs without its device and never
    // shows its ports. Such a start is retried while there is time. The logs of
    // every start stay in the folder for the failure message.
    for (int attempt = 1;; ++attempt)
    {
        app.logFile = root + "/application-" + std::to_string (attempt) + ".log";
        application = std::make_unique<ChildProcess> (app);
        if (waitForAutoConnection())
            break;

        application.reset();
        std::clog << options.product << " standalone: start " << attempt << " showed no JACK ports\n";
        if (attempt == maxStartAttempts || Clock::now() >= deadline)
            fail ("the application's JACK ports did not appear in " + std::to_string (attempt) + " starts");
    }

    // The order matters: routeThroughProbe drops every connection of the application that is not
    // one of its audio pairs, so a MIDI connection made earlier would be removed. Readiness comes
    // last because the ping needs the audio routes.
    routeThroughProbe();
    connectMidiInput();
    waitUntilProcessing();
}

StandaloneSession::~StandaloneSession()
{
    // Members go in reverse order: application, probe, display, server, the
    // watchdog, HOME.
    if (application != nullptr)
        application->stop();
}

void StandaloneSession::writeSettings (const std::string& home)
{
    // One binary digit for each active channel, the form in which JUCE stores a device's channels:
    // 2 channels give "11", and 0 give an empty text, meaning none.
    const auto ones = [] (int count) { return juce::String::repeatedString ("1", count); };

    juce::XmlElement device ("DEVICESETUP");
    device.setAttribute ("deviceType", "JACK");
    device.setAttribute ("audioOutputDeviceName", "system");
    device.setAttribute ("audioInputDeviceName", "system");
    device.setAttribute ("audioDeviceRate", options.sampleRate);
    device.setAttribute ("audioDeviceBufferSize", options.blockSize);
    device.setAttribute ("audioDeviceInChans", ones (options.numInputs));
    device.setAttribute ("audioDeviceOutChans", ones (options.numOutputs));

    juce::PropertiesFile::Options fileOptions;
    // A negative value turns off JUCE's delayed saving, so the file is written by the explicit
    // save below, whose result is checked.
    fileOptions.millisecondsBeforeSaving = -1;
    juce::PropertiesFile settings (juce::File (home + "/.config/" + options.product + ".settings"), fileOptions);
    settings.setValue ("audioSetup", &device);
    settings.setValue ("shouldMuteInput", false);
    if (options.state.getSize() > 0)
        settings.setValue ("filterState", options.state.toBase64Encoding());
    // Written last, so a setting with the same key replaces the value set above.
    for (const auto& [key, value] : options.settings)
        settings.setValue (juce::String (key), juce::String (value));

    if (! settings.save())
        throw std::runtime_error ("cannot write the settings file in " + home);
}

std::string StandaloneSession::applicationPort (const char* kind, int index) const
{
    // Port names count from 1 and indices from 0: for index 0 and "out_" the result is
    // "<Product>:out_1".
    return options.product + ":" + kind + std::to_string (index + 1);
}

bool StandaloneSession::waitForAutoConnection()
{
    // The application connects its channels to the `system` ports once its device is
    // open; wait for that, so nothing connects behind our back later.
    const auto connected = [&]
    {
        for (int i = 0; i < options.numInputs; ++i)
            if (probe->connectionsOf (applicationPort ("in_", i)).empty())
                return false;
        for (int i = 0; i < options.numOutputs; ++i)
            if (probe->connectionsOf (applicationPort ("out_", i)).empty())
                return false;
        return true;
    };

    // The wait also ends when the application exits, which lets a failed start be retried at once.
    // The second check then tells an exit from a success.
    return waitFor ([&] { return ! application->isRunning() || connected(); }, startAttemptTimeout, deadline) &&
           application->isRunning();
}

void StandaloneSession::routeThroughProbe()
{
    const auto appPort = [this] (const char* kind, int index) { return applicationPort (kind, index); };
    const auto& product = options.product;

    // Ours first, then drop the rest: a port never goes unconnected, so the
    // application never sees its active channels change.
    for (int i = 0; i < options.numInputs; ++i)
        probe->connect (probe->playPort (i), appPort ("in_", i));
    for (int i = 0; i < options.numOutputs; ++i)
        probe->connect (appPort ("out_", i), probe->recordPort (i));

    // `a` is the application's port and `b` the other end. Only pairs with the same index count,
    // so crossed channels are treated as strays as well.
    const auto isOurs = [&] (const std::string& a, const std::string& b)
    {
        for (int i = 0; i < options.numInputs; ++i)
            if (a == appPort ("in_", i) && b == probe->playPort (i))
                return true;
        for (int i = 0; i < options.numOutputs; ++i)
            if (a == appPort ("out_", i) && b == probe->recordPort (i))
                return true;
        return false;
    };

    for (const auto& port : probe->portsOfClient (product))
        for (const auto& other : probe->connectionsOf (port))
            if (! isOurs (port, other))
                probe->disconnect (port, other);

    // The server changes its graph between cycles: what a client reads may lag a
    // cycle behind the changes it asked for.
    std::string stray;
    // Collects the wrong connections anew on each check, so a failure names the ones left at the
    // last look.
    const auto onlyOurs = [&]
    {
        stray.clear();
        for (const auto& port : probe->portsOfClient (product))
            for (const auto& other : probe->connectionsOf (port))
                if (! isOurs (port, other))
                    stray += " " + port + " to " + other;
        return stray.empty();
    };
    if (! waitFor (onlyOurs, seconds (5), deadline))
        fail ("still connected:" + stray);
}

void StandaloneSession::connectMidiInput()
{
    if (! options.midiInput)
        return;

    const auto port = options.product + ":midi_in";
    const auto appeared =
        waitFor ([&] { return probe->portExists (port) || ! application->isRunning(); }, startTimeout, deadline);
    // Checked before `appeared`, because the wait ends for an exit too and the exit is the more
    // useful message.
    if (! application->isRunning())
        fail ("the application exited during start-up");
    if (! appeared)
        fail (port + " did not appear");
    probe->connect (probe->midiPort(), port);
}

void StandaloneSession::waitUntilProcessing()
{
    if (options.readiness == StandaloneReadiness::windowShown)
    {
        // Used where no audio can come back by itself, as for an instrument that gets no input:
        // the window, titled with the product's name, stands in as the sign of a finished start.
        const auto shown =
            waitFor ([&] { return display->showsWindow (options.product) || ! application->isRunning(); }, startTimeout,
                     deadline);
        if (! application->isRunning())
            fail ("the application exited during start-up");
        if (! shown)
            fail ("the application's window did not appear");
        return;
    }

    // The ports exist before the processor is attached; audio coming back through
    // it shows that it is.
    probe->startPing (0.25f);
    // The ping is a constant 0.25 on all the play ports, and a peak above 0.001 counts as an
    // answer. The application may thus lower the level to just over 0.4 % of it, about -48 dB, and
    // still be recognised.
    const auto processing =
        waitFor ([&] { return probe->lastPeak() > 1.0e-3f || ! application->isRunning(); }, startTimeout, deadline);
    probe->stopPing();

    if (! application->isRunning())
        fail ("the application exited during start-up");
    if (! processing)
        fail ("no audio came back from the application");
}

juce::AudioBuffer<float> StandaloneSession::play (const juce::AudioBuffer<float>& input, int numFrames)
{
    return play (input, {}, numFrames);
}

juce::AudioBuffer<float> StandaloneSession::play (const juce::AudioBuffer<float>& input, const TimedMidiMessages& midi,
                                                  int numFrames)
{
    juce::AudioBuffer<float> recorded;
    try
    {
        recorded = probe->playAndRecord (input, midi, numFrames, deadline);
    }
    catch (const std::exception& e)
    {
        fail (e.what());
    }
    // The server goes on running cycles without the application, so a crash can leave a complete
    // recording that ends in silence. This check reports it as an exit and not as wrong audio.
    if (! application->isRunning())
        fail ("the application exited while playing");
    return recorded;
}

void StandaloneSession::setBufferSize (int frames)
{
    try
    {
        probe->setBufferSize (frames, deadline);
    }
    catch (const std::exception& e)
    {
        fail (e.what());
    }
}

bool StandaloneSession::quitApplication()
{
    // This wait has its own 10 s and does not look at the session's deadline.
    return application->interruptAndWait (std::chrono::seconds (10));
}

std::string StandaloneSession::userSettingsFile() const
{
    return directory->getPath() + "/home/.config/" + options.product + ".settings";
}

void StandaloneSession::stopServer()
{
    server->getProcess().stop();
}

bool StandaloneSession::applicationRunning()
{
    return application->isRunning();
}

bool StandaloneSession::showsWindow (const std::string& title)
{
    // Either event ends the wait, so the window is looked for once more: an application that
    // exited without showing it gives false.
    return waitFor ([&] { return display->showsWindow (title) || ! application->isRunning(); }, startTimeout,
                    deadline) &&
           display->showsWindow (title);
}

void StandaloneSession::runOnDisplay (const std::vector<std::string>& command, std::chrono::seconds limit)
{
    // This local `options` hides the session's member of the same name within this function.
    ChildProcess::Options options;
    options.command = command;
    options.environment = { "DISPLAY=" + display->getName() };
    options.unsetEnvironment = { "XAUTHORITY", "WAYLAND_DISPLAY" };
    // The number keeps the logs of several commands apart, and the .log ending makes logTails
    // include them in a failure message. The command's exit status is not looked at, only that it
    // ends in time.
    options.logFile = directory->getPath() + "/display-client-" + std::to_string (++displayClients) + ".log";
    ChildProcess client (options);
    if (! waitFor ([&] { return ! client.isRunning(); }, limit, deadline))
        fail ("\"" + command.front() + "\" on the display did not end");
}

std::string StandaloneSession::logs() const
{
    return directory != nullptr ? logTails (directory->getPath()) : std::string();
}

void StandaloneSession::fail (const std::string& what) const
{
    // Builds the full message once: the product, the reason, how far into the session it happened,
    // and the logs. Start-up lets this exception type through unchanged.
    throw SessionFailure (options.product + " standalone: " + what + " (" + secondsText (Clock::now() - started) +
                          " into the session, whose waits end by " + secondsText (sessionWaitLimit) + ")\n" + logs());
}

//==============================================================================
int findLatency (const juce::AudioBuffer<float>& played, const juce::AudioBuffer<float>& recorded, int maxLatency)
{
    const auto* x = played.getReadPointer (0);
    const auto* y = recorded.getReadPointer (0);
    // Every lag is scored over the same number of samples, and y[n + lag] stays inside the
    // recording even at maxLatency. With 32768 played, 36864 recorded and a maxLatency of 4096,
    // the length is 32768 and the highest index read is 36863.
    const auto length = juce::jmin (played.getNumSamples(), recorded.getNumSamples() - maxLatency);

    int best = 0;
    double bestScore = -1.0;
    for (int lag = 0; lag <= maxLatency; ++lag)
    {
        double sum = 0.0;
        // Plain cross-correlation of the first channels: noise adds up to a large positive sum
        // only where the two line up. Sums at other lags stay near zero, so the signal should be
        // noise-like; a periodic one would score equally at several lags.
        for (int n = 0; n < length; ++n)
            sum += (double) x[n] * (double) y[n + lag];
        // The strict comparison keeps the smallest lag among equals, and a silent recording, whose
        // sums are all 0, gives 0.
        if (sum > bestScore)
        {
            bestScore = sum;
            best = lag;
        }
    }
    return best;
}
} // namespace suite::hosts
