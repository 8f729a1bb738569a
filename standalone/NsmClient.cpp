/*
 * Carries a session manager's requests from liblo's thread to the message thread and sends back
 * each outcome. The OSC callbacks only queue a request under a lock and trigger an async update;
 * handleAsyncUpdate() then takes the queue, runs the handlers and replies. Everything is sent from
 * the socket the client listens on. The listening thread must run before the announcement and end
 * before the members its callbacks use.
 */
#include "NsmClient.h"

#include <cstdlib>
#include <iostream>
#include <unistd.h>

namespace
{
// The protocol version this client speaks, and the error code it replies with.
constexpr int apiVersionMajor = 1, apiVersionMinor = 2;
constexpr int errorGeneral = -1;

// A string argument. OSC aligns arguments to 4 bytes, the lo_arg union is wider, so
// the string is read at the argument's address rather than through the union.
const char* text (const lo_arg* argument)
{
    return reinterpret_cast<const char*> (argument);
}
} // namespace

std::unique_ptr<NsmClient> NsmClient::fromEnvironment (const juce::String& applicationName, Handlers handlers)
{
    const auto* url = std::getenv ("NSM_URL");
    // An empty variable counts as unset: no client and no message.
    if (url == nullptr || *url == '\0')
        return nullptr;

    auto* address = lo_address_new_from_url (url);
    if (address == nullptr)
    {
        std::cerr << "NSM_URL is not an OSC address (" << url << "): running without a session manager\n";
        return nullptr;
    }

    // The client owns the address from here, so the early return below frees it through the
    // destructor.
    std::unique_ptr<NsmClient> client (new NsmClient (address, std::move (handlers)));
    if (client->thread == nullptr)
    {
        std::cerr << "cannot open a UDP port for the session manager: running without one\n";
        return nullptr;
    }
    // Last, because the server may answer at once: the methods are registered and the thread is
    // already listening.
    client->announce (applicationName);
    return client;
}

NsmClient::NsmClient (lo_address server, Handlers h) : serverAddress (server), handlers (std::move (h))
{
    // The server's own protocol over UDP, from a port the system picks.
    thread = lo_server_thread_new_with_proto (nullptr, lo_address_get_protocol (serverAddress), nullptr);
    // Leaves the thread null, which fromEnvironment() takes as the failure; the destructor copes
    // with it as well.
    if (thread == nullptr)
        return;

    // liblo calls a method only when the argument types match the given string; a null one, as for
    // the replies below, accepts any arguments.
    lo_server_thread_add_method (thread, "/nsm/client/open", "sss", onOpen, this);
    lo_server_thread_add_method (thread, "/nsm/client/save", "", onSave, this);
    lo_server_thread_add_method (thread, "/reply", nullptr, onServerReply, this);
    lo_server_thread_add_method (thread, "/error", nullptr, onServerReply, this);
    lo_server_thread_start (thread);
}

NsmClient::~NsmClient()
{
    // Stops the thread before anything it calls into goes.
    if (thread != nullptr)
        lo_server_thread_free (thread);
    // After the thread is gone, since until then a request could trigger another update. The
    // address goes last.
    cancelPendingUpdate();
    lo_address_free (serverAddress);
}

void NsmClient::announce (const juce::String& applicationName)
{
    const auto executable = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFileName();
    // Sent from the listening server's socket, so the session manager sees the port its requests
    // must go to. The process id lets it signal this program.
    lo_send_from (serverAddress, lo_server_thread_get_server (thread), LO_TT_IMMEDIATE, "/nsm/server/announce",
                  "sssiii", applicationName.toRawUTF8(), ":", executable.toRawUTF8(), apiVersionMajor, apiVersionMinor,
                  (int) getpid());
}

int NsmClient::onOpen (const char*, const char*, lo_arg** argv, int argc, lo_message, void* self)
{
    auto& client = *static_cast<NsmClient*> (self);
    if (argc >= 3)
    {
        // The strings are copied into the queue because liblo's arguments last only as long as
        // this callback.
        const std::lock_guard<std::mutex> lock (client.requestsLock);
        client.requests.push_back ({ Request::open, juce::String::fromUTF8 (text (argv[0])),
                                     juce::String::fromUTF8 (text (argv[1])),
                                     juce::String::fromUTF8 (text (argv[2])) });
    }
    // Outside the lock, so the message thread need not wait for it. Several triggers may merge
    // into one update, which is why requests are queued rather than held in a single slot.
    client.triggerAsyncUpdate();
    return 0;
}

int NsmClient::onSave (const char*, const char*, lo_arg**, int, lo_message, void* self)
{
    auto& client = *static_cast<NsmClient*> (self);
    {
        const std::lock_guard<std::mutex> lock (client.requestsLock);
        client.requests.push_back ({ Request::save, {}, {}, {} });
    }
    client.triggerAsyncUpdate();
    return 0;
}

// Runs on liblo's thread and touches no member, so it needs no lock. A plain "/reply" passes
// silently; an "/error" carries the refused path, a code and the text, and the type check ensures
// the third is a string before it is printed.
int NsmClient::onServerReply (const char* path, const char* types, lo_arg** argv, int argc, lo_message, void*)
{
    // The answer to the announcement; an error means the server turned us away.
    if (std::string (path) == "/error" && argc >= 3 && types[2] == 's')
        std::cerr << "the session manager refused " << text (argv[0]) << ": " << text (argv[2]) << "\n";
    return 0;
}

void NsmClient::handleAsyncUpdate()
{
    std::vector<Request> pending;
    {
        // Held only for the swap: a handler may take long, and liblo's thread can go on queueing
        // meanwhile. A request that arrives after the swap triggers its own update.
        const std::lock_guard<std::mutex> lock (requestsLock);
        pending.swap (requests);
    }

    for (const auto& request : pending)
    {
        // A missing handler answers with an error text, so the server still gets a reply to its
        // request.
        if (request.kind == Request::open)
            reply ("/nsm/client/open", handlers.open != nullptr
                                           ? handlers.open (request.path, request.displayName, request.clientId)
                                           : juce::String ("cannot open"));
        else
            reply ("/nsm/client/save", handlers.save != nullptr ? handlers.save() : juce::String ("cannot save"));
    }
}

// The request's own path goes back first, telling the server which request this answers. An empty
// text sends "/reply" with "done"; "no session is open" after a save sends "/error" with
// "/nsm/client/save", -1 and that text.
void NsmClient::reply (const char* request, const juce::String& error)
{
    auto* from = lo_server_thread_get_server (thread);
    if (error.isEmpty())
        lo_send_from (serverAddress, from, LO_TT_IMMEDIATE, "/reply", "ss", request, "done");
    else
        lo_send_from (serverAddress, from, LO_TT_IMMEDIATE, "/error", "sis", request, errorGeneral, error.toRawUTF8());
}
