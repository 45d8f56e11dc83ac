// Plays a programme through the built VST3 bundle in real time, as a DAW does, with
// the plug-in's editor open in a window of the host's; takes screenshots of the window
// at chosen times and reports, beside them, the output measured independently with
// libebur128 and the message thread's CPU time while the editor is open.
//
//   dorneo-editor-run BUNDLE OUTDIR [--input FILE.wav] [--seconds 16] [--shots 2,6]
//                     [--set "NAME=TEXT"]... [--click X,Y@T]... [--prefix NAME] [--check]
//                     [--check-match] [--width W] [--closed S]
// --width opens the editor W pixels wide (the height follows the editor's aspect ratio).
// --closed then closes the editor and measures the message thread S seconds more with
// the audio still playing: the host's own share, and prints the editor's cost above it.
// Needs an X display (xvfb-run). --click presses the mouse at (X, Y) of the editor's
// 900 x 640 layout T seconds in, as a user would (XTest). The screenshots are
// PREFIX-Ns.png (default "playing"). With --check it exits 1 unless the gain-reduction
// history and the meter strip changed between the first and the last screenshot; with
// --check-match, unless the output's short-term loudness at the last screenshot is
// within 1 LU of the input's.
#include "DemoMix.h"
#include "HostKit.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <ebur128.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <ctime>
#include <iostream>
#include <map>
#include <mutex>
#include <thread>

#include <unistd.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

namespace
{
[[noreturn]] void fail (const juce::String& message, int code = 1)
{
    std::cerr << "dorneo-editor-run: " << message << std::endl;
    std::exit (code);
}

double threadCpuSeconds()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double> (t.tv_sec) + 1e-9 * static_cast<double> (t.tv_nsec);
}

// CPU seconds used so far by each thread of this process, by thread id, with its name.
std::map<int, std::pair<juce::String, double>> threadTimes()
{
    std::map<int, std::pair<juce::String, double>> out;
    const double tick = static_cast<double> (sysconf (_SC_CLK_TCK));
    for (const auto& task : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
    {
        const auto stat = task.getChildFile ("stat").loadFileAsString();
        const auto afterName = stat.fromLastOccurrenceOf (")", false, false).trim();
        const auto fields = juce::StringArray::fromTokens (afterName, " ", "");
        if (fields.size() < 13)
            continue;
        // utime and stime are fields 14 and 15 of the line, 12 and 13 after the name.
        const double cpu = (fields[11].getDoubleValue() + fields[12].getDoubleValue()) / tick;
        out[task.getFileName().getIntValue()] = { task.getChildFile ("comm").loadFileAsString().trim(), cpu };
    }
    return out;
}

// The output as a listener's reference measures it, and the input's short-term
// loudness beside it, updated by the audio thread.
struct Reference
{
    std::mutex lock;
    ebur128_state* state = nullptr;
    ebur128_state* input = nullptr;
    double truePeakDb = -200;
    double processedSeconds = 0;

    // Output minus input short-term loudness, LU.
    double shortTermDifference()
    {
        const std::scoped_lock guard (lock);
        double out = -HUGE_VAL, in = -HUGE_VAL;
        ebur128_loudness_shortterm (state, &out);
        ebur128_loudness_shortterm (input, &in);
        return out - in;
    }

    juce::String report()
    {
        const std::scoped_lock guard (lock);
        double m = -HUGE_VAL, s = -HUGE_VAL, i = -HUGE_VAL, in = -HUGE_VAL;
        ebur128_loudness_momentary (state, &m);
        ebur128_loudness_shortterm (state, &s);
        ebur128_loudness_global (state, &i);
        ebur128_loudness_shortterm (input, &in);
        return "reference (libebur128) at " + juce::String (processedSeconds, 2) + " s of audio: momentary "
               + juce::String (m, 1) + " LUFS, short-term " + juce::String (s, 1) + " LUFS, integrated " + juce::String (i, 1)
               + " LUFS, output true peak since start " + juce::String (truePeakDb, 1) + " dBTP; input short-term "
               + juce::String (in, 1) + " LUFS";
    }
};

// A press and release of the left button at a point of the screen, through the X server.
void click (::Display* display, int x, int y)
{
    XTestFakeMotionEvent (display, -1, x, y, CurrentTime);
    XTestFakeButtonEvent (display, 1, True, CurrentTime);
    XFlush (display);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (60);
    XTestFakeButtonEvent (display, 1, False, CurrentTime);
    XFlush (display);
}

// The window's pixels as the X server shows them, the plug-in's embedded view included.
juce::Image grabWindow (::Display* display, ::Window window, int width, int height)
{
    XImage* x = XGetImage (display, window, 0, 0, static_cast<unsigned> (width), static_cast<unsigned> (height), AllPlanes, ZPixmap);
    if (x == nullptr)
        return {};
    juce::Image image (juce::Image::RGB, width, height, false);
    for (int y = 0; y < height; ++y)
        for (int col = 0; col < width; ++col)
        {
            const auto p = XGetPixel (x, col, y);
            image.setPixelAt (col, y, juce::Colour (static_cast<juce::uint8> ((p >> 16) & 0xff), static_cast<juce::uint8> ((p >> 8) & 0xff),
                                                     static_cast<juce::uint8> (p & 0xff)));
        }
    XDestroyImage (x);
    return image;
}

// Pixels that differ between two images inside an area.
int changedPixels (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area)
{
    int n = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            n += a.getPixelAt (x, y) != b.getPixelAt (x, y) ? 1 : 0;
    return n;
}

void writePng (const juce::Image& image, const juce::File& file)
{
    file.deleteFile();
    juce::FileOutputStream out (file);
    if (! out.openedOk() || ! juce::PNGImageFormat().writeImageToStream (image, out))
        fail ("cannot write " + file.getFullPathName());
}
} // namespace

int main (int argc, char** argv)
{
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));
    if (args.size() < 2)
        fail ("usage: dorneo-editor-run BUNDLE OUTDIR [--input FILE.wav] [--seconds S] [--shots 2,6] [--set NAME=TEXT]...", 2);
    const juce::File bundle (juce::File::getCurrentWorkingDirectory().getChildFile (args[0]));
    const juce::File outDir (juce::File::getCurrentWorkingDirectory().getChildFile (args[1]));
    juce::File inputFile;
    double seconds = 16;
    int width = 0;
    double closedSeconds = 0;
    bool check = false, checkMatch = false;
    juce::String prefix = "playing";
    struct Click
    {
        int x, y;
        double at;
    };
    std::vector<Click> clicks;
    juce::Array<double> shots { 2.0, 6.0 };
    juce::StringArray sets { "Routing=Series", "A Mode=Opto", "A Opto Peak Reduction=45", "B Mode=Limiter",
                             "B Limiter Gain=6", "B Limiter Ceiling=-1" };
    for (int i = 2; i < args.size(); ++i)
    {
        const auto& a = args[i];
        const bool hasValue = i + 1 < args.size();
        if (a == "--input" && hasValue)
            inputFile = juce::File::getCurrentWorkingDirectory().getChildFile (args[++i]);
        else if (a == "--seconds" && hasValue)
            seconds = args[++i].getDoubleValue();
        else if (a == "--shots" && hasValue)
        {
            shots.clear();
            for (const auto& t : juce::StringArray::fromTokens (args[++i], ",", ""))
                shots.add (t.getDoubleValue());
        }
        else if (a == "--set" && hasValue)
            sets.add (args[++i]);
        else if (a == "--click" && hasValue)
        {
            const auto text = args[++i];
            const auto xy = juce::StringArray::fromTokens (text.upToFirstOccurrenceOf ("@", false, false), ",", "");
            if (xy.size() != 2 || ! text.contains ("@"))
                fail ("--click takes X,Y@SECONDS: " + text, 2);
            clicks.push_back ({ xy[0].getIntValue(), xy[1].getIntValue(), text.fromFirstOccurrenceOf ("@", false, false).getDoubleValue() });
        }
        else if (a == "--width" && hasValue)
        {
            width = args[++i].getIntValue();
            if (width < 100 || width > 10000)
                fail ("--width takes a width in pixels: " + args[i], 2);
        }
        else if (a == "--closed" && hasValue)
        {
            closedSeconds = args[++i].getDoubleValue();
            if (! (closedSeconds >= 1 && closedSeconds <= 3600))
                fail ("--closed takes seconds from 1 to 3600: " + args[i], 2);
        }
        else if (a == "--prefix" && hasValue)
            prefix = args[++i];
        else if (a == "--check")
            check = true;
        else if (a == "--check-match")
            checkMatch = true;
        else
            fail ("unknown option " + a, 2);
    }
    if (std::getenv ("DISPLAY") == nullptr)
        fail ("no X display (run under xvfb-run)");

    const juce::ScopedJuceInitialiser_GUI juceInit;
    XSetErrorHandler ([] (::Display*, XErrorEvent*) { return 0; }); // no window manager under Xvfb
    ::Display* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        fail ("cannot open the X display");
    // Atoms a window manager would have made; JUCE only looks them up.
    for (const char* name : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE", "WM_STATE",
                              "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN" })
        XInternAtom (display, name, False);
    XSync (display, False);

    const double fs = 48000;
    const int block = 512;
    demomix::Stereo programme;
    if (inputFile != juce::File())
    {
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (inputFile));
        if (reader == nullptr || reader->sampleRate != fs)
            fail ("cannot read " + inputFile.getFullPathName() + " as 48 kHz audio");
        juce::AudioBuffer<float> buffer (2, static_cast<int> (reader->lengthInSamples));
        reader->read (&buffer, 0, buffer.getNumSamples(), 0, true, true);
        programme.left.assign (buffer.getReadPointer (0), buffer.getReadPointer (0) + buffer.getNumSamples());
        programme.right.assign (buffer.getReadPointer (1), buffer.getReadPointer (1) + buffer.getNumSamples());
    }
    else
        programme = demomix::make (fs, 20);

    auto loaded = hostkit::loadVst3 (bundle, fs, block);
    if (loaded.instance == nullptr)
        fail (loaded.error);
    auto& plugin = *loaded.instance;
    std::map<juce::String, juce::AudioProcessorParameter*> byName;
    for (auto* param : plugin.getParameters())
        byName[param->getName (256)] = param;
    for (const auto& s : sets)
    {
        const auto name = s.upToFirstOccurrenceOf ("=", false, false), text = s.fromFirstOccurrenceOf ("=", false, false);
        auto it = byName.find (name);
        if (it == byName.end())
            fail ("no parameter named \"" + name + "\"", 2);
        it->second->setValueNotifyingHost (it->second->getValueForText (text));
        std::cout << "set " << name << " = " << it->second->getCurrentValueAsText() << "\n";
    }
    plugin.prepareToPlay (fs, block);

    Reference reference;
    reference.state = ebur128_init (2, static_cast<unsigned long> (fs), EBUR128_MODE_M | EBUR128_MODE_S | EBUR128_MODE_I | EBUR128_MODE_TRUE_PEAK);
    reference.input = ebur128_init (2, static_cast<unsigned long> (fs), EBUR128_MODE_S);

    std::unique_ptr<juce::AudioProcessorEditor> editor (plugin.createEditorIfNeeded());
    if (editor == nullptr)
        fail ("the plug-in has no editor");
    if (width > 0)
        editor->setSize (width, juce::roundToInt (width * 640.0 / 900.0));
    std::cout << "editor size " << editor->getWidth() << " x " << editor->getHeight() << "\n";
    editor->addToDesktop (0);
    editor->setTopLeftPosition (0, 0);
    editor->setVisible (true);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (300);

    // The host's audio thread: blocks at the programme's own pace.
    std::atomic<bool> stop { false };
    std::atomic<double> audioCpu { 0 };
    std::thread audio ([&]
    {
        pthread_setname_np (pthread_self(), "host audio");
        juce::AudioBuffer<float> buffer (2, block);
        juce::MidiBuffer midi;
        const auto start = std::chrono::steady_clock::now();
        const double cpuStart = threadCpuSeconds();
        size_t pos = 0;
        std::vector<float> interleaved (2 * block);
        for (long n = 0; ! stop; ++n)
        {
            for (int i = 0; i < block; ++i, ++pos)
            {
                const size_t k = pos % programme.left.size();
                buffer.setSample (0, i, programme.left[k]);
                buffer.setSample (1, i, programme.right[k]);
                interleaved[2 * static_cast<size_t> (i)] = programme.left[k];
                interleaved[2 * static_cast<size_t> (i) + 1] = programme.right[k];
            }
            {
                const std::scoped_lock guard (reference.lock);
                ebur128_add_frames_float (reference.input, interleaved.data(), static_cast<size_t> (block));
            }
            plugin.processBlock (buffer, midi);
            for (int i = 0; i < block; ++i)
            {
                interleaved[2 * static_cast<size_t> (i)] = buffer.getSample (0, i);
                interleaved[2 * static_cast<size_t> (i) + 1] = buffer.getSample (1, i);
            }
            {
                const std::scoped_lock guard (reference.lock);
                ebur128_add_frames_float (reference.state, interleaved.data(), static_cast<size_t> (block));
                for (unsigned c = 0; c < 2; ++c)
                {
                    double tp = 0;
                    ebur128_prev_true_peak (reference.state, c, &tp);
                    if (tp > 0)
                        reference.truePeakDb = std::max (reference.truePeakDb, 20 * std::log10 (tp));
                }
                reference.processedSeconds = static_cast<double> (pos) / fs;
            }
            std::this_thread::sleep_until (start + std::chrono::duration<double> (static_cast<double> (n + 1) * block / fs));
        }
        audioCpu = threadCpuSeconds() - cpuStart;
    });

    const auto peer = editor->getPeer();
    const auto window = static_cast<::Window> (reinterpret_cast<juce::pointer_sized_uint> (peer->getNativeHandle()));
    const auto t0 = juce::Time::getMillisecondCounterHiRes();
    outDir.createDirectory();
    juce::Array<juce::Image> images;
    size_t clicked = 0;
    // Waits until `until` seconds from the start, pressing the mouse where asked meanwhile.
    auto waitUntil = [&] (double until)
    {
        while (juce::Time::getMillisecondCounterHiRes() - t0 < until * 1000)
        {
            if (editor != nullptr && clicked < clicks.size() && juce::Time::getMillisecondCounterHiRes() - t0 >= clicks[clicked].at * 1000)
            {
                const double scale = editor->getWidth() / 900.0;
                click (display, juce::roundToInt (clicks[clicked].x * scale), juce::roundToInt (clicks[clicked].y * scale));
                ++clicked;
            }
            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
        }
    };
    double lastDifference = 0;
    for (double shot : shots)
    {
        waitUntil (shot);
        lastDifference = reference.shortTermDifference();
        const auto measured = reference.report(); // at the same moment as the pixels
        const auto image = grabWindow (display, window, editor->getWidth(), editor->getHeight());
        const auto file = outDir.getChildFile (prefix + "-" + juce::String (juce::roundToInt (shot)) + "s.png");
        writePng (image, file);
        images.add (image);
        std::cout << file.getFileName() << ": " << measured << std::endl;
    }
    // The cost is measured after the screenshots, which are the host's work, not the editor's.
    const auto t1 = juce::Time::getMillisecondCounterHiRes();
    const double cpu1 = threadCpuSeconds();
    const auto threadsBefore = threadTimes();
    waitUntil (seconds);
    const double wall = (juce::Time::getMillisecondCounterHiRes() - t1) / 1000;
    const double messageCpu = threadCpuSeconds() - cpu1;
    const auto threadsAfter = threadTimes();
    const int shownWidth = editor->getWidth();
    double closedCpu = 0;
    if (closedSeconds > 0)
    {
        editor.reset();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (300);
        const double cpu2 = threadCpuSeconds();
        const auto t2 = juce::Time::getMillisecondCounterHiRes();
        waitUntil ((t2 - t0) / 1000 + closedSeconds);
        closedCpu = (threadCpuSeconds() - cpu2) / ((juce::Time::getMillisecondCounterHiRes() - t2) / 1000);
    }
    stop = true;
    audio.join();
    const double played = (juce::Time::getMillisecondCounterHiRes() - t0) / 1000;

    for (const auto& [tid, entry] : threadsAfter)
    {
        const auto before = threadsBefore.find (tid);
        const double used = entry.second - (before != threadsBefore.end() ? before->second.second : 0.0);
        if (used > 0)
            std::cout << "thread " << tid << " (" << entry.first << "): " << juce::String (100 * used / wall, 2) << " % of one core\n";
    }
    std::cout << "message thread CPU with the editor open and audio playing: " << juce::String (100 * messageCpu / wall, 2)
              << " % of one core over " << juce::String (wall, 1) << " s\n"
              << "audio thread CPU: " << juce::String (100 * audioCpu / played, 2) << " % of one core" << std::endl;
    if (closedSeconds > 0)
        std::cout << "message thread CPU with the editor closed and audio playing: " << juce::String (100 * closedCpu, 2)
                  << " % of one core over " << juce::String (closedSeconds, 1) << " s\n"
                  << "the open editor's cost: " << juce::String (100 * (messageCpu / wall - closedCpu), 2) << " % of one core"
                  << std::endl;

    int result = 0;
    if (check && images.size() >= 2)
    {
        // At the base size: the display's history area and the meter strip.
        const juce::Rectangle<int> history (272, 98, 384, 234), meterStrip (676, 94, 212, 508);
        const int historyChanged = changedPixels (images.getFirst(), images.getLast(), history);
        const int metersChanged = changedPixels (images.getFirst(), images.getLast(), meterStrip);
        std::cout << "changed pixels between the first and the last screenshot: history " << historyChanged << ", meter strip "
                  << metersChanged << std::endl;
        if (shownWidth != 900 || historyChanged < 500 || metersChanged < 200)
            result = 1;
    }

    if (checkMatch)
    {
        std::cout << "output minus input short-term loudness at the last screenshot: " << juce::String (lastDifference, 2)
                  << " LU" << std::endl;
        if (! (std::abs (lastDifference) < 1.0))
            result = 1;
    }

    editor.reset();
    plugin.releaseResources();
    ebur128_destroy (&reference.state);
    ebur128_destroy (&reference.input);
    XCloseDisplay (display);
    return result;
}
