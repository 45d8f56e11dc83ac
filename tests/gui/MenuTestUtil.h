// The fixture of the menu and window tests: an editor in a private home, with stand-ins
// for zenity and xdg-open first on PATH that record how they were called.
#pragma once

#include "EditorFixture.h"
#include "GuiTestUtil.h"

#include <juce_gui_extra/juce_gui_extra.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace guitest
{
// Every entry of a menu as one line: "id text", "(disabled)" and "*" (ticked) after it,
// "---" for a separator, "[text]" for a section header.
inline std::vector<std::string> describe (const juce::PopupMenu& menu)
{
    std::vector<std::string> lines;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        if (item.isSeparator)
            lines.push_back ("---");
        else if (item.isSectionHeader)
            lines.push_back ("[" + item.text.toStdString() + "]");
        else
            lines.push_back (std::to_string (item.itemID) + " " + item.text.toStdString() + (item.isEnabled ? "" : " (disabled)")
                             + (item.isTicked ? " *" : ""));
    }
    return lines;
}

// Pumps the message loop until done() or the time is up; the result of done().
inline bool pumpUntil (const std::function<bool()>& done, int ms = 5000)
{
    const auto until = juce::Time::getMillisecondCounterHiRes() + ms;
    while (! done())
    {
        if (juce::Time::getMillisecondCounterHiRes() > until)
            return false;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    }
    return true;
}

// The open pop-up menu's window, or null.
inline juce::Component* openMenuWindow()
{
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* c = desktop.getComponent (i); c->getName() == "menu" && c->isVisible())
            return c;
    return nullptr;
}

// The colour most of a window's pixels have: its background.
inline juce::Colour dominantColour (juce::Component& window)
{
    const auto image = window.createComponentSnapshot (window.getLocalBounds(), true, 1.0f);
    std::map<juce::uint32, int> counts;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            ++counts[image.getPixelAt (x, y).getARGB()];
    const auto most = std::max_element (counts.begin(), counts.end(), [] (auto& a, auto& b) { return a.second < b.second; });
    return most == counts.end() ? juce::Colour() : juce::Colour (most->first);
}

// The top modal component when it is an alert window, or null.
inline juce::AlertWindow* modalAlert()
{
    return dynamic_cast<juce::AlertWindow*> (juce::ModalComponentManager::getInstance()->getModalComponent (0));
}

// A window's button by its text, or null.
inline juce::Button* buttonIn (juce::Component& window, const juce::String& text)
{
    for (auto* b : window.getChildren())
        if (auto* button = dynamic_cast<juce::Button*> (b); button != nullptr && button->getButtonText() == text)
            return button;
    return nullptr;
}

// Components of a type anywhere on the desktop.
template <typename T>
std::vector<T*> onDesktop()
{
    std::vector<T*> found;
    std::function<void (juce::Component&)> walk = [&] (juce::Component& c)
    {
        if (auto* t = dynamic_cast<T*> (&c))
            found.push_back (t);
        for (auto* child : c.getChildren())
            walk (*child);
    };
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        walk (*desktop.getComponent (i));
    return found;
}

// zenity and xdg-open stand-ins. zenity records its arguments and working folder, refuses
// --confirm-overwrite as some releases do (exit 255), and prints ZENITY_ANSWER when set
// (else "cancels", exit 1). xdg-open records its argument count and arguments.
class DesktopStubs
{
public:
    explicit DesktopStubs (const juce::File& dir)
        : bin (dir.getChildFile ("bin")), zenityLog (dir.getChildFile ("zenity.log")), openLog (dir.getChildFile ("xdg-open.log")),
          path ("PATH", (bin.getFullPathName() + ":" + juce::SystemStats::getEnvironmentVariable ("PATH", "/usr/bin:/bin")).toRawUTF8())
    {
        bin.createDirectory();
        write ("zenity", "#!/bin/sh\n"
                         "log='" + zenityLog.getFullPathName() + "'\n"
                         "pwd >> \"$log\"\n"
                         "for a in \"$@\"; do printf '%s\\n' \"$a\" >> \"$log\"; done\n"
                         "for a in \"$@\"; do [ \"$a\" = --confirm-overwrite ] && exit 255; done\n"
                         "[ -n \"$ZENITY_ANSWER\" ] || exit 1\n"
                         "printf '%s\\n' \"$ZENITY_ANSWER\"\n");
        write ("xdg-open", "#!/bin/sh\n"
                           "log='" + openLog.getFullPathName() + "'\n"
                           "printf '%s\\n' \"$#\" > \"$log.part\"\n"
                           "for a in \"$@\"; do printf '%s\\n' \"$a\" >> \"$log.part\"; done\n"
                           "mv \"$log.part\" \"$log\"\n");
    }

    // The lines zenity recorded (its working folder first), once it has run.
    juce::StringArray zenityCall() const
    {
        juce::StringArray lines;
        lines.addLines (zenityLog.loadFileAsString().trimEnd());
        return lines;
    }
    // The lines xdg-open recorded (argument count first), after waiting for it.
    juce::StringArray openCall() const
    {
        pumpUntil ([this] { return openLog.existsAsFile(); });
        juce::StringArray lines;
        lines.addLines (openLog.loadFileAsString().trimEnd());
        return lines;
    }

    const juce::File bin, zenityLog, openLog;

private:
    void write (const char* name, const juce::String& script)
    {
        const auto f = bin.getChildFile (name);
        f.replaceWithText (script, false, false, "\n");
        f.setExecutePermission (true);
    }
    ScopedEnv path;
};

class MenuTest : public EditorFixture
{
protected:
    void SetUp() override
    {
        resetLookCaches();
        EditorFixture::SetUp();
    }
    void TearDown() override
    {
        juce::PopupMenu::dismissAllActiveMenus();
        while (auto* modal = juce::ModalComponentManager::getInstance()->getModalComponent (0))
            modal->exitModalState (0);
        pump();
        EditorFixture::TearDown();
        pumpUntil ([] { return juce::ModalComponentManager::getInstance()->getNumModalComponents() == 0; }, 1000);
        resetLookCaches();
    }

    juce::File presetFolder() const { return home.docs().getChildFile ("Vendrastolio/Dorneo/Presets"); }

    IsolatedHome home;
    DesktopStubs stubs { home.dir };
};
} // namespace guitest
