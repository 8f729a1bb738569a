/*
 * Sizes an editor by the product of two factors, the user's zoom and the host's scale, which meet
 * in apply(). The constructor takes the zoom from the settings file or, when none is stored, from
 * the desktop. From then on the menu and the Ctrl keys change it through setZoom(), directly or by
 * way of step(), and that is the one place that writes the file. The zoom is always exactly one of
 * the choices, which step() and the menu's tick rely on when they compare floats for equality.
 */
#include "EditorZoom.h"

#include <cmath>
#include <cstdlib>
#include <dlfcn.h>

namespace suite
{
namespace
{
constexpr const char* zoomKey = "zoom";

std::unique_ptr<juce::PropertiesFile> openSettings (const juce::File& file)
{
    juce::PropertiesFile::Options options;
    options.millisecondsBeforeSaving = -1; // written when the zoom changes
    return std::make_unique<juce::PropertiesFile> (file, options);
}
} // namespace

juce::File EditorZoom::settingsFileFor (const juce::String& product)
{
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory)
        .getChildFile (".config/tindra-audio")
        .getChildFile (product + ".editor.settings");
}

// A tie goes to the smaller choice, since only a strictly closer one replaces it: 1.125 gives 1.0.
// Values beyond the ends give the end choice, so 3.0 gives 2.0, and text that reads as 0 gives
// 1.0.
float EditorZoom::nearestChoice (float wanted)
{
    auto best = choices.front();
    for (const auto choice : choices)
        if (std::abs (choice - wanted) < std::abs (best - wanted))
            best = choice;
    return best;
}

float EditorZoom::zoomFromXResources (const juce::String& resources)
{
    // The first line with a positive number decides: 144 dpi is 144 / 96 = 1.5, and anything below
    // 96 gives 1.0. A line whose value is zero or unreadable is passed over.
    for (const auto& line : juce::StringArray::fromLines (resources))
        if (line.trimStart().startsWith ("Xft.dpi:"))
            if (const auto dpi = line.fromFirstOccurrenceOf (":", false, false).trim().getFloatValue(); dpi > 0.0f)
                return nearestChoice (dpi / 96.0f);
    return 0.0f;
}

namespace
{
// The display's X resources (what xrdb loads), read over a connection of our own;
// libX11 is opened here, as the framework opens it, so nothing links it.
juce::String xResources()
{
    auto* library = dlopen ("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr)
        return {};
    using Open = void* (*) (const char*);
    using Resources = char* (*) (void*);
    using Close = int (*) (void*);
    auto open = reinterpret_cast<Open> (dlsym (library, "XOpenDisplay"));
    auto resources = reinterpret_cast<Resources> (dlsym (library, "XResourceManagerString"));
    auto close = reinterpret_cast<Close> (dlsym (library, "XCloseDisplay"));
    juce::String text;
    if (open != nullptr && resources != nullptr && close != nullptr)
        if (auto* display = open (nullptr))
        {
            // The list belongs to the display connection, so it is copied into a string before the
            // connection closes.
            if (const auto* list = resources (display))
                text = juce::String::fromUTF8 (list);
            close (display);
        }
    dlclose (library);
    return text;
}
} // namespace

float EditorZoom::desktopZoom()
{
    // The framework enlarges the window itself here; a zoom on top would scale it twice.
    if (const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
        display != nullptr && display->scale > 1.01)
        return 1.0f;
    // A value below 1 or not a number falls through to the X resources.
    if (const auto* gdk = std::getenv ("GDK_SCALE"))
        if (const auto scale = juce::String (gdk).getFloatValue(); scale >= 1.0f)
            return nearestChoice (scale);
    if (const auto zoom = zoomFromXResources (xResources()); zoom > 0.0f)
        return zoom;
    return 1.0f;
}

EditorZoom::EditorZoom (juce::AudioProcessorEditor& e, const juce::String& product)
    : EditorZoom (e, settingsFileFor (product))
{
}

EditorZoom::EditorZoom (juce::AudioProcessorEditor& e, const juce::File& settings) : editor (e), settingsFile (settings)
{
    const auto remembered = openSettings (settingsFile)->getValue (zoomKey);
    // The desktop's zoom is applied but not stored, so the next editor asks the desktop again
    // until the user picks a zoom.
    zoom = remembered.isNotEmpty() ? nearestChoice (remembered.getFloatValue()) : desktopZoom();
    // With true, clicks on the editor's nested children arrive here too, which mouseDown() sorts
    // out.
    editor.addMouseListener (this, true);
    editor.addKeyListener (this);
    apply();
}

EditorZoom::~EditorZoom()
{
    editor.removeKeyListener (this);
    editor.removeMouseListener (this);
}

void EditorZoom::setZoom (float newZoom)
{
    zoom = nearestChoice (newZoom);
    // Applied before the file is touched, so the new size shows even if saving fails.
    apply();
    settingsFile.getParentDirectory().createDirectory();
    auto settings = openSettings (settingsFile);
    settings->setValue (zoomKey, zoom);
    settings->save();
}

void EditorZoom::setHostScale (float scale)
{
    // Zero, a negative number or NaN counts as no scaling. The host's factor is never stored: with
    // a zoom of 1.5 and a host scale of 2 the editor is drawn at 3, and the file keeps 1.5.
    hostScale = scale > 0.0f ? scale : 1.0f;
    apply();
}

void EditorZoom::apply()
{
    // The base class's, not the editor's own override, which hands the host's scale here.
    editor.juce::AudioProcessorEditor::setScaleFactor (zoom * hostScale);
}

void EditorZoom::showMenu()
{
    juce::PopupMenu menu;
    menu.addSectionHeader ("Zoom");
    for (const auto choice : choices)
        menu.addItem (juce::String (juce::roundToInt (choice * 100.0f)) + " %", true, choice == zoom,
                      [this, choice] { setZoom (choice); });
    menu.addSeparator();
    menu.addItem ("Zoom in (Ctrl +)", zoom < choices.back(), false, [this] { step (1); });
    menu.addItem ("Zoom out (Ctrl -)", zoom > choices.front(), false, [this] { step (-1); });
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&editor));
}

void EditorZoom::step (int choicesUp)
{
    const auto index = (int) std::distance (choices.begin(), std::find (choices.begin(), choices.end(), zoom));
    // Clamped at both ends, so a step up from 2.0 (index 4) stays at index 4.
    setZoom (choices[(size_t) juce::jlimit (0, (int) choices.size() - 1, index + choicesUp)]);
}

// A right click on the editor's background (its own painting, pictures, labels and
// frames, not a control) opens the zoom menu.
void EditorZoom::mouseDown (const juce::MouseEvent& e)
{
    if (! e.mods.isPopupMenu())
        return;
    // The press may land on a part inside a control, such as a slider's text box, so the parents
    // are searched up to the editor.
    for (auto* c = e.originalComponent; c != nullptr && c != &editor; c = c->getParentComponent())
        if (dynamic_cast<juce::Slider*> (c) != nullptr || dynamic_cast<juce::Button*> (c) != nullptr ||
            dynamic_cast<juce::ComboBox*> (c) != nullptr || dynamic_cast<juce::TextEditor*> (c) != nullptr)
            return;
    showMenu();
}

bool EditorZoom::keyPressed (const juce::KeyPress& key, juce::Component*)
{
    if (! key.getModifiers().isCtrlDown())
        return false;
    // Some key presses carry no text character; their key code stands in for it.
    const auto character = key.getTextCharacter() != 0 ? key.getTextCharacter() : (juce::juce_wchar) key.getKeyCode();
    // The = and _ variants let both keys work whether or not Shift is held.
    if (character == '+' || character == '=')
        step (1);
    else if (character == '-' || character == '_')
        step (-1);
    else if (character == '0')
        setZoom (1.0f);
    else
        return false;
    // Reported as used even when the zoom is already at its end, so the key goes no further.
    return true;
}
} // namespace suite
