#pragma once

namespace testsupport {

// Long enough for any wait on a condition, on a busy machine of two cores
// and under the sanitizers too; a test never waits this long unless
// something is broken.
inline constexpr int kWaitMs = 30000;

}  // namespace testsupport
