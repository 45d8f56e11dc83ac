// Begins and ends of parameter change gestures, counted as a host sees them: on the
// plug-in's own processor in the editor tests, on a hosted instance in the stress suite.
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <map>

// Counts begin and end of change gestures per parameter, as a host would see them.
struct GestureLedger : juce::AudioProcessorParameter::Listener
{
    explicit GestureLedger (juce::AudioProcessor& p) : processor (p)
    {
        for (auto* param : processor.getParameters())
            param->addListener (this);
    }
    ~GestureLedger() override
    {
        for (auto* param : processor.getParameters())
            param->removeListener (this);
    }
    void parameterValueChanged (int, float) override {}
    void parameterGestureChanged (int index, bool starting) override
    {
        auto& open = depth[index];
        open += starting ? 1 : -1;
        if (open < 0)
            unbalanced = true; // an end without a begin
        starting ? ++begins[index] : ++ends[index];
    }
    // Empty when every begun gesture was ended exactly once.
    juce::String openGestures() const
    {
        juce::String out;
        for (const auto& [index, open] : depth)
            if (open != 0)
                out << processor.getParameters()[index]->getName (64) << " " << open << "; ";
        if (unbalanced)
            out << "an end without a begin";
        return out;
    }
    int beginsOf (const juce::String& id) const
    {
        for (const auto& [index, n] : begins)
            if (auto* p = dynamic_cast<juce::RangedAudioParameter*> (processor.getParameters()[index]); p != nullptr && p->paramID == id)
                return n;
        return 0;
    }

    juce::AudioProcessor& processor;
    std::map<int, int> depth, begins, ends;
    bool unbalanced = false;
};
