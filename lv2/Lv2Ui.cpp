// The editor of every application's LV2 plug-in, as an X11 UI embedded in the
// host's window. It reaches its plug-in through instance-access and shows the
// processor's own editor. A parameter the editor moves is written to its control
// port, so the host's control, its automation and its saved session follow; a
// gesture is passed on as ui:touch where the host offers it.

// The framework's message thread below reaches its X11 window system.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "Lv2Plugin.h"

#include <juce_audio_plugin_client/juce_audio_plugin_client.h>
#include <juce_audio_plugin_client/utility/juce_LinuxMessageThread.h>

#include <lv2/atom/atom.h>
#include <lv2/instance-access/instance-access.h>
#include <lv2/options/options.h>
#include <lv2/ui/ui.h>

#include <cstring>

namespace
{
using suite::lv2::PluginInstance;

const void* findFeature (const LV2_Feature* const* features, const char* uri)
{
    for (auto* const* f = features; f != nullptr && *f != nullptr; ++f)
        if (std::strcmp ((*f)->URI, uri) == 0)
            return (*f)->data;
    return nullptr;
}

class UiInstance : private juce::Component,
                   private juce::ComponentListener,
                   private juce::Timer,
                   private juce::AudioProcessorParameter::Listener
{
public:
    UiInstance (PluginInstance& pluginIn, LV2UI_Write_Function writeIn, LV2UI_Controller controllerIn,
                LV2UI_Widget parent, const LV2UI_Resize* resizeIn, const LV2UI_Touch* touchIn, float scale)
        : plugin (pluginIn), write (writeIn), controller (controllerIn), resizeFeature (resizeIn), touch (touchIn),
          scaleFactor (scale)
    {
        const auto& controls = plugin.getLayout().controls;
        hostValues.resize (controls.size());
        seenValues.resize (controls.size());
        for (std::size_t i = 0; i < controls.size(); ++i)
        {
            hostValues[i] = realValue (i);
            seenValues[i] = controls[i].parameter->getValue();
            controls[i].parameter->addListener (this);
        }

        editor.reset (plugin.getProcessor().createEditorIfNeeded());
        if (editor == nullptr)
            return;

        setOpaque (true);
        addAndMakeVisible (*editor);
        editor->setScaleFactor (scaleFactor);
        const auto bounds = getLocalArea (editor.get(), editor->getLocalBounds());
        setSize (bounds.getWidth(), bounds.getHeight());
        setVisible (false);
        addToDesktop (0, parent);
        editor->addComponentListener (this);
        setVisible (true);
        requestResize();

        // The editor's own moves reach the host on this timer (message thread).
        startTimerHz (30);
    }

    ~UiInstance() override
    {
        stopTimer();
        for (const auto& control : plugin.getLayout().controls)
            control.parameter->removeListener (this);
        if (editor != nullptr)
        {
            editor->removeComponentListener (this);
            plugin.getProcessor().editorBeingDeleted (editor.get());
            editor.reset();
        }
    }

    juce::Component* getEditor() const noexcept { return editor.get(); }
    LV2UI_Widget getWidget() { return (LV2UI_Widget) getWindowHandle(); }

    // The host tells us its control's value: the parameter follows in the plug-in's
    // next run, so it is only noted here, not written back.
    void portEvent (std::uint32_t index, std::uint32_t size, std::uint32_t format, const void* data)
    {
        const auto first = plugin.getLayout().firstControl();
        if (format != 0 || size != sizeof (float) || index < first || index - first >= hostValues.size())
            return;
        hostValues[index - first] = *static_cast<const float*> (data);
    }

    void idle() { events->processPendingEvents(); }

    int hostResize (int width, int height)
    {
        const juce::ScopedValueSetter<bool> scope (hostRequestedResize, true);
        setSize (width, height);
        return 0;
    }

private:
    float realValue (std::size_t i) const
    {
        auto* parameter = plugin.getLayout().controls[i].parameter;
        return parameter->convertFrom0to1 (parameter->getValue());
    }

    // A parameter that moved since the last look, to a value the host does not have,
    // is written to its port. Moves the host made itself arrive as its own value.
    // Values are compared as the parameter holds them, normalised, and closer than
    // a millionth of the range is the same: a value does not always come back to
    // the bit through the normalised form.
    void timerCallback() override
    {
        const auto& controls = plugin.getLayout().controls;
        const auto first = plugin.getLayout().firstControl();
        for (std::size_t i = 0; i < seenValues.size(); ++i)
        {
            auto* parameter = controls[i].parameter;
            const auto normalised = parameter->getValue();
            if (std::abs (normalised - seenValues[i]) <= sameValue)
                continue;
            seenValues[i] = normalised;
            if (std::abs (parameter->convertTo0to1 (hostValues[i]) - normalised) > sameValue)
            {
                const auto value = parameter->convertFrom0to1 (normalised);
                hostValues[i] = value;
                write (controller, first + (std::uint32_t) i, sizeof (float), 0, &value);
            }
        }
    }

    static constexpr float sameValue = 1.0e-6f;

    void parameterValueChanged (int, float) override {}

    // Called on the message thread by the editor's controls.
    void parameterGestureChanged (int parameterIndex, bool starting) override
    {
        if (touch == nullptr || touch->touch == nullptr)
            return;
        const auto& controls = plugin.getLayout().controls;
        for (std::size_t i = 0; i < controls.size(); ++i)
            if (controls[i].parameter->getParameterIndex() == parameterIndex)
            {
                // The value first, so the gesture begins from where the control is.
                timerCallback();
                touch->touch (touch->handle, plugin.getLayout().firstControl() + (std::uint32_t) i, starting);
            }
    }

    void resized() override
    {
        const juce::ScopedValueSetter<bool> scope (hostRequestedResize, true);
        if (editor != nullptr)
        {
            const auto area = editor->getLocalArea (this, getLocalBounds());
            editor->setBoundsConstrained ({ area.getWidth(), area.getHeight() });
        }
    }

    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::black); }

    // The editor resized itself, or zoomed (a new transform, which the framework
    // reports as neither a move nor a resize): the host's window follows.
    void componentMovedOrResized (juce::Component&, bool, bool) override
    {
        if (hostRequestedResize || editor == nullptr)
            return;
        const auto area = getLocalArea (editor.get(), editor->getLocalBounds());
        if (area.getWidth() != getWidth() || area.getHeight() != getHeight())
            requestResize();
    }

    void requestResize()
    {
        if (editor == nullptr)
            return;
        const auto bounds = getLocalArea (editor.get(), editor->getLocalBounds());
        if (resizeFeature != nullptr && resizeFeature->ui_resize != nullptr)
            resizeFeature->ui_resize (resizeFeature->handle, bounds.getWidth(), bounds.getHeight());
        setSize (bounds.getWidth(), bounds.getHeight());
        repaint();
    }

    juce::SharedResourcePointer<juce::HostDrivenEventLoop> events;
    PluginInstance& plugin;
    LV2UI_Write_Function write;
    LV2UI_Controller controller;
    const LV2UI_Resize* resizeFeature;
    const LV2UI_Touch* touch;
    float scaleFactor;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    std::vector<float> hostValues; // real values, as the ports hold them
    std::vector<float> seenValues; // normalised, as the parameters hold them
    bool hostRequestedResize = false;
};

float scaleFactorOf (const LV2_Feature* const* features)
{
    const auto* map = static_cast<const LV2_URID_Map*> (findFeature (features, LV2_URID__map));
    const auto* options = static_cast<const LV2_Options_Option*> (findFeature (features, LV2_OPTIONS__options));
    if (map == nullptr || options == nullptr)
        return 1.0f;
    const auto key = map->map (map->handle, LV2_UI__scaleFactor);
    const auto floatType = map->map (map->handle, LV2_ATOM__Float);
    for (auto* o = options; o->key != 0 || o->value != nullptr; ++o)
        if (o->key == key && o->type == floatType && o->size == sizeof (float) && o->value != nullptr)
        {
            const auto scale = *static_cast<const float*> (o->value);
            return scale >= 0.5f && scale <= 4.0f ? scale : 1.0f;
        }
    return 1.0f;
}

UiInstance* uiOf (LV2UI_Handle handle)
{
    return static_cast<UiInstance*> (handle);
}
} // namespace

extern "C" LV2_SYMBOL_EXPORT const LV2UI_Descriptor* lv2ui_descriptor (uint32_t index)
{
    static const juce::String uri = juce::String (JucePlugin_LV2URI) + ":UI";
    static const LV2UI_Descriptor descriptor {
        uri.toRawUTF8(),
        [] (const LV2UI_Descriptor*, const char*, const char*, LV2UI_Write_Function write, LV2UI_Controller controller,
            LV2UI_Widget* widget, const LV2_Feature* const* features) -> LV2UI_Handle
        {
            auto* plugin =
                static_cast<PluginInstance*> (const_cast<void*> (findFeature (features, LV2_INSTANCE_ACCESS_URI)));
            auto* parent = const_cast<void*> (findFeature (features, LV2_UI__parent));
            if (plugin == nullptr || parent == nullptr || write == nullptr)
                return nullptr;

            const juce::SharedResourcePointer<juce::HostDrivenEventLoop> events;
            auto ui = std::make_unique<UiInstance> (
                *plugin, write, controller, parent,
                static_cast<const LV2UI_Resize*> (findFeature (features, LV2_UI__resize)),
                static_cast<const LV2UI_Touch*> (findFeature (features, LV2_UI__touch)), scaleFactorOf (features));
            if (ui->getEditor() == nullptr)
                return nullptr;
            *widget = ui->getWidget();
            return ui.release();
        },
        [] (LV2UI_Handle handle)
        {
            const juce::SharedResourcePointer<juce::HostDrivenEventLoop> events;
            delete uiOf (handle);
        },
        [] (LV2UI_Handle handle, uint32_t port, uint32_t size, uint32_t format, const void* data)
        { uiOf (handle)->portEvent (port, size, format, data); },
        [] (const char* extension) -> const void*
        {
            static const LV2UI_Idle_Interface idle { [] (LV2UI_Handle handle)
                                                     {
                                                         uiOf (handle)->idle();
                                                         return 0;
                                                     } };
            static const LV2UI_Resize resize { nullptr, [] (LV2UI_Feature_Handle handle, int width, int height)
                                               { return uiOf (handle)->hostResize (width, height); } };
            if (std::strcmp (extension, LV2_UI__idleInterface) == 0)
                return &idle;
            if (std::strcmp (extension, LV2_UI__resize) == 0)
                return &resize;
            return nullptr;
        }
    };
    return index == 0 ? &descriptor : nullptr;
}
