#pragma once
// Time limits inside tests. The sanitizer build runs the same code several times
// slower, so every limit a test waits for is stretched by the factor that build sets.
#ifndef QUENDRIL_TEST_TIME_SCALE
#define QUENDRIL_TEST_TIME_SCALE 1
#endif

namespace quendril::test {

inline constexpr int kTimeScale = QUENDRIL_TEST_TIME_SCALE;

/// `ms` milliseconds, stretched for a slower build.
constexpr int scaledMs(int ms) {
  return ms * kTimeScale;
}

} // namespace quendril::test
