#pragma once

#include "Lv2TestHost.h"

#include <memory>
#include <string>
#include <vector>

// A plug-in's LV2 editor opened as a host opens it: its UI binary loaded, the UI
// instantiated with instance-access to the plug-in in `host`, embedded in a window of
// ours on the X display in DISPLAY, idled as a host idles it. Every control-port value
// the UI writes is recorded; the host's own port changes are told to it with
// portEvent. Errors (no UI, no display, a refused instantiation) throw
// std::runtime_error with the reason.
namespace suite::hosts
{
class Lv2TestUi
{
public:
    explicit Lv2TestUi (Lv2TestHost& host);
    ~Lv2TestUi();

    Lv2TestUi (const Lv2TestUi&) = delete;
    Lv2TestUi& operator= (const Lv2TestUi&) = delete;

    // The UI's idle call, repeated for about `milliseconds`.
    void idleFor (int milliseconds);

    // The host tells the UI a control port's new value.
    void portEvent (const std::string& symbol, float value);

    struct Write
    {
        std::uint32_t port;
        float value;
    };
    std::vector<Write> writes; // in order
    int touches = 0;

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};
} // namespace suite::hosts
