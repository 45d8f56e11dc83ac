// A message box that its owner keeps and draws in the owner's look. JUCE's own
// boxes (showOkCancelBox, showMessageBoxAsync) make a window with the default
// look-and-feel, whatever the theme; this one is modal without blocking, and dies
// with its owner at the latest.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace ui
{
// Shows box, kept in holder (a box already there is replaced). onResult runs with
// the pressed button's result, unless the box was replaced or the owner is gone.
template <typename Owner>
void showOwnedBox (Owner& owner, std::unique_ptr<juce::AlertWindow> Owner::*holder, std::unique_ptr<juce::AlertWindow> box,
                   std::function<void (Owner&, int)> onResult = {})
{
    box->setLookAndFeel (&owner.getLookAndFeel());
    box->sendLookAndFeelChange();
    auto* shown = box.get();
    (owner.*holder) = std::move (box);
    // A replaced or deleted box still calls back (with 0) later: then it is not the
    // owner's any more, and the owner's current box stays.
    shown->enterModalState (true, juce::ModalCallbackFunction::create ([safe = juce::Component::SafePointer<Owner> (&owner), holder,
                                                                        shownBox = juce::Component::SafePointer<juce::AlertWindow> (shown),
                                                                        onResult] (int result)
    {
        auto* o = safe.getComponent();
        if (o == nullptr || shownBox == nullptr || (o->*holder).get() != shownBox.getComponent())
            return;
        (o->*holder).reset();
        if (onResult)
            onResult (*o, result);
    }), false);
}
} // namespace ui
