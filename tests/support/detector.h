#pragma once
// Whether the program was built for a sanitizer that changes what a test
// may read off its own time or memory.
namespace testsupport {

#if defined(__SANITIZE_THREAD__)
#define DORVANIK_UNDER_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define DORVANIK_UNDER_TSAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define DORVANIK_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define DORVANIK_UNDER_ASAN 1
#endif
#endif

// The race detector's tree (tools/races): every access is checked, and every
// byte touched brings shadow memory of its own.
#ifdef DORVANIK_UNDER_TSAN
constexpr bool UnderRaceDetector = true;
#else
constexpr bool UnderRaceDetector = false;
#endif
#ifdef DORVANIK_UNDER_ASAN
constexpr bool UnderAddressSanitizer = true;
#else
constexpr bool UnderAddressSanitizer = false;
#endif

// How many times longer plain work takes here than in the plain build; a
// bound a test puts on its own running time is scaled by it, so that it
// still tells a pass that grows with its input from one that does not.
// Under the address checker every allocation and copy of a large string
// costs about six times as much (a hostile 2 MB page: 0.18 s plain, 1.0 s
// checked on an idle core, and over 5 s with four such tests to a core).
constexpr int WorkSlowdown = UnderRaceDetector ? 10 : UnderAddressSanitizer ? 6 : 1;

} // namespace testsupport
