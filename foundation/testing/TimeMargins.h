#pragma once

namespace Orvex::Testing {

// How many times slower than a normal build this test build runs: the sanitizers
// instrument every access and make threads, allocations and system calls slower. Upper
// bounds on how long something may take are multiplied by it, so that a bound tight
// enough to catch a fault in a normal build does not fail a slow build that is right.
#if defined(__SANITIZE_THREAD__)
inline constexpr double kBuildSlowdown = 5.0;
#elif defined(__SANITIZE_ADDRESS__)
inline constexpr double kBuildSlowdown = 3.0;
#else
inline constexpr double kBuildSlowdown = 1.0;
#endif

// `bound` with this build's margin.
inline constexpr double WithBuildMargin(double bound) { return bound * kBuildSlowdown; }

} // namespace Orvex::Testing
