// Reading and writing the stored form of the parameter tree, shared by the host
// state and the preset files.
#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace stateio
{
constexpr int kStateVersion = 3;

// Our trees are two levels deep; anything far deeper is damaged or hostile, and
// JUCE's XML reader recurses once per level.
constexpr int kMaxXmlDepth = 64;

// A look over the text before JUCE's XML reader sees it. False when an element is nested
// deeper than maxDepth (the reader recurses once per level), when a processing instruction
// stands inside an element or a "<" inside a tag (JUCE 7's reader loops forever on some of
// these), or for a document type declaration (its entities). Our writer produces none.
bool xmlShapeAcceptable (const juce::String& text, int maxDepth);

// True when the bytes are well-formed UTF-8 (no stray continuation bytes, overlong
// forms, surrogates or code points above U+10FFFF). JUCE 7's string conversion writes
// past its buffer on some malformed input, so nothing else reaches it.
bool isValidUtf8 (const void* bytes, size_t size);

// Parses UTF-8 bytes whose root element is rootTag (any case) after the checks above; null
// for anything else, including bytes that are not valid UTF-8. Reading stops at a zero byte.
std::unique_ptr<juce::XmlElement> parseXmlWithRoot (const void* bytes, size_t size, const char* rootTag);

// Steps past a UTF-8 byte-order mark, which some text editors write at the start of files
// that users edit by hand (presets, themes); JUCE's reader refuses it.
void skipByteOrderMark (const char*& data, size_t& size);

// parseXmlWithRoot for a "STATE" root.
std::unique_ptr<juce::XmlElement> parseStateXml (const void* bytes, size_t size);

// Reads the host's state block: "VC2!", a 32-bit little-endian text length, the text.
// Null when the block is too short, has the wrong magic, a zero length or no STATE root.
std::unique_ptr<juce::XmlElement> readStateBlock (const void* data, int size);
} // namespace stateio
