#pragma once

namespace testsupport {

// Root may open any file, so a test that needs the system to refuse it
// something sees no refusal there. Such a test calls this where its case
// begins and returns at once when it gives true: as root, the same test has
// then run again in a process of its own as the user "nobody", and that
// run's failures are this test's. Otherwise (not root, or that process
// itself) it gives false and the test goes on.
bool RanAsUnprivilegedUser();

}  // namespace testsupport
