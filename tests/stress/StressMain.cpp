// The stress suite's entry point.
//   dorneo_stress_tests [gtest options]            the quick suite: every case once
//   dorneo_stress_tests --minutes M [--budget B]   the long run: rounds of every case, each
//                                                  B times the quick work, with new seeds,
//                                                  for at least M minutes; then the table of
//                                                  cases, faults and resident memory
// Lines a Debug build's JUCE writes for a failed assertion are counted as faults. The run
// has a home of its own, so that the editor's settings, presets and themes written by the
// cases never touch the user's, and a do-nothing xdg-open, so that a click on a folder
// button opens no file manager.
#include "StressKit.h"
#include "StressLedger.h"

#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <new>
#include <vector>

namespace
{
// Passes everything written to stderr through a child process that counts JUCE's
// assertion lines into shared memory. Being another process, it reads to the end of
// what a crashing run wrote (a sanitizer's report, glibc's heap message) and passes it on.
void watchStderr()
{
    void* memory = mmap (nullptr, sizeof (stress::ledger::AssertionCounts), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    int fds[2];
    if (memory == MAP_FAILED || pipe (fds) != 0)
        return;
    auto* counts = new (memory) stress::ledger::AssertionCounts();
    std::fflush (stderr);
    const pid_t reader = fork();
    if (reader < 0)
        return;
    if (reader == 0)
    {
        close (fds[1]);
        FILE* in = fdopen (fds[0], "r");
        char* line = nullptr;
        size_t size = 0;
        ssize_t n;
        while ((n = getline (&line, &size, in)) > 0)
        {
            if (std::strstr (line, "JUCE Assertion failure") != nullptr)
                ++counts->byCase[counts->current.load()];
            [[maybe_unused]] const auto written = write (STDERR_FILENO, line, static_cast<size_t> (n));
        }
        _exit (0);
    }
    close (fds[0]);
    dup2 (fds[1], STDERR_FILENO);
    close (fds[1]);
    stress::ledger::countAssertionsIn (counts);
}

// Resident memory must level off: what the second round ends with, against the last.
bool memoryLevelsOff (const std::vector<long>& afterRound)
{
    if (afterRound.size() < 3)
        return true;
    const long base = afterRound[1], last = afterRound.back();
    // Allocator caches and the sanitizer's quarantine settle within a round or two;
    // a leak of a block per processed buffer, state load or editor opening would not.
    return last - base <= base / 20 + 16 * 1024;
}

// A fresh home and PATH entry for the run; removed when it ends.
struct OwnHome
{
    OwnHome()
    {
        char pattern[] = "/tmp/dorneo-stress-XXXXXX";
        if (mkdtemp (pattern) == nullptr)
            return;
        path = pattern;
        const auto bin = path + "/bin", opener = bin + "/xdg-open";
        mkdir (bin.c_str(), 0700);
        if (FILE* f = std::fopen (opener.c_str(), "w"))
        {
            std::fputs ("#!/bin/sh\nexit 0\n", f);
            std::fclose (f);
            chmod (opener.c_str(), 0700);
        }
        setenv ("HOME", path.c_str(), 1);
        const char* old = std::getenv ("PATH");
        setenv ("PATH", (bin + ":" + (old != nullptr ? old : "/usr/bin:/bin")).c_str(), 1);
    }
    ~OwnHome()
    {
        if (! path.empty())
            juce::File (path).deleteRecursively();
    }
    std::string path;
};
} // namespace

int main (int argc, char** argv)
{
    const OwnHome home;
    ::testing::InitGoogleTest (&argc, argv);
    double minutes = 0;
    for (int i = 1; i + 1 < argc; ++i)
    {
        if (std::strcmp (argv[i], "--minutes") == 0)
            minutes = std::atof (argv[i + 1]);
        else if (std::strcmp (argv[i], "--budget") == 0)
            stress::setBudget (std::atof (argv[i + 1]));
    }
    if (minutes > 0)
        watchStderr();
    ::testing::UnitTest::GetInstance()->listeners().Append (new stress::ledger::Listener);
    const juce::ScopedJuceInitialiser_GUI juceInit;

    if (minutes <= 0)
    {
        const int result = RUN_ALL_TESTS();
        return result != 0 || stress::ledger::assertions() > 0 ? 1 : 0;
    }

    const auto start = std::chrono::steady_clock::now();
    const auto elapsed = [start] { return std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count() / 60; };
    std::vector<long> afterRound;
    int result = 0;
    do
    {
        result |= RUN_ALL_TESTS();
        afterRound.push_back (stress::residentKb());
        std::cout << "[ round    ] " << afterRound.size() << " done at " << elapsed() << " min, resident "
                  << afterRound.back() / 1024 << " MB" << std::endl;
        stress::nextRound();
    } while (elapsed() < minutes);

    // What the run wrote last reaches the counting reader first.
    std::fflush (stderr);
    usleep (300 * 1000);
    const bool levelled = memoryLevelsOff (afterRound);
    std::cout << "\nstress run: " << afterRound.size() << " rounds in " << elapsed() << " min, budget " << stress::budget()
              << " per round\n\n"
              << stress::ledger::table() << "\nfaults found: " << stress::ledger::faults() << "\n"
              << "peak resident memory: " << stress::peakResidentKb() / 1024 << " MB\n"
              << "resident memory after each round (MB):";
    for (long kb : afterRound)
        std::cout << " " << kb / 1024;
    std::cout << "\nresident memory " << (levelled ? "levels off" : "GROWS") << " over the run" << std::endl;
    return result != 0 || stress::ledger::faults() > 0 || ! levelled ? 1 : 0;
}
