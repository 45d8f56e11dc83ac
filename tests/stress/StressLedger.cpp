/*
 * Keeps one row per GoogleTest case, keyed by "Suite.Name", holding its runs, failed runs and
 * named work counts, all behind one mutex. Listener moves `current` as cases start and end, `add`
 * charges the current row, and each move also writes that row's index into the shared
 * AssertionCounts, so the stderr reader charges assertion lines to the running case. `table` and
 * `faults` combine both sources.
 */
#include "StressLedger.h"

#include <iomanip>
#include <mutex>
#include <sstream>

namespace stress::ledger
{
namespace
{
struct Row
{
    // Slot in the shared byCase array, given in order of first sight; rows themselves iterate
    // alphabetically by name.
    int index = 0;
    int runs = 0, failed = 0;
    std::map<std::string, long> counts;
};

std::mutex lock;
std::map<std::string, Row> rows;
std::string current = "(outside any case)";
AssertionCounts* shared = nullptr;

// The row of a case, numbered on first sight for the shared counts.
Row& rowOf (const std::string& name)
{
    auto [it, made] = rows.try_emplace (name);
    if (made)
        it->second.index = static_cast<int> (rows.size() - 1) % 512;
    return it->second;
}

// Without shared counts, as in the quick suite where stderr is not watched, every row reports zero
// assertions.
int assertionsOf (const Row& row) { return shared != nullptr ? shared->byCase[row.index].load() : 0; }
} // namespace

void add (const char* what, long n)
{
    const std::scoped_lock guard (lock);
    rowOf (current).counts[what] += n;
}

void countAssertionsIn (AssertionCounts* counts)
{
    const std::scoped_lock guard (lock);
    shared = counts;
    // Published at once, so assertion lines read from now on land on the running row.
    if (shared != nullptr)
        shared->current = rowOf (current).index;
}

int assertions()
{
    const std::scoped_lock guard (lock);
    int n = 0;
    for (const auto& [name, row] : rows)
        n += assertionsOf (row);
    return n;
}

void Listener::OnTestStart (const ::testing::TestInfo& info)
{
    const std::scoped_lock guard (lock);
    current = std::string (info.test_suite_name()) + "." + info.name();
    if (shared != nullptr)
        shared->current = rowOf (current).index;
}

void Listener::OnTestEnd (const ::testing::TestInfo& info)
{
    const std::scoped_lock guard (lock);
    auto& row = rowOf (current);
    ++row.runs;
    if (info.result()->Failed())
        ++row.failed;
    // This pseudo-row collects assertions raised outside any test; it never gets runs.
    current = "(between cases)";
    if (shared != nullptr)
        shared->current = rowOf (current).index;
}

int faults()
{
    const std::scoped_lock guard (lock);
    int n = 0;
    for (const auto& [name, row] : rows)
        n += row.failed + assertionsOf (row);
    return n;
}

std::string table()
{
    const std::scoped_lock guard (lock);
    std::ostringstream out;
    out << std::left << std::setw (58) << "case" << std::right << std::setw (6) << "runs" << std::setw (8) << "failed"
        << std::setw (11) << "assertions" << "  exercised\n";
    for (const auto& [name, row] : rows)
    {
        // Leaves out pseudo-rows and cases where nothing was recorded.
        if (row.runs == 0 && assertionsOf (row) == 0)
            continue;
        out << std::left << std::setw (58) << name << std::right << std::setw (6) << row.runs << std::setw (8) << row.failed
            << std::setw (11) << assertionsOf (row) << "  ";
        const char* sep = "";
        for (const auto& [what, n] : row.counts)
        {
            out << sep << n << " " << what;
            sep = ", ";
        }
        out << "\n";
    }
    return out.str();
}
} // namespace stress::ledger
