// Colour themes shared by the maker's family of plug-ins: the eight colour roles, the
// family's own themes and the ".krtema" theme files in the family's theme folder.
#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <optional>

namespace fam::tema
{
constexpr int kNumRoles = 8;

// Role ids (also the theme file's attribute names) and their labels (UTF-8), in role order.
extern const char* const kRoleIds[kNumRoles];
extern const char* const kRoleEn[kNumRoles];
extern const char* const kRoleEs[kNumRoles];

// One theme: a display name of at most 60 characters and one opaque colour per role.
struct Paleta
{
    juce::String nombre;
    std::array<juce::Colour, kNumRoles> colores;
};

constexpr int kMaxNombre = 60;
// A theme file is at most this many bytes.
constexpr int kMaxFileBytes = 65536;

struct TemaFamilia
{
    const char* key; // ASCII, stored after "familia:" in the settings; the names are UTF-8
    const char* es;
    const char* en;
    juce::uint32 colores[kNumRoles]; // 0xffrrggbb in role order
};

constexpr int kNumTemasFamilia = 6;
extern const TemaFamilia kTemasFamilia[kNumTemasFamilia];

// The palette of a family theme, named in the given language.
Paleta paletaDe (const TemaFamilia&, bool english);

// Loads a theme file; empty for anything that is not a small, well-formed theme file.
std::optional<Paleta> carga (const juce::File&);

// <documents>/Vendrastolio/Temas; not created here.
juce::File carpeta();

// The ".krtema" files of carpeta(), in natural order of their names, ignoring case.
juce::Array<juce::File> lista();
} // namespace fam::tema
