/*
 * Brings a plug-in's UI up in one constructor, in a fixed order: X window, shared library,
 * descriptor, feature list, instance, idle interface. Each step stores its result in Impl, so when
 * a later one throws, Impl's destructor releases just what was obtained. The UI calls back through
 * the write function and the touch feature, which both carry the Lv2TestUi pointer and update its
 * public records. Afterwards idleFor drives the UI and portEvent passes values to it, on the
 * caller's thread.
 */
#include "Lv2TestUi.h"

#include <chrono>
#include <cstring>
#include <dlfcn.h>
#include <lv2/instance-access/instance-access.h>
#include <lv2/ui/ui.h>
#include <stdexcept>
#include <thread>
#include <X11/Xlib.h>

namespace suite::hosts
{
namespace
{
// A host's toolkit keeps X errors from ending the process (a plug-in's toolkit asks,
// for example, for WM_STATE, which a display without a window manager lacks); so
// does this host, as Ardour's GTK does.
int ignoreXError (Display*, XErrorEvent*)
{
    return 0;
}
} // namespace

struct Lv2TestUi::Impl
{
    // Held by reference and used again by portEvent, so the host must outlive this object.
    Lv2TestHost& host;
    Display* display = nullptr;
    ::Window parent = 0;
    void* library = nullptr;
    const LV2UI_Descriptor* descriptor = nullptr;
    LV2UI_Handle handle = nullptr;
    const LV2UI_Idle_Interface* idle = nullptr;
    LV2UI_Touch touch {};
    std::vector<LV2_Feature> featureStorage;
    std::vector<const LV2_Feature*> features;

    explicit Impl (Lv2TestHost& h) : host (h) {}

    ~Impl()
    {
        // The order matters: cleanup is code inside the library, so it runs before dlclose, and
        // the UI goes before the parent window it was embedded in.
        if (handle != nullptr)
            descriptor->cleanup (handle);
        if (library != nullptr)
            dlclose (library);
        if (display != nullptr)
        {
            if (parent != 0)
                XDestroyWindow (display, parent);
            XCloseDisplay (display);
        }
    }
};

Lv2TestUi::Lv2TestUi (Lv2TestHost& host) : impl (std::make_unique<Impl> (host))
{
    auto& i = *impl;
    std::string uiUri;
    const auto binary = host.getUiBinary (uiUri);
    if (binary.empty())
        throw std::runtime_error ("LV2 test UI: the plug-in has no UI");

    // Xlib keeps one error handler for the whole process, so this also covers connections the
    // plug-in opens itself.
    XSetErrorHandler (ignoreXError);
    i.display = XOpenDisplay (nullptr);
    if (i.display == nullptr)
        throw std::runtime_error ("LV2 test UI: no X display");
    i.parent = XCreateSimpleWindow (i.display, DefaultRootWindow (i.display), 0, 0, 800, 600, 0, 0, 0);
    XMapWindow (i.display, i.parent);
    // Makes the server process the window's creation before the UI may refer to its id over
    // another connection.
    XSync (i.display, False);

    i.library = dlopen (binary.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (i.library == nullptr)
        throw std::runtime_error ("LV2 test UI: cannot open " + binary + ": " + dlerror());
    auto entry = reinterpret_cast<const LV2UI_Descriptor* (*) (uint32_t)> (dlsym (i.library, "lv2ui_descriptor"));
    // The descriptor list ends with null, so running out of entries leaves descriptor null for the
    // check below.
    for (uint32_t n = 0; entry != nullptr && (i.descriptor = entry (n)) != nullptr; ++n)
        if (uiUri == i.descriptor->URI)
            break;
    if (i.descriptor == nullptr)
        throw std::runtime_error ("LV2 test UI: no UI <" + uiUri + "> in " + binary);

    i.touch.handle = this;
    i.touch.touch = [] (LV2UI_Feature_Handle self, uint32_t, bool) { ++static_cast<Lv2TestUi*> (self)->touches; };
    for (auto* const* f = host.getFeatures(); *f != nullptr; ++f)
        i.featureStorage.push_back (**f);
    i.featureStorage.push_back ({ LV2_INSTANCE_ACCESS_URI, host.getInstanceHandle() });
    i.featureStorage.push_back ({ LV2_UI__parent, reinterpret_cast<void*> (i.parent) });
    i.featureStorage.push_back ({ LV2_UI__idleInterface, nullptr });
    i.featureStorage.push_back ({ LV2_UI__touch, &i.touch });
    // Pointers are taken only once featureStorage is complete, since a push_back could reallocate
    // it and leave them dangling.
    for (auto& f : i.featureStorage)
        i.features.push_back (&f);
    i.features.push_back (nullptr);

    const auto write = [] (LV2UI_Controller self, uint32_t port, uint32_t size, uint32_t protocol, const void* data)
    {
        // Protocol 0 is a plain float for a control port; writes in other formats are not
        // recorded.
        if (protocol == 0 && size == sizeof (float))
            static_cast<Lv2TestUi*> (self)->writes.push_back ({ port, *static_cast<const float*> (data) });
    };
    LV2UI_Widget widget = nullptr;
    // Keeps the trailing slash: /a/b.lv2/ui.so gives /a/b.lv2/.
    const auto bundle = binary.substr (0, binary.find_last_of ('/') + 1);
    i.handle = i.descriptor->instantiate (i.descriptor, host.getPluginUri().c_str(), bundle.c_str(), write, this,
                                          &widget, i.features.data());
    if (i.handle == nullptr || widget == nullptr)
        throw std::runtime_error ("LV2 test UI: instantiating <" + uiUri + "> failed");
    if (i.descriptor->extension_data != nullptr)
        i.idle = static_cast<const LV2UI_Idle_Interface*> (i.descriptor->extension_data (LV2_UI__idleInterface));
    if (i.idle == nullptr)
        throw std::runtime_error ("LV2 test UI: no idle interface");
}

Lv2TestUi::~Lv2TestUi() = default;

void Lv2TestUi::idleFor (int milliseconds)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (milliseconds);
    while (std::chrono::steady_clock::now() < end)
    {
        impl->idle->idle (impl->handle);
        // Events on our own connection are read and dropped, so the queue does not grow.
        while (XPending (impl->display) > 0)
        {
            XEvent event;
            XNextEvent (impl->display, &event);
        }
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }
}

void Lv2TestUi::portEvent (const std::string& symbol, float value)
{
    impl->descriptor->port_event (impl->handle, impl->host.getPortIndex (symbol), sizeof (float), 0, &value);
}
} // namespace suite::hosts
