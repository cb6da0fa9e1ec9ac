/*
 * Turns what the fake observer is told into short strings, and gives a test a throwaway current
 * directory. Each outcome goes through Add, which appends a slash and the number of boxes shown so
 * far, so a test can compare text alone. The directory object changes the current directory of the
 * whole process, so objects whose lifetimes overlap must end in reverse order of creation.
 */
#include "tests/support/control_fakes.h"

#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace testsupport {

namespace {

const char* PartName(control::WirePart part) {
  switch (part) {
    case control::WirePart::kTypeCharacter:
      return "type";
    case control::WirePart::kDataByte:
      return "data";
    case control::WirePart::kLineEnd:
      return "cr";
  }
  return "?";
}

}  // namespace

void FakeObserver::TransferFailed(const control::TransferFailure& failure) {
  const std::string where = failure.kind == control::TransferFailure::Kind::kNotSent
                                ? "not-sent"
                                : PartName(failure.part);
  Add("failed:" + where + " line " + std::to_string(failure.line) + " sent " +
      std::to_string(failure.bytes_sent));
}

void FakeObserver::ImageRefused(const control::ImageRefusal& refusal) {
  using Kind = control::ImageRefusal::Kind;
  switch (refusal.kind) {
    case Kind::kOpenFailed:
      Add(refusal.error == control::FileError::kNotRegularFile ? "refused:open not-regular"
                                                               : "refused:open");
      return;
    case Kind::kNoRecord:
      Add("refused:no-record");
      return;
    case Kind::kNoEndRecord:
      Add("refused:no-end");
      return;
    case Kind::kBadLine:
      Add("refused:line " + std::to_string(refusal.line));
      return;
  }
}

ScratchDirectory::ScratchDirectory() : previous_(std::filesystem::current_path()) {
  // A random name, made only if it is not there yet, so tests running side by
  // side never share a directory; private to us, as mkdtemp would make it.
  std::random_device seed;
  std::mt19937_64 random(seed());
  const std::filesystem::path temp = std::filesystem::temp_directory_path();
  for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
    const std::filesystem::path candidate = temp / ("control-test-" + std::to_string(random()));
    // False means the directory already exists: path_ stays empty and the loop draws another name.
    // Other errors throw.
    if (std::filesystem::create_directory(candidate)) path_ = candidate;
  }
  if (path_.empty()) throw std::runtime_error("no scratch directory could be made");
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all);
  std::filesystem::current_path(path_);
}

ScratchDirectory::~ScratchDirectory() {
  // Steps out first, because Windows will not remove a process's current directory.
  std::filesystem::current_path(previous_);
  std::error_code ignored;
  // A test may have taken away the owner's rights, without which the entries could not be deleted.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(path_, ignored);
}

void ScratchDirectory::Write(const std::string& name, std::string_view content) const {
  // Binary mode keeps line ends exactly as given on Windows too.
  std::ofstream out(path_ / name, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

std::string ScratchDirectory::Read(const std::string& name) const {
  std::ifstream in(path_ / name, std::ios::binary);
  std::ostringstream content;
  // An empty or missing file inserts nothing, which sets content's failbit, and the result is an
  // empty string.
  content << in.rdbuf();
  return content.str();
}

}  // namespace testsupport
