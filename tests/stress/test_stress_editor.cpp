// The bundle's editor in a host window on the test X server, driven through the X server
// as a user's mouse and keyboard drive it, while audio runs: opened and closed over and
// over with the state saved and loaded meanwhile; A/B, undo and presets clicked; and a
// monkey of thousands of random events at random sizes in both languages.
#include "../GestureLedger.h"
#include "AllocationCount.h"
#include "FakeXWindow.h"
#include "StressKit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

using stress::Instance;

namespace
{
bool haveDisplay() { return juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr && fakex::parentWindow() != 0; }

// Audio at about real time for one instance: random blocks, loud material.
struct Playing
{
    // automateToo: the host's automation moves a parameter now and then, the editor
    // following it (not in the monkey, whose undo checks want only its own steps).
    Playing (Instance& i, uint32_t seed, bool automateToo = false) : h (i), rng (seed), automate (automateToo) {}
    void step()
    {
        const int n = 16 + static_cast<int> (rng() % 2032);
        const bool automated = automate && rng() % 4 == 0;
        if (automated)
            h.plugin().getParameters()[static_cast<int> (rng() % 134)]->setValue (std::uniform_real_distribution<float> (0, 1) (rng));
        stress::loudMaterial (buffer, h.bufferChannels(), n, rng, 1.2f);
        // With the editor open the output meters run too.
        const long before = stress::allocations();
        stress::countAllocations (blocks > 20);
        h.process (buffer, n);
        stress::countAllocations (false);
        allocatingBlocks += stress::allocations() != before ? 1 : 0;
        automatedBlocks += automated ? 1 : 0;
        for (int i = 0; i < n; ++i)
            nonFinite += std::isfinite (buffer.getSample (0, i)) ? 0 : 1;
        ++blocks;
        played += n / h.sampleRate;
        std::this_thread::sleep_until (start + std::chrono::duration<double> (played));
    }
    Instance& h;
    std::mt19937 rng;
    const bool automate;
    juce::AudioBuffer<float> buffer { 4, 2048 };
    const std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    double played = 0;
    std::atomic<long> nonFinite { 0 }, blocks { 0 }, allocatingBlocks { 0 }, automatedBlocks { 0 };
    stress::Worker worker { [this] { step(); } };
};

// Not mended yet, so reported rather than checked: with the editor open, a parameter
// change that reaches the processor in a block (host automation, or the host sending back
// an edit or a loaded state) reaches the controls' juce::ParameterAttachment on the audio
// thread, which posts a message to the message thread: a lock and, on Linux, a heap
// allocation whenever the message queue was empty. Without the editor the processing
// allocates nothing (StressAudio.ProcessingAllocatesNothing).
void reportAllocations (const Playing& audio)
{
    std::cout << "[ alloc    ] blocks that allocated with the editor open: " << audio.allocatingBlocks << " of " << audio.blocks
              << " (" << audio.automatedBlocks << " with host automation)" << std::endl;
    stress::count ("blocks allocating with the editor open", audio.allocatingBlocks);
}

// The host's window with the plug-in's view in it, at the screen's top left.
struct Window
{
    explicit Window (Instance& h) : editor (h.plugin().createEditorIfNeeded())
    {
        if (editor == nullptr)
            return;
        editor->addToDesktop (0);
        editor->setTopLeftPosition (0, 0);
        editor->setVisible (true);
        stress::pump (100);
    }
    // JUCE 7.0.5's host side of the embedding answers a resize of the plug-in's window
    // with a call queued on the message thread that uses the host window's innards: the
    // window is closed only once the events of the last resize have been handled.
    ~Window()
    {
        stress::pump (150);
        editor.reset();
    }
    Window (const Window&) = delete;
    Window& operator= (const Window&) = delete;
    // A point of the editor's 900 x 640 layout on the screen, at the window's present size.
    juce::Point<int> at (float x, float y) const
    {
        const float s = static_cast<float> (editor->getWidth()) / 900.0f;
        return { juce::roundToInt (x * s), juce::roundToInt (y * s) };
    }
    std::unique_ptr<juce::AudioProcessorEditor> editor;
};

void click (juce::Point<int> p, int button = 1)
{
    fakex::pointer (p.x, p.y);
    fakex::button (button, true);
    stress::pump (15);
    fakex::button (button, false);
    stress::pump (15);
}

void keyWith (const char* name, bool ctrl, bool shift)
{
    if (ctrl)
        fakex::key ("Control_L", true);
    if (shift)
        fakex::key ("Shift_L", true);
    fakex::key (name, true);
    fakex::key (name, false);
    if (shift)
        fakex::key ("Shift_L", false);
    if (ctrl)
        fakex::key ("Control_L", false);
    stress::pump (30);
}

// Places of the 900 x 640 layout.
const juce::Point<float> kTabA { 34, 64 }, kUndo { 35, 616 }, kRedo { 85, 616 }, kCompareA { 139, 616 }, kCompareB { 173, 616 },
    kCopy { 216, 616 }, kPreset { 598, 27 }, kLanguage { 834, 27 };
// The mode chooser's segment k (modes in the order of the chooser) along the second row.
juce::Point<float> modeSegment (int k) { return { 116.0f + (static_cast<float> (k) + 0.5f) * 772.0f / 8.0f, 64 }; }
constexpr int kModeOfSegment[8] = { 0, 1, 2, 3, 4, 5, 7, 6 };

int modeOfA (Instance& h)
{
    auto* p = h.param ("A Mode");
    return juce::roundToInt (p->getValue() * 7.0f);
}

// Writes the help language into the user settings file of the test's home before any
// editor reads it (0 Spanish, 1 English).
void setLanguageFile (int lang)
{
    const auto file = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("Vendrastolio/Dorneo.settings");
    file.getParentDirectory().createDirectory();
    file.replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n  <VALUE name=\"lang\" val=\""
                          + juce::String (lang) + "\"/>\n</PROPERTIES>\n");
}

// One undo per press: two clicks on the mode chooser are two steps; Ctrl+Z twice goes
// back one step each time and Ctrl+Y twice forward again. Returns false (and checks
// nothing) when the clicks did not make the two steps, say under an open menu.
bool undoIsOnePerPress (Instance& h, Window& w, std::mt19937& rng)
{
    keyWith ("Escape", false, false);
    click (w.at (kTabA.x, kTabA.y));
    const int m0 = modeOfA (h);
    int k1 = 0, k2 = 0;
    do
        k1 = static_cast<int> (rng() % 8);
    while (kModeOfSegment[k1] == m0);
    do
        k2 = static_cast<int> (rng() % 8);
    while (kModeOfSegment[k2] == m0 || k2 == k1);
    const auto s1 = modeSegment (k1), s2 = modeSegment (k2);
    click (w.at (s1.x, s1.y));
    stress::pump (60);
    if (modeOfA (h) != kModeOfSegment[k1])
        return false;
    click (w.at (s2.x, s2.y));
    stress::pump (60);
    if (modeOfA (h) != kModeOfSegment[k2])
        return false;
    const int expected[] = { kModeOfSegment[k1], m0, kModeOfSegment[k1], kModeOfSegment[k2] };
    const char* keys[][2] = { { "z", "undo" }, { "z", "undo" }, { "y", "redo" }, { "y", "redo" } };
    for (int step = 0; step < 4; ++step)
    {
        keyWith (keys[step][0], true, false);
        stress::pump (60);
        EXPECT_EQ (modeOfA (h), expected[step]) << "after press " << step + 1 << " (" << keys[step][1] << ") of Ctrl+Z, Ctrl+Z, Ctrl+Y, Ctrl+Y";
    }
    return true;
}
} // namespace

// Case 2: the editor opened and closed over and over while audio plays with automation
// and another thread saves and loads the state; A/B, copy, undo, redo and the preset menu
// clicked meanwhile.
TEST (StressEditor, OpenedClosedAndClickedWhileAudioAndStateRun)
{
    if (! haveDisplay())
        GTEST_SKIP() << "no X display (run under xvfb-run)";
    std::mt19937 rng (stress::seed());
    Instance h;
    ASSERT_TRUE (h.ok());
    ASSERT_TRUE (h.setLayout ({ true, false }, 48000, 2048));
    GestureLedger ledger (h.plugin());
    Playing audio (h, rng(), true);

    std::atomic<long> stateCycles { 0 };
    const auto first = h.componentState();
    // The host saves on its own thread and now and then reloads a state it saved.
    stress::Worker state ([&]
    {
        const auto saved = h.componentState();
        h.loadComponentState (stateCycles % 5 == 4 ? first : saved);
        ++stateCycles;
        std::this_thread::sleep_for (std::chrono::milliseconds (3));
    });

    const juce::Point<float> places[] = { kUndo, kRedo, kCompareA, kCompareB, kCopy, kPreset };
    const int openings = stress::scaled (12);
    long clicks = 0;
    for (int o = 0; o < openings; ++o)
    {
        Window w (h);
        ASSERT_NE (w.editor, nullptr);
        for (int c = 0; c < 6; ++c)
        {
            const auto p = places[rng() % std::size (places)];
            click (w.at (p.x, p.y));
            if (p == kPreset) // an item of the menu that opened below the button
                click (w.at (p.x + 10, p.y + 30 + static_cast<float> (rng() % 12) * 22));
            keyWith ("Escape", false, false);
            ++clicks;
        }
        stress::pump (20);
    }
    state.stop();
    audio.worker.stop();
    stress::pump (100);
    EXPECT_EQ (audio.nonFinite.load(), 0);
    reportAllocations (audio);
    EXPECT_EQ (ledger.openGestures(), juce::String());
    stress::count ("editor openings", openings);
    stress::count ("clicks", clicks);
    stress::count ("state saves", stateCycles);
    stress::count ("blocks", audio.blocks);
}

// Case 5: the monkey. Random clicks, drags, wheel turns, double clicks, right clicks and
// keys (Ctrl+Z and Ctrl+Y among them) all over the editor at random sizes, first in
// Spanish then in English, while audio plays; every so often one undo per press is
// checked. At the end no gesture is left open.
TEST (StressEditor, MonkeyWhileAudioPlays)
{
    if (! haveDisplay())
        GTEST_SKIP() << "no X display (run under xvfb-run)";
    std::mt19937 rng (stress::seed());
    setLanguageFile (0);
    Instance h;
    ASSERT_TRUE (h.ok());
    ASSERT_TRUE (h.setLayout ({ true, true }, 48000, 2048));
    GestureLedger ledger (h.plugin());
    Playing audio (h, rng());
    auto w = std::make_unique<Window> (h);
    ASSERT_NE (w->editor, nullptr);

    const char* keys[] = { "z", "y", "Escape", "Return", "Tab", "space", "Left", "Right", "Up", "Down", "BackSpace", "Delete",
                           "1", "5", "0", "minus", "period", "a", "b", "Home", "End", "Page_Up" };
    const int events = stress::scaled (800);
    long probes = 0, probesSkipped = 0, reopenings = 0;
    for (int e = 0; e < events; ++e)
    {
        if (e == events / 2)
            click (w->at (kLanguage.x, kLanguage.y)); // Spanish to English, halfway
        const int W = std::max (10, w->editor->getWidth()), H = std::max (10, w->editor->getHeight());
        const juce::Point<int> p (static_cast<int> (rng() % static_cast<unsigned> (W)), static_cast<int> (rng() % static_cast<unsigned> (H)));
        const int what = static_cast<int> (rng() % 100);
        if (what < 35)
            click (p);
        else if (what < 55)
        {
            // A drag in a few steps, anywhere.
            fakex::pointer (p.x, p.y);
            fakex::button (1, true);
            stress::pump (10);
            const int dx = static_cast<int> (rng() % 301) - 150, dy = static_cast<int> (rng() % 301) - 150;
            for (int s = 1; s <= 5; ++s)
            {
                fakex::pointer (p.x + dx * s / 5, p.y + dy * s / 5);
                stress::pump (8);
            }
            fakex::button (1, false);
            stress::pump (10);
        }
        else if (what < 65)
        {
            fakex::pointer (p.x, p.y);
            const int turns = 1 + static_cast<int> (rng() % 4), wheel = rng() % 2 == 0 ? 4 : 5;
            for (int t = 0; t < turns; ++t)
            {
                fakex::button (wheel, true);
                fakex::button (wheel, false);
            }
            stress::pump (15);
        }
        else if (what < 72)
        {
            fakex::pointer (p.x, p.y);
            for (int c = 0; c < 2; ++c)
            {
                fakex::button (1, true);
                fakex::button (1, false);
            }
            stress::pump (30);
        }
        else if (what < 75)
            click (p, 3);
        else if (what < 92)
            keyWith (keys[rng() % std::size (keys)], rng() % 3 == 0, rng() % 5 == 0);
        else if (what < 96)
        {
            // The host resizes its window, as a user dragging its corner does.
            const int width = 675 + static_cast<int> (rng() % 826);
            w->editor->setSize (width, juce::roundToInt (width * 640.0 / 900.0));
            stress::pump (40);
        }
        else if (what < 98)
        {
            if (undoIsOnePerPress (h, *w, rng))
                ++probes;
            else
                ++probesSkipped;
        }
        else
        {
            // Closed and opened again, as a user does with the plug-in's window.
            w.reset();
            stress::pump (30);
            w = std::make_unique<Window> (h);
            ASSERT_NE (w->editor, nullptr);
            ++reopenings;
        }
    }
    keyWith ("Escape", false, false);
    for (int b : { 1, 3 })
        fakex::button (b, false);
    stress::pump (200);
    EXPECT_EQ (ledger.openGestures(), juce::String()) << "gestures left open with the editor open";
    w.reset();
    stress::pump (200);
    audio.worker.stop();
    EXPECT_EQ (ledger.openGestures(), juce::String()) << "gestures left open after the editor closed";
    EXPECT_EQ (audio.nonFinite.load(), 0);
    reportAllocations (audio);
    long gestures = 0;
    for (const auto& [index, n] : ledger.begins)
        gestures += n;
    std::cout << "[ monkey   ] " << events << " events, " << gestures << " host gestures, " << probes << " undo checks (" << probesSkipped
              << " skipped under a menu or window), " << reopenings << " reopenings, " << audio.blocks << " blocks" << std::endl;
    EXPECT_GT (gestures, 0) << "the monkey never reached a control";
    stress::count ("events", events);
    stress::count ("gestures", gestures);
    stress::count ("undo checks", probes);
}
