#pragma once

#include <functional>
#include <juce_events/juce_events.h>
#include <lo/lo.h>
#include <memory>
#include <mutex>
#include <vector>

// A client of the New Session Manager (NSM): OSC over UDP to the server named by the
// NSM_URL environment variable. The application announces itself, then the server
// tells it where its session keeps this client's files ("open") and when to write
// them ("save"); the server stops a client with SIGTERM.
//
// The server's requests arrive on liblo's thread and are handled on the message
// thread, one at a time, in order; the handlers return an error text, empty when
// they succeeded, which goes back to the server as the reply.
class NsmClient final : private juce::AsyncUpdater
{
public:
    struct Handlers
    {
        // `path`: where this client keeps its files (a folder it may create, or a
        // prefix for file names); `clientId`: its unique name in the session.
        std::function<juce::String (const juce::String& path, const juce::String& displayName,
                                    const juce::String& clientId)>
            open;
        std::function<juce::String()> save;
    };

    // The client when NSM_URL names a server (it has announced itself by then), or
    // nullptr when the variable is not set or names no usable address.
    static std::unique_ptr<NsmClient> fromEnvironment (const juce::String& applicationName, Handlers handlers);

    ~NsmClient() override;

    NsmClient (const NsmClient&) = delete;
    NsmClient& operator= (const NsmClient&) = delete;

private:
    struct Request
    {
        enum Kind
        {
            open,
            save
        } kind;
        juce::String path, displayName, clientId;
    };

    NsmClient (lo_address server, Handlers handlers);

    void announce (const juce::String& applicationName);
    void handleAsyncUpdate() override;
    void reply (const char* request, const juce::String& error);

    static int onOpen (const char*, const char*, lo_arg** argv, int argc, lo_message, void* self);
    static int onSave (const char*, const char*, lo_arg**, int, lo_message, void* self);
    static int onServerReply (const char* path, const char* types, lo_arg** argv, int argc, lo_message, void*);

    lo_address serverAddress = nullptr;
    lo_server_thread thread = nullptr;
    Handlers handlers;

    std::mutex requestsLock;
    std::vector<Request> requests;
};
