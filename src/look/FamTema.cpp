/*
 * Defines the eight colour roles, the built-in family themes and the reading of user theme files.
 * A theme file is XML with a KRTEMA root whose attributes, named by kRoleIds, hold one colour per
 * role. carga turns such a file into the same Paleta that paletaDe makes from a built-in row, so
 * both kinds apply alike. lista gives the regular .krtema files of carpeta() in a fixed order.
 */
#include "look/FamTema.h"

#include "state/RegularFile.h"
#include "state/UserDirs.h"
#include "state/StateIo.h"

#include <algorithm>
#include <sys/stat.h>

namespace fam::tema
{
// Role order fixes each colour's index in Paleta::colores and in the family rows; kRoleIds are
// also the attribute names in theme files.
const char* const kRoleIds[kNumRoles] = { "fondo", "panel", "placa", "acento", "destacado", "texto", "rotulos", "secundario" };
const char* const kRoleEn[kNumRoles] = { "Background", "Panel", "Plates", "Accent", "Highlight", "Text", "Labels", "Secondary" };
const char* const kRoleEs[kNumRoles] = { "Fondo", "Panel", "Placas", "Acento", "Destacado", "Texto", "R\xc3\xb3tulos", "Secundario" };

const TemaFamilia kTemasFamilia[kNumTemasFamilia] = {
    { "jade", "Jade", "Jade",
      { 0xff0b1311, 0xff131d1a, 0xff1c2a26, 0xff2fc08a, 0xffeef5f1, 0xffc3d0ca, 0xff7d8a85, 0xff86928d } },
    { "cendral", "Cendral Mastering", "Cendral Mastering",
      { 0xff1f2827, 0xff2b3534, 0xff3b4746, 0xfff797b7, 0xfffaf4d2, 0xffe9eceb, 0xff9fb3b1, 0xff8fc3c0 } },
    { "hielo", "Hielo", "Ice",
      { 0xff0e1012, 0xff171a1d, 0xff22262a, 0xffe6ecf2, 0xffffffff, 0xffc9d0d6, 0xff7a8289, 0xff6f7a84 } },
    { "fucsia", "Fucsia", "Fuchsia",
      { 0xff120b12, 0xff1c121c, 0xff2a1c2a, 0xffe04ad6, 0xfff6eef6, 0xffd4c6d4, 0xff8a7a8a, 0xff8f8394 } },
    { "ambar", "Ambar", "Amber",
      { 0xff100e0c, 0xff1a1714, 0xff25201b, 0xffe8a23a, 0xfff2efe8, 0xffcfc7bb, 0xff8a847b, 0xff8f8a83 } },
    { "claro", "Claro", "Light",
      { 0xffdfe3df, 0xfff4f5f2, 0xffd3d9d4, 0xff16996a, 0xff15201c, 0xff2b3534, 0xff66726d, 0xff8d9893 } },
};

Paleta paletaDe (const TemaFamilia& row, bool english)
{
    Paleta p;
    p.nombre = juce::String::fromUTF8 (english ? row.en : row.es);
    for (int i = 0; i < kNumRoles; ++i)
        p.colores[static_cast<size_t> (i)] = juce::Colour (row.colores[i]);
    return p;
}

namespace
{
// "#rrggbb", "rrggbb" (either case, white space around) as an opaque colour.
std::optional<juce::Colour> readColour (const juce::String& attribute)
{
    // " #2FC08A " becomes 0xff2fc08a: the text is trimmed, '#' dropped, exactly six hex digits
    // required and alpha forced to opaque. An absent attribute reads as empty and fails.
    auto s = attribute.trim();
    if (s.startsWithChar ('#'))
        s = s.substring (1);
    if (s.length() != 6 || ! s.containsOnly ("0123456789abcdefABCDEF"))
        return std::nullopt;
    return juce::Colour (0xff000000u | static_cast<juce::uint32> (s.getHexValue32()));
}
} // namespace

std::optional<Paleta> carga (const juce::File& file)
{
    // The read is capped at kMaxFileBytes; a failed read gives no palette.
    const auto bytes = stateio::readRegularFile (file, kMaxFileBytes);
    if (! bytes)
        return std::nullopt;
    const auto* data = static_cast<const char*> (bytes->getData());
    size_t size = bytes->getSize();
    stateio::skipByteOrderMark (data, size);
    const auto xml = stateio::parseXmlWithRoot (data, size, "KRTEMA");
    if (xml == nullptr)
        return std::nullopt;

    Paleta p;
    // The name comes from the nombre attribute, else from the file name without extension, and is
    // cut to kMaxNombre characters.
    p.nombre = (xml->hasAttribute ("nombre") ? xml->getStringAttribute ("nombre") : file.getFileNameWithoutExtension())
                   .substring (0, kMaxNombre);
    // Any role that is missing or malformed rejects the whole file.
    for (int i = 0; i < kNumRoles; ++i)
    {
        const auto colour = readColour (xml->getStringAttribute (kRoleIds[i]));
        if (! colour)
            return std::nullopt;
        p.colores[static_cast<size_t> (i)] = *colour;
    }
    return p;
}

juce::File carpeta()
{
    return stateio::documentsFolder().getChildFile ("Vendrastolio").getChildFile ("Temas");
}

juce::Array<juce::File> lista()
{
    const auto folder = carpeta();
    if (! folder.isDirectory())
        return {};
    auto files = folder.findChildFiles (juce::File::findFiles, false, "*.krtema");
    // JUCE counts FIFOs and devices (and links to them) as files; none of them is a theme.
    files.removeIf ([] (const juce::File& f) {
        // stat follows links, so a link to a regular file is kept and a broken link is dropped.
        struct stat st {};
        return ::stat (f.getFullPathName().toRawUTF8(), &st) != 0 || ! S_ISREG (st.st_mode);
    });
    // JUCE's natural file comparator compares whole paths and minds case on Linux; the
    // names are compared here without case, and the case-sensitive comparison only breaks
    // ties, so the order does not depend on the order the folder lists them in.
    std::sort (files.begin(), files.end(), [] (const juce::File& a, const juce::File& b) {
        const auto na = a.getFileName(), nb = b.getFileName();
        // Natural order ignores case and reads digit runs as numbers, so "t2" precedes "t10".
        // "Azul" and "azul" tie, and the byte comparison then puts "Azul" first.
        const int c = na.compareNatural (nb, false);
        return c != 0 ? c < 0 : na.compare (nb) < 0;
    });
    return files;
}
} // namespace fam::tema
