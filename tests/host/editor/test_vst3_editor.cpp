// The built bundle's editor, opened by a host through the VST3 interface and
// embedded in a window of the host's, as a DAW does; one or two instances at once.
#include "HostKit.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <dlfcn.h>
#include <malloc.h>

namespace
{
const juce::File kBundle { DORNEO_VST3_BUNDLE };

// The plug-in's own count of open editors, over every instance in the process.
int openEditorsInPlugin()
{
    const auto library = kBundle.getChildFile ("Contents/x86_64-linux/Dorneo.so");
    void* handle = dlopen (library.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_NOLOAD);
    if (handle == nullptr)
        return -1;
    auto* count = reinterpret_cast<int (*)()> (dlsym (handle, "dorneo_open_editors"));
    const int n = count != nullptr ? count() : -2;
    dlclose (handle);
    return n;
}

// An editor in a top-level window of the host; destroying it closes the view.
struct OpenEditor
{
    explicit OpenEditor (juce::AudioPluginInstance& plugin) : editor (plugin.createEditorIfNeeded())
    {
        if (editor == nullptr)
            return;
        editor->addToDesktop (0);
        editor->setVisible (true);
    }
    std::unique_ptr<juce::AudioProcessorEditor> editor;
};

void pump() { juce::MessageManager::getInstance()->runDispatchLoopUntil (30); }

size_t heapInUse() { return mallinfo2().uordblks; }
} // namespace

TEST (Vst3Editor, OpensAndClosesFiftyTimesOneAndTwoInstances)
{
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        GTEST_SKIP() << "no X display (run under xvfb-run)";
    XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; }); // no window manager here

    auto first = hostkit::loadVst3 (kBundle);
    auto second = hostkit::loadVst3 (kBundle);
    ASSERT_NE (first.instance, nullptr) << first.error;
    ASSERT_NE (second.instance, nullptr) << second.error;
    ASSERT_TRUE (first.instance->hasEditor());
    EXPECT_EQ (openEditorsInPlugin(), 0);

    size_t heapAfterWarmUp = 0;
    for (int i = 0; i < 50; ++i)
    {
        const bool both = i % 5 >= 3; // two instances at once for part of the run
        {
            OpenEditor a (*first.instance);
            ASSERT_NE (a.editor, nullptr) << i;
            std::unique_ptr<OpenEditor> b;
            if (both)
                b = std::make_unique<OpenEditor> (*second.instance);
            pump();
            EXPECT_EQ (openEditorsInPlugin(), both ? 2 : 1) << "cycle " << i;
            EXPECT_GT (a.editor->getWidth(), 0);
        }
        pump();
        EXPECT_EQ (openEditorsInPlugin(), 0) << "cycle " << i;
        if (i == 9)
            heapAfterWarmUp = heapInUse();
    }
    // An editor that leaked each time would grow the heap by far more than this
    // over 40 cycles; caches that settle after the first openings do not.
    const auto grown = static_cast<long long> (heapInUse()) - static_cast<long long> (heapAfterWarmUp);
    EXPECT_LT (grown, 2 * 1024 * 1024) << "heap grew by " << grown << " bytes";
}
