// The sanitizer build's stand-in: the sanitizer owns malloc, nothing is counted.
#include "AllocationCount.h"

namespace stress
{
bool allocationsCounted() { return false; }
void countAllocations (bool) {}
long allocations() { return 0; }
} // namespace stress
