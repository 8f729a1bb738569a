#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// The server side of the New Session Manager protocol, as much of it as a test needs
// to run one client: it answers the client's announcement and opens the client at
// a path of the test's choosing, sends "save", and keeps every reply and error the
// client sends. OSC over UDP on localhost, on a port the system picks.
namespace suite::hosts
{
class NsmServer
{
public:
    // `clientPath`: the path the client is told to keep its files at.
    explicit NsmServer (std::string clientPath);
    ~NsmServer();

    NsmServer (const NsmServer&) = delete;
    NsmServer& operator= (const NsmServer&) = delete;

    // The value of NSM_URL for the client.
    std::string url() const;

    // What the client announced ("" before it did): its name and capabilities.
    std::string announcedName() const;

    // Waits for the client's answer to `request` ("/nsm/client/open", ...): true for a
    // reply, false for an error or nothing within `limit`; `message` gets its text.
    bool waitForAnswer (const std::string& request, std::chrono::milliseconds limit, std::string* message = nullptr);

    // Sends "/nsm/client/save" and waits for its answer.
    bool save (std::chrono::milliseconds limit, std::string* message = nullptr);

private:
    struct State;
    std::unique_ptr<State> state;
};
} // namespace suite::hosts
