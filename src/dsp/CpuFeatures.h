// What the processor offers beyond the x86-64 baseline, for the hot loops that are
// also compiled for more (and pick their copy at run time). Ask once and keep the
// answer: it cannot change while the process runs.
#pragma once

namespace dn::cpu
{

#if defined(__GNUC__) && defined(__x86_64__)
// __builtin_cpu_init first: a caller's static initialiser may run before libgcc's own.
inline bool hasAvx()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports ("avx");
}

inline bool hasX86_64V3()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports ("x86-64-v3");
}
#else
inline bool hasAvx() { return false; }
inline bool hasX86_64V3() { return false; }
#endif

} // namespace dn::cpu
