/*
 * Plays the session manager's part for one client over OSC. liblo's own thread runs the two
 * handlers, which put what the client sent into State under its lock and signal the condition
 * variable the test's thread waits on. The announcement supplies the client's address, so save()
 * works only after one has arrived. Answers collect in a list until waitForAnswer() takes them out
 * one at a time.
 */
#include "NsmServer.h"

#include <lo/lo.h>
#include <stdexcept>

namespace suite::hosts
{
namespace
{
// A string argument. OSC aligns arguments to 4 bytes, the lo_arg union is wider, so
// the string is read at the argument's address rather than through the union.
const char* text (const lo_arg* argument)
{
    return reinterpret_cast<const char*> (argument);
}
} // namespace

struct NsmServer::State
{
    struct Answer
    {
        std::string request;
        bool ok;
        std::string message;
    };

    std::string clientPath;
    lo_server_thread thread = nullptr;

    // Guards client, name and answers, which both threads use. clientPath and thread are set
    // before the server thread starts and stay as they are, so the handlers read them without it.
    mutable std::mutex lock;
    std::condition_variable changed;
    lo_address client = nullptr; // where the announcement came from
    std::string name;
    std::vector<Answer> answers;

    static int onAnnounce (const char*, const char*, lo_arg** argv, int argc, lo_message message, void* arg)
    {
        auto& s = *static_cast<State*> (arg);
        if (argc < 6)
            return 0;
        auto* from = lo_server_thread_get_server (s.thread);
        auto* source = lo_message_get_source (message);
        // The source address belongs to the message, so the later save() needs an address of its
        // own, built from the same host and port.
        auto* client = lo_address_new (lo_address_get_hostname (source), lo_address_get_port (source));
        {
            const std::lock_guard<std::mutex> guard (s.lock);
            if (s.client != nullptr)
                lo_address_free (s.client);
            s.client = client;
            s.name = std::string (text (argv[0])) + " " + text (argv[1]);
        }
        // Sent from the server's own socket, so the client sees this server's port as the sender.
        // The lock is already released, yet the address stays valid: a later announcement would
        // replace it on this same thread.
        lo_send_from (client, from, LO_TT_IMMEDIATE, "/reply", "ssss", "/nsm/server/announce", "welcome",
                      "test session manager", ":server-control:");
        lo_send_from (client, from, LO_TT_IMMEDIATE, "/nsm/client/open", "sss", s.clientPath.c_str(), "test session",
                      "nTEST");
        s.changed.notify_all();
        return 0;
    }

    static int onAnswer (const char* path, const char* types, lo_arg** argv, int argc, lo_message, void* arg)
    {
        auto& s = *static_cast<State*> (arg);
        const bool ok = std::string (path) == "/reply";
        Answer answer { argc > 0 && types[0] == 's' ? text (argv[0]) : "", ok, "" };
        // A reply carries the request's path and then its text; an error has a code between the
        // two. For "/error" with path, code and text, the text is therefore at index 2.
        const auto messageIndex = ok ? 1 : 2;
        if (argc > messageIndex && types[messageIndex] == 's')
            answer.message = text (argv[messageIndex]);
        {
            const std::lock_guard<std::mutex> guard (s.lock);
            s.answers.push_back (answer);
        }
        s.changed.notify_all();
        return 0;
    }
};

NsmServer::NsmServer (std::string clientPath) : state (std::make_unique<State>())
{
    state->clientPath = std::move (clientPath);
    state->thread = lo_server_thread_new_with_proto (nullptr, LO_UDP, nullptr);
    if (state->thread == nullptr)
        throw std::runtime_error ("cannot open a UDP port for the test's session manager");
    lo_server_thread_add_method (state->thread, "/nsm/server/announce", "sssiii", State::onAnnounce, state.get());
    // A null type string accepts whatever arguments arrive, which is why onAnswer checks count and
    // types before it reads them.
    lo_server_thread_add_method (state->thread, "/reply", nullptr, State::onAnswer, state.get());
    lo_server_thread_add_method (state->thread, "/error", nullptr, State::onAnswer, state.get());
    lo_server_thread_start (state->thread);
}

NsmServer::~NsmServer()
{
    // Ends the server thread first, so no handler can still use the state or the client's address
    // freed below.
    lo_server_thread_free (state->thread);
    if (state->client != nullptr)
        lo_address_free (state->client);
}

std::string NsmServer::url() const
{
    // The server's own URL names the machine by its host name; the client is local.
    return "osc.udp://127.0.0.1:" + std::to_string (lo_server_thread_get_port (state->thread)) + "/";
}

std::string NsmServer::announcedName() const
{
    const std::lock_guard<std::mutex> guard (state->lock);
    return state->name;
}

bool NsmServer::waitForAnswer (const std::string& request, std::chrono::milliseconds limit, std::string* message)
{
    std::unique_lock<std::mutex> guard (state->lock);
    const auto found = [&]
    {
        for (auto it = state->answers.begin(); it != state->answers.end(); ++it)
            if (it->request == request)
                return it;
        return state->answers.end();
    };
    // The lock is held again when the wait returns, so the second search below finds the same,
    // oldest matching answer.
    if (! state->changed.wait_for (guard, limit, [&] { return found() != state->answers.end(); }))
        return false;

    const auto answer = found();
    const auto ok = answer->ok;
    if (message != nullptr)
        *message = answer->message;
    // Taken out so that the next wait for the same request, such as a second save, cannot be
    // satisfied by this old answer.
    state->answers.erase (answer);
    return ok;
}

bool NsmServer::save (std::chrono::milliseconds limit, std::string* message)
{
    {
        const std::lock_guard<std::mutex> guard (state->lock);
        // The lock is kept while sending, since a new announcement would free the address in use.
        if (state->client == nullptr)
            throw std::runtime_error ("no client has announced itself");
        lo_send_from (state->client, lo_server_thread_get_server (state->thread), LO_TT_IMMEDIATE, "/nsm/client/save",
                      "");
    }
    return waitForAnswer ("/nsm/client/save", limit, message);
}
} // namespace suite::hosts
