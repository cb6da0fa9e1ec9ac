#include "tests/support/unprivileged.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

namespace testsupport {

namespace {

constexpr const char* kMarker = "KORVEL_TEST_UNPRIVILEGED";

struct Identity {
  uid_t uid = 65534;
  gid_t gid = 65534;
};

Identity Nobody() {
  Identity nobody;
  if (const passwd* entry = ::getpwnam("nobody")) {
    nobody.uid = entry->pw_uid;
    nobody.gid = entry->pw_gid;
  }
  return nobody;
}

// Output of the child, read to its end, so that it never waits on a full pipe.
std::string ReadAll(int fd) {
  std::string all;
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got > 0) {
      all.append(buffer, static_cast<std::size_t>(got));
    } else if (got == 0 || errno != EINTR) {
      return all;
    }
  }
}

}  // namespace

bool RanAsUnprivilegedUser() {
  if (std::getenv(kMarker) != nullptr) {
    // The process started below: never root, or the test would prove nothing.
    EXPECT_NE(::geteuid(), 0u) << "the unprivileged run is still root";
    return false;
  }
  if (::geteuid() != 0) return false;

  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string full_name = std::string(test->test_suite_name()) + "." + test->name();
  // The program itself, held open: "nobody" may not be able to reach it by
  // its path, and it is started from this descriptor.
  const int program = ::open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
  if (program < 0) {
    ADD_FAILURE() << "cannot open this test program again: errno " << errno;
    return true;
  }
  // Everything the child needs is made before the fork: between fork and
  // exec only system calls are safe.
  std::vector<std::string> arguments = {"unprivileged", "--gtest_filter=" + full_name,
                                        "--gtest_color=no"};
  std::vector<std::string> environment = {std::string(kMarker) + "=1"};
  for (char** variable = environ; *variable != nullptr; ++variable) {
    environment.emplace_back(*variable);
  }
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (std::string& variable : environment) envp.push_back(variable.data());
  envp.push_back(nullptr);
  const Identity nobody = Nobody();

  int output[2];
  if (::pipe2(output, O_CLOEXEC) != 0) {
    ::close(program);
    ADD_FAILURE() << "pipe: errno " << errno;
    return true;
  }
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(output[1], STDOUT_FILENO);
    ::dup2(output[1], STDERR_FILENO);
    // The group first: once the user is nobody, it may change nothing.
    if (::setgroups(0, nullptr) != 0 || ::setgid(nobody.gid) != 0 || ::setuid(nobody.uid) != 0 ||
        ::chdir("/") != 0) {
      ::_exit(126);
    }
    ::fexecve(program, argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(output[1]);
  ::close(program);
  if (child < 0) {
    ::close(output[0]);
    ADD_FAILURE() << "fork: errno " << errno;
    return true;
  }
  const std::string said = ReadAll(output[0]);
  ::close(output[0]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  const bool passed = WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
                      said.find("[       OK ] " + full_name) != std::string::npos;
  EXPECT_TRUE(passed) << "run as nobody (uid " << nobody.uid << "), status " << status << ":\n"
                      << said;
  return true;
}

}  // namespace testsupport
