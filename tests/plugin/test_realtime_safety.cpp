// The audio thread's contract: no allocation, no lock, finite output whatever
// the parameters do. Allocation and mutex locks are counted by hooks that are
// armed only around processBlock.
#include "ProcessorHarness.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <mutex>
#include <cstdlib>
#include <new>

namespace
{
// Thread-local so that only the thread that arms it is counted. Allocations or locks made at the
// same moment by other threads, such as the message thread, leave the counters alone.
thread_local bool armed = false;
// Atomic because the hooks below can run on any thread. Each test zeroes both counters just before
// its counted section.
std::atomic<int> allocations { 0 };
std::atomic<int> locks { 0 };

// Arms the hooks for the lifetime of one scope and disarms them in the destructor, so counting
// ends with the scope even if the scope is left by an exception.
struct Armed
{
    Armed() { armed = true; }
    ~Armed() { armed = false; }
};
} // namespace

// Replaces the global allocator for the whole test binary, so every new expression in the
// processor reaches this count while armed. A request for zero bytes asks malloc for one, so each
// call returns its own non-null pointer. A failed malloc throws std::bad_alloc, as operator new
// must.
void* operator new (std::size_t size)
{
    if (armed)
        ++allocations;
    if (void* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}
// Forwards to the scalar form, so each array allocation is counted exactly once.
void* operator new[] (std::size_t size) { return operator new (size); }
// Every delete form frees with std::free because every new above takes its memory from
// std::malloc; the sized forms ignore the size.
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }

// Defining this C symbol in the test binary puts it ahead of the system's. Mutex locks, including
// those of std::mutex as the first test checks, pass through here before the real lock is taken.
extern "C" int pthread_mutex_lock (pthread_mutex_t* m)
{
    using Lock = int (*) (pthread_mutex_t*);
    // The real function is looked up once, on the first call, as the next definition after this
    // one in the symbol search order.
    static const auto real = reinterpret_cast<Lock> (dlsym (RTLD_NEXT, "pthread_mutex_lock"));
    // Counting never prevents the lock: it is always taken, armed or not.
    if (armed)
        ++locks;
    return real (m);
}

namespace
{
// Renders blocks with the hooks armed only inside processBlock.
void renderCounted (harness::Host& h, int blocks, int blockSize)
{
    // Four channels: the main stereo pair and the stereo sidechain of a host made with
    // Sidechain::Stereo. Even channels get the left noise and odd ones the right. The buffers and
    // the noise are all made before any arming.
    juce::AudioBuffer<float> buffer (4, blockSize);
    juce::MidiBuffer midi;
    const auto x = harness::noise (static_cast<size_t> (blockSize), 0.5);
    for (int b = 0; b < blocks; ++b)
    {
        // Refilled before every block because processBlock overwrites the buffer in place.
        for (int i = 0; i < blockSize; ++i)
            for (int c = 0; c < 4; ++c)
                buffer.setSample (c, i, (c % 2 == 0 ? x.left : x.right)[static_cast<size_t> (i)]);
        // Declared after the refill, so only processBlock itself runs armed; the scope ends with
        // each iteration.
        const Armed on;
        h.p.processBlock (buffer, midi);
    }
}
} // namespace

// Checks the hooks themselves, so a zero count in the tests below means nothing happened rather
// than that nothing was seen.
TEST (RealtimeSafety, TheHooksSeeAllocationsAndLocks)
{
    allocations = 0;
    locks = 0;
    {
        const Armed on;
        // At least two allocations: the vector object and its ten-int storage.
        auto v = std::make_unique<std::vector<int>> (10);
        std::mutex m;
        // Constructing the mutex takes no lock; the guard takes exactly one.
        const std::lock_guard<std::mutex> guard (m);
    }
    EXPECT_GE (allocations.load(), 2);
    EXPECT_EQ (locks.load(), 1);
}

TEST (RealtimeSafety, ProcessBlockNeitherAllocatesNorLocks)
{
    // One configuration: a name for failure messages, parameter ids with plain values, a dither
    // shape and the loudness-match flag, which default to 0 and false.
    struct Case { const char* what; std::vector<std::pair<const char*, float>> params; int ditherShape = 0; bool match = false; };
    const Case cases[] = {
        { "defaults", {} },
        { "series opto colour + limiter, dither", { { "routing", 1 }, { "mode", 1 }, { "opto_pr", 60 }, { "opto_color", 50 }, { "dither", 1 } } },
        { "strong noise-shaped dither", { { "dither", 1 } }, static_cast<int> (dn::DitherShape::Strong) },
        { "parallel leveler + limiter, all advanced", { { "routing", 2 }, { "mode", 7 }, { "lev_lift", 12 }, { "lev_tame", 50 }, { "lev_detail", 50 },
                                                        { "lev_tails", 50 }, { "lev_unmask", 100 }, { "ext_sc", 1 } } },
        { "module delta, mid", { { "routing", 1 }, { "mode", 4 }, { "mod_delta", 1 }, { "chan", 1 } } },
        { "whole delta, bypass", { { "delta", 1 }, { "bypass", 1 } } },
        { "MATCH, series opto + limiter", { { "routing", 1 }, { "mode", 1 }, { "opto_pr", 60 }, { "b_mode", 6 } }, 0, true },
        { "MATCH, parallel with a module delta", { { "routing", 2 }, { "mode", 4 }, { "mod_delta", 1 } }, 0, true },
    };
    for (const auto& c : cases)
    {
        // A fresh host per case, so no state carries over from the case before.
        harness::Host h (48000, true, harness::Host::Sidechain::Stereo);
        ASSERT_TRUE (h.ok);
        for (const auto& [id, v] : c.params)
            h.set (id, v);
        h.p.setDitherShape (c.ditherShape);
        h.p.loudnessMatch = c.match;
        h.prepare();
        ++h.p.openEditors; // meters running as with an editor open
        // Zeroed only after every setting and prepare, so allocations made while the host is set
        // up fall outside the count.
        allocations = 0;
        locks = 0;
        // 50 blocks of 512 samples at 48 kHz: 25,600 samples, or about 0.53 s of audio per case.
        renderCounted (h, 50, 512);
        EXPECT_EQ (allocations.load(), 0) << c.what;
        EXPECT_EQ (locks.load(), 0) << c.what;
    }
}

// Structural changes inside counted blocks: the fade, the reset and the latency
// handed over to the message thread all happen on the audio thread, and the
// host still learns each new latency.
TEST (RealtimeSafety, StructuralChangesNeitherAllocateNorLock)
{
    // One host for the whole sequence, so each change starts from the state the previous one left.
    harness::Host h (48000, true, harness::Host::Sidechain::Stereo);
    ASSERT_TRUE (h.ok);
    h.prepare();
    const std::vector<std::pair<const char*, float>> changes = {
        { "routing", 1 }, { "b_mode", 6 }, { "mode", 6 },  { "routing", 2 }, { "mode", 7 },
        { "routing", 0 }, { "mode", 1 },   { "routing", 1 }, { "b_mode", 7 }, { "b_mode", 6 },
    };
    // Zeroed once: the counts add up over the sequence, so an allocation at any step keeps every
    // later expectation failing as well.
    allocations = 0;
    locks = 0;
    for (const auto& [id, value] : changes)
    {
        // The change is made unarmed; only the audio thread's reaction to it, inside the counted
        // blocks, is measured.
        h.set (id, value);
        renderCounted (h, 4, 512); // the change completes inside the first block
        EXPECT_EQ (allocations.load(), 0) << id << " = " << value;
        EXPECT_EQ (locks.load(), 0) << id << " = " << value;
        const int before = h.p.getLatencySamples();
        // Sixty milliseconds of the message loop let the latency handed over by the audio thread
        // reach the reported value. The value read before is kept for the failure message only.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (60); // the host hears of it
        EXPECT_EQ (h.p.getLatencySamples(), h.p.engineLatency()) << id << " = " << value << " (was " << before << ")";
    }
}

TEST (RealtimeSafety, RandomAutomationOfEveryParameterStaysFinite)
{
    harness::Host h (48000, true, harness::Host::Sidechain::Stereo);
    ASSERT_TRUE (h.ok);
    h.prepare (256);
    // A fixed seed makes the 600-block run the same on every pass.
    std::mt19937 rng (11);
    std::uniform_real_distribution<float> unit (0.0f, 1.0f);
    // Input levels from -60 to +12 dB are turned into gains below: 12 dB gives 10^(12/20), about
    // 3.98, and -60 dB gives 0.001.
    std::uniform_real_distribution<float> level (-60.0f, 12.0f);
    juce::AudioBuffer<float> buffer (4, 256);
    juce::MidiBuffer midi;
    ++h.p.openEditors;
    size_t nonFinite = 0;
    for (int block = 0; block < 600; ++block)
    {
        // Each parameter has a 30 % chance per block of jumping to a random normalised value, so
        // many change at once and in any combination.
        for (auto* param : h.p.getParameters())
            if (unit (rng) < 0.3f)
                param->setValueNotifyingHost (unit (rng));
        const float gain = std::pow (10.0f, level (rng) / 20.0f);
        // The block index seeds the noise, so every block's input differs.
        const auto x = harness::noise (256, gain, static_cast<unsigned> (block));
        for (int i = 0; i < 256; ++i)
            for (int c = 0; c < 4; ++c)
                buffer.setSample (c, i, (c % 2 == 0 ? x.left : x.right)[static_cast<size_t> (i)]);
        // Not armed: this test checks only that the output stays finite.
        h.p.processBlock (buffer, midi);
        // Only channels 0 and 1, the main output, are checked; 2 and 3 carry the sidechain input.
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 256; ++i)
                nonFinite += ! std::isfinite (buffer.getSample (c, i));
        // Every 50th block, twelve times in all, the message loop runs for 1 ms so latency reports
        // are delivered during the run.
        if (block % 50 == 0)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1); // latency reports
    }
    EXPECT_EQ (nonFinite, 0u);
    // The meter readings left after the run must be finite, as well as the audio.
    for (auto* reading : { &h.p.gainReductionA, &h.p.gainReductionB, &h.p.liftA, &h.p.outputTruePeak, &h.p.loudnessIntegrated })
        EXPECT_TRUE (std::isfinite (reading->load()));
}
