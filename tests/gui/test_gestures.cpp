// A gesture the host saw begin is always ended, whatever cuts the drag short.
#include "EditorFixture.h"

namespace
{
using EditorGestures = EditorFixture;
} // namespace

// The window closed while a knob or a graph handle is held: the release never comes.
TEST_F (EditorGestures, ClosingTheEditorMidDragEndsTheGesture)
{
    struct Case
    {
        const char* what;
        int mode;
        const char* param;
        std::function<juce::Point<int> (DorneoContent&)> at; // where the press lands, in the content
    };
    const Case cases[] = {
        { "Digital threshold knob", 0, "dig_th",
          [] (DorneoContent& c) { return DorneoContent::findControl (c.modeControls[0][0], pid::DigTh)->knob.getBounds().getCentre(); } },
        { "Opto peak reduction on the slope graph", 1, "opto_pr",
          [] (DorneoContent& c) { return c.slopeView.getBounds().getCentre(); } },
        { "Digital attack on the timing graph", 0, "dig_att",
          [] (DorneoContent& c) { return c.timingView.getPosition() + juce::Point<int> (12, c.timingView.getHeight() / 2); } },
    };
    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.what);
        if (editor == nullptr)
        {
            editor.reset (dynamic_cast<DorneoAudioProcessorEditor*> (processor.createEditor()));
            editor->setSize (900, 640);
        }
        showOnDesktop();
        release ({ 1, 1 }); // the button the last case left down, let go over the new window
        setMode (0, k.mode);
        const auto from = k.at (content());
        press (from);
        dragTo (from + juce::Point<int> (0, -30));
        ASSERT_EQ (ledger.beginsOf (k.param), 1) << "the press should begin a gesture";
        editor.reset();
        pump();
        EXPECT_EQ (ledger.openGestures(), juce::String());
        ledger.depth.clear();
        ledger.begins.clear();
        ledger.ends.clear();
    }
}
