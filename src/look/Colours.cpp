/*
 * Holds the drawing colours and the theme in force. Each set function records the theme's name in
 * customFile(), saves it under one settings key, applies its colours and increments themeGen once.
 * loadSavedTheme reads that key back, trying a family theme, then a theme file, then the factory
 * colours. A palette's eight roles map onto the globals, and grid and iron are blended from them.
 */
#include "look/Colours.h"

#include "look/Help.h"
#include "state/UserSettings.h"

namespace ui
{
namespace
{
constexpr const char* kThemeKey = "temaPropio";

// Repeats the globals' start values so that a return to the factory theme restores them; red is
// not touched.
void applyFactoryColours()
{
    bg = juce::Colour (0xff0b0d10);
    panel = juce::Colour (0xff13161b);
    panel2 = juce::Colour (0xff1e232a);
    grid = juce::Colour (0xff2a313a);
    text = juce::Colour (0xffe8ecf1);
    textDim = juce::Colour (0xff7f8996);
    hi = juce::Colour (0xffe8ecf1);
    ember = juce::Colour (0xffff7a33);
    steel = juce::Colour (0xff6fb7e0);
    iron = juce::Colour (0xff566270);
}
} // namespace

juce::Colour bg { 0xff0b0d10 };
juce::Colour panel { 0xff13161b };
juce::Colour panel2 { 0xff1e232a };
juce::Colour grid { 0xff2a313a };
juce::Colour text { 0xffe8ecf1 };
juce::Colour textDim { 0xff7f8996 };
juce::Colour hi { 0xffe8ecf1 };
juce::Colour ember { 0xffff7a33 };
juce::Colour steel { 0xff6fb7e0 };
juce::Colour iron { 0xff566270 };
juce::Colour red { 0xffe5484d };

std::atomic<int> themeGen { 0 };

// A function-local static, so the name is constructed on first use.
juce::String& customFile()
{
    static juce::String name;
    return name;
}

void applyFactory()
{
    applyFactoryColours();
}

void applyPalette (const fam::tema::Paleta& p)
{
    const auto& c = p.colores;
    bg = c[0];
    panel = c[1];
    panel2 = c[2];
    ember = c[3];
    hi = c[4];
    text = c[5];
    textDim = c[6];
    steel = c[7];
    // grid lies 14 % of the way from panel2 to textDim, and iron 38 % from textDim to panel2, so
    // both follow the theme.
    grid = panel2.interpolatedWith (textDim, 0.14f);
    iron = textDim.interpolatedWith (panel2, 0.38f);
}

juce::String savedTheme()
{
    return readStringSetting (kThemeKey);
}

bool saveTheme (const juce::String& value)
{
    return writeStringSetting (kThemeKey, value);
}

bool isThemeFileName (const juce::String& name)
{
    // The rule that keeps a stored value inside the theme folder. JUCE's legal-name filter
    // also drops characters such as ", # @ ;" that a theme file chosen from the menu may
    // well have, and such a choice must come back next session.
    if (! name.endsWithIgnoreCase (".krtema") || name.length() <= 7 || name != name.trim())
        return false;
    for (auto p = name.getCharPointer(); ! p.isEmpty(); ++p)
        if (*p < 0x20 || *p == 0x7f || *p == '/' || *p == '\\' || *p == ':')
            return false;
    return true;
}

bool setCustomTheme (const juce::File& file)
{
    const auto palette = fam::tema::carga (file);
    if (! palette)
        return false;
    customFile() = file.getFileName();
    const bool saved = saveTheme (customFile());
    applyPalette (*palette);
    ++themeGen;
    return saved;
}

juce::String familyThemeName (const fam::tema::TemaFamilia& row)
{
    return juce::String (kFamilyPrefix) + row.key;
}

void setFactoryTheme()
{
    customFile() = {};
    saveTheme ({});
    applyFactory();
    ++themeGen;
}

void setFamilyTheme (const fam::tema::TemaFamilia& row)
{
    customFile() = familyThemeName (row);
    saveTheme (customFile());
    applyPalette (fam::tema::paletaDe (row, langEn()));
    ++themeGen;
}

void loadSavedTheme()
{
    // Cleared first so that a failed restore leaves it empty, matching the factory colours. A
    // family value with an unknown key is never loaded as a file, since isThemeFileName refuses
    // its ':'.
    customFile() = {};
    const auto value = savedTheme();
    const bool english = langEn();

    std::optional<fam::tema::Paleta> palette;
    if (value.startsWith (kFamilyPrefix))
    {
        for (const auto& row : fam::tema::kTemasFamilia)
            if (value == familyThemeName (row))
            {
                palette = fam::tema::paletaDe (row, english);
                break;
            }
    }
    if (! palette && value.isNotEmpty() && isThemeFileName (value))
        palette = fam::tema::carga (fam::tema::carpeta().getChildFile (value));

    if (palette)
    {
        customFile() = value;
        applyPalette (*palette);
    }
    else
    {
        applyFactory();
    }
    ++themeGen;
}
} // namespace ui
