// The fixture every GUI test starts from: a private home folder (settings file, documents
// folder with the theme and preset folders) and the process-wide look caches reset.
#pragma once

#include "../ScopedEnv.h"
#include "look/Colours.h"
#include "look/FamTema.h"
#include "look/Help.h"
#include "look/LookAndFeel.h"
#include "state/UserSettings.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace guitest
{
// HOME is a fresh folder whose .config/user-dirs.dirs names <home>/Docs as the documents
// folder (created), as JUCE reads it; all removed at the end.
class IsolatedHome
{
public:
    IsolatedHome()
        : dir (juce::File::createTempFile ("dorneo-gui-home")), home ("HOME", dir.getFullPathName().toRawUTF8()),
          configHome ("XDG_CONFIG_HOME", nullptr), documents ("XDG_DOCUMENTS_DIR", nullptr)
    {
        dir.getChildFile ("Docs").createDirectory();
        dir.getChildFile (".config").createDirectory();
        dir.getChildFile (".config/user-dirs.dirs").replaceWithText ("XDG_DOCUMENTS_DIR=\"$HOME/Docs\"\n");
    }
    ~IsolatedHome() { dir.deleteRecursively(); }

    juce::File docs() const { return dir.getChildFile ("Docs"); }
    juce::File themeFolder() const { return docs().getChildFile ("Vendrastolio/Temas"); }
    juce::File settingsFile() const { return dir.getChildFile ("Vendrastolio/Dorneo.settings"); }

    const juce::File dir;

private:
    // The user's own XDG settings would point past the fresh home.
    ScopedEnv home, configHome, documents;
};

// The process-wide caches, as at the start of a fresh host process.
inline void resetLookCaches()
{
    ui::currentLang.store (-1);
    ui::currentTips.store (-1);
    ui::customFile() = {};
    ui::themeGen.store (0);
    ui::applyFactory();
}

// What drawFittedText lays out of text on one line in area, squeezing it down to minScale
// at most: the text itself when it fits whole, else what is left of it with an ellipsis.
inline juce::String fittedText (const juce::Font& font, const juce::String& text, juce::Rectangle<int> area, float minScale,
                                juce::Justification justification = juce::Justification::centred)
{
    juce::GlyphArrangement glyphs;
    glyphs.addFittedText (font, text, static_cast<float> (area.getX()), static_cast<float> (area.getY()), static_cast<float> (area.getWidth()),
                          static_cast<float> (area.getHeight()), justification, 1, minScale);
    juce::String shown;
    for (int i = 0; i < glyphs.getNumGlyphs(); ++i)
        shown << juce::String::charToString (glyphs.getGlyph (i).getCharacter());
    return shown;
}

inline bool haveDisplay()
{
    return juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr;
}

class GuiTest : public ::testing::Test
{
protected:
    void SetUp() override { resetLookCaches(); }
    void TearDown() override { resetLookCaches(); }

    // A settings file holding exactly these string keys.
    void writeSettings (std::initializer_list<std::pair<const char*, juce::String>> keys)
    {
        juce::XmlElement root ("PROPERTIES");
        for (const auto& [key, val] : keys)
        {
            auto* v = root.createNewChildElement ("VALUE");
            v->setAttribute ("name", key);
            v->setAttribute ("val", val);
        }
        home.settingsFile().getParentDirectory().createDirectory();
        ASSERT_TRUE (root.writeTo (home.settingsFile()));
    }

    IsolatedHome home;
};
} // namespace guitest
