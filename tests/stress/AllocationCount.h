// Heap allocations made by the calling thread between countAllocations (true) and
// countAllocations (false), for the check that processing allocates nothing.
#pragma once

namespace stress
{
// False in a sanitizer build, where nothing is counted.
bool allocationsCounted();
void countAllocations (bool on);
long allocations();
} // namespace stress
