// What each stress case did and found, over every round of a run: the long run's table.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <string>

namespace stress::ledger
{
// Adds n to the running case's count of `what`.
void add (const char* what, long n);

// JUCE assertions (a Debug build's "JUCE Assertion failure" lines on stderr), counted by
// the process that reads stderr: it outlives a crash of the run, so nothing written
// before the crash is lost. The counts sit in memory both processes share.
struct AssertionCounts
{
    std::atomic<int> current { 0 };
    std::atomic<int> byCase[512];
};
void countAssertionsIn (AssertionCounts*);
int assertions();

// Follows the cases as GoogleTest runs them.
struct Listener : ::testing::EmptyTestEventListener
{
    void OnTestStart (const ::testing::TestInfo&) override;
    void OnTestEnd (const ::testing::TestInfo&) override;
};

// One row per case: runs, failed runs, JUCE assertions, what it exercised.
std::string table();
// Failed runs and assertions over all cases.
int faults();
} // namespace stress::ledger
