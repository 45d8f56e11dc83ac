/*
 * Turns "ID=VALUE" text into a normalised parameter value and lists every parameter. resolve finds
 * the processor's ranged parameter by identifier, lets paramtext parse the text into a plain
 * value, then maps that value through the parameter's own range.
 */
#include "RenderValues.h"

#include "ParamText.h"

namespace rendervalues
{
juce::String resolve (juce::AudioProcessor& processor, const juce::String& id, const juce::String& value, Resolved& out)
{
    juce::RangedAudioParameter* parameter = nullptr;
    // When no ranged parameter has this identifier, parameter stays null and the unknown-parameter
    // message is returned.
    for (auto* p : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p); ranged != nullptr && ranged->paramID == id)
            parameter = ranged;
    const auto* entry = paramtext::find (id.toStdString());
    // Identifiers only: the tool names parameters as the saved state does.
    if (entry == nullptr || parameter == nullptr || entry->id != id.toStdString())
        return juce::String (paramtext::unknownParameter (id.toStdString()));
    double plain = 0;
    const auto problem = paramtext::parse (*entry, value.toStdString(), plain);
    if (! problem.empty())
        return juce::String (problem);
    // out is written only here, so it is left untouched on any error.
    out.id = id;
    out.normalised = parameter->convertTo0to1 (static_cast<float> (plain));
    return {};
}

std::vector<juce::String> describeAll()
{
    std::vector<juce::String> lines;
    for (const auto& e : paramtext::entries())
        lines.push_back (juce::String (paramtext::describe (e)));
    return lines;
}
} // namespace rendervalues
