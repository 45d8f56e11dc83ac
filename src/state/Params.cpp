/*
 * Builds the host parameter layout from the parameter table and supplies the value-to-text
 * functions. createLayout adds the six globals first, then four groups: each module's slots below
 * kFirstLevelerSlot and each module's leveler slots from that slot up. makeParameter turns each
 * Spec into a bool, choice or float parameter. Floats get a NormalisableRange from rangeOf and,
 * where the Spec names one, a text function from textFunction. Module B shares A's Specs but takes
 * the "b_" id prefix, the "B " name prefix and defaultB.
 */
#include "state/Params.h"

#include <cmath>

namespace pid
{
juce::String id (int module, Slot slot)
{
    // Module A gives "mix"; module B, or any non-zero module, gives "b_mix".
    return module != 0 ? juce::String (kModulePrefix) + slotName[slot] : juce::String (slotName[slot]);
}
} // namespace pid

namespace
{
// Whole values round to nearest, halves to even, and print without a point.
juce::String whole (float value)
{
    // Example: 2.5 prints "2", 3.5 prints "4", and 99.6 prints "100".
    return juce::String (static_cast<long long> (std::nearbyint (static_cast<double> (value))));
}

juce::String decimals (float value, int n)
{
    // Fixed n decimals: (1.234, 1) gives "1.2".
    return juce::String (static_cast<double> (value), n);
}

using TextFunction = juce::String (*) (float, int);

TextFunction textFunction (pid::Text t)
{
    switch (t)
    {
        case pid::Text::Db: return dbText;
        case pid::Text::Ms: return msText;
        case pid::Text::Ratio: return ratioText;
        case pid::Text::Pct: return pctText;
        case pid::Text::Plain: return plainText;
        case pid::Text::Hp: return hpText;
        case pid::Text::Blend: return blendText;
        case pid::Text::Opto2ndThreshold: return opto2ndThresholdText;
        case pid::Text::None: break;
    }
    // None gives no function, so the float parameter keeps JUCE's default text.
    return nullptr;
}

juce::NormalisableRange<float> rangeOf (const pid::Spec& entry)
{
    juce::NormalisableRange<float> range (entry.minimum, entry.maximum, entry.step);
    if (entry.skew == pid::Skew::Factor)
        range.skew = entry.skewValue;
    else if (entry.skew == pid::Skew::Centre)
        range.setSkewForCentre (entry.skewValue); // computed in single precision, as JUCE does
    return range;
}

std::unique_ptr<juce::RangedAudioParameter> makeParameter (const pid::Spec& entry, const juce::String& id,
                                                           const juce::String& name, float defaultValue)
{
    // Version hint 1 for every parameter.
    const juce::ParameterID pidv { id, 1 };
    switch (entry.kind)
    {
        case pid::Kind::Bool:
            // The bool default comes from the stored 0/1 and is on when it is above 0.5.
            return std::make_unique<juce::AudioParameterBool> (pidv, name, defaultValue > 0.5f);
        case pid::Kind::Choice:
        {
            juce::StringArray list;
            for (int i = 0; i < entry.numChoices; ++i)
                list.add (entry.choices[i]);
            // The default index truncates the float; module B's mode default of 6 selects Limiter.
            return std::make_unique<juce::AudioParameterChoice> (pidv, name, list, static_cast<int> (defaultValue));
        }
        case pid::Kind::Float:
            break;
    }
    auto attributes = juce::AudioParameterFloatAttributes();
    if (auto fn = textFunction (entry.text))
        attributes = attributes.withStringFromValueFunction (fn);
    return std::make_unique<juce::AudioParameterFloat> (pidv, name, rangeOf (entry), defaultValue, attributes);
}

std::unique_ptr<juce::AudioProcessorParameterGroup> moduleGroup (int module, int firstSlot, int endSlot,
                                                                 const juce::String& groupId, const juce::String& groupName)
{
    auto group = std::make_unique<juce::AudioProcessorParameterGroup> (groupId, groupName, "|");
    const juce::String namePrefix = module == 0 ? "A " : "B ";
    // Half-open [firstSlot, endSlot): slotGroup passes 0..50 and levelerGroup passes 50..64.
    for (int s = firstSlot; s < endSlot; ++s)
    {
        const auto slot = static_cast<pid::Slot> (s);
        const auto& entry = pid::kSlots[s];
        // The display name gets "A " or "B ", e.g. "B Mix".
        group->addChild (makeParameter (entry, pid::id (module, slot), namePrefix + entry.name, pid::defaultValue (module, slot)));
    }
    return group;
}
} // namespace

std::unique_ptr<juce::AudioProcessorParameterGroup> slotGroup (int module)
{
    return moduleGroup (module, 0, pid::kFirstLevelerSlot, module == 0 ? "a" : "b", module == 0 ? "Module A" : "Module B");
}

std::unique_ptr<juce::AudioProcessorParameterGroup> levelerGroup (int module)
{
    return moduleGroup (module, pid::kFirstLevelerSlot, pid::NumSlots, module == 0 ? "a_lev" : "b_lev",
                        module == 0 ? "Module A Leveler" : "Module B Leveler");
}

juce::AudioProcessorValueTreeState::ParameterLayout createLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    for (const auto& entry : pid::kGlobals)
        layout.add (makeParameter (entry, entry.id, entry.name, entry.defaultA));
    // The order of addition sets host order: globals, A's module, B's module, A's leveler, then
    // B's leveler.
    layout.add (slotGroup (0), slotGroup (1), levelerGroup (0), levelerGroup (1));
    return layout;
}

juce::String dbText (float value, int) { return decimals (value, 1) + " dB"; }

juce::String msText (float value, int)
{
    // Example: 1500 shows "1.50 s", 0.2 shows "0.20 ms", and 150 shows "150.0 ms".
    if (value >= 1000.0f)
        return decimals (value / 1000.0f, 2) + " s";
    if (value < 1.0f)
        return decimals (value, 2) + " ms";
    return decimals (value, 1) + " ms";
}

juce::String ratioText (float value, int) { return decimals (value, 1) + ":1"; }
juce::String pctText (float value, int) { return whole (value) + " %"; }
juce::String plainText (float value, int) { return whole (value); }
// The sc_hp range starts at 20 Hz, so the minimum, and anything up to 20.5, shows OFF; 120 shows
// "120 Hz".
juce::String hpText (float value, int) { return value <= 20.5f ? juce::String ("OFF") : whole (value) + " Hz"; }

juce::String blendText (float value, int)
{
    const auto b = static_cast<long long> (std::nearbyint (static_cast<double> (value)));
    // Example: 30 shows "A 70 : 30 B"; a value such as 30.5 rounds to the even neighbour, as in
    // whole.
    return "A " + juce::String (100 - b) + " : " + juce::String (b) + " B";
}

// The value itself has no sign; 6 shows "+6.0 dB".
juce::String opto2ndThresholdText (float value, int) { return "+" + decimals (value, 1) + " dB"; }
