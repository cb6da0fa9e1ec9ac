/*
 * Reads the image once into memory, copies it into a memory file on Linux or a temporary file
 * elsewhere, and checks that copy with the core's own image code. Take must succeed before Path is
 * of use; InspectImage then loads the image through that path, so what is checked is what the
 * transfers later open. Both report trouble as text, Take as its result and InspectImage in the
 * refusal field.
 */
#include "flash/image_snapshot.h"

#include <QTemporaryFile>
#include <cerrno>
#include <cstring>
#include <vector>

#include "control/dialogue_observer.h"
#include "control/file_access.h"
#include "control/image_file.h"

#ifdef __linux__
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace flash {

namespace {

std::string Why(control::FileError error, int system_error) {
  switch (error) {
    case control::FileError::kOpenFailed:
      return system_error != 0 ? std::strerror(system_error) : "it cannot be opened";
    case control::FileError::kNotRegularFile:
      return "not a regular file";
    case control::FileError::kTooLarge:
      return "larger than " + std::to_string(control::kMaxImageSize >> 20) + " MiB";
    case control::FileError::kReadFailed:
      return "a read error";
    case control::FileError::kWriteFailed:
    case control::FileError::kNone:
      break;
  }
  return "it cannot be read";
}

}  // namespace

ImageSnapshot::ImageSnapshot() = default;

// Defined here, where QTemporaryFile is a complete type. On Linux the path holds this descriptor's
// number, so the name stops leading to the copy once it is closed.
ImageSnapshot::~ImageSnapshot() {
#ifdef __linux__
  if (fd_ >= 0) ::close(fd_);
#endif
}

std::optional<std::string> ImageSnapshot::Take(const std::string& path) {
  std::string bytes;
  // Cleared first so that Why can tell whether a failed open left a system error; with zero it
  // falls back on fixed wording.
  errno = 0;
  const control::FileError error =
      control::ReadWholeRegularFile(path, control::kMaxImageSize, bytes);
  if (error != control::FileError::kNone) return "FILE open Error: " + Why(error, errno);

#ifdef __linux__
  fd_ = ::memfd_create("korvel-flash-image", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd_ < 0) return std::string("cannot keep a copy of the image: ") + std::strerror(errno);
  for (std::size_t written = 0; written < bytes.size();) {
    const ssize_t put = ::write(fd_, bytes.data() + written, bytes.size() - written);
    if (put < 0 && errno == EINTR) continue;
    // A write that takes nothing ends here too, or the loop would never advance.
    if (put <= 0) return std::string("cannot keep a copy of the image: ") + std::strerror(errno);
    written += static_cast<std::size_t>(put);
  }
  if (::fcntl(fd_, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0) {
    return std::string("cannot seal the copy of the image: ") + std::strerror(errno);
  }
  // Opened anew by this name, the memory file reads from its start.
  path_ = "/proc/self/fd/" + std::to_string(fd_);
#else
  file_ = std::make_unique<QTemporaryFile>();
  // Flushed because the core opens the file by name and would miss bytes still in this object's
  // buffer.
  if (!file_->open() ||
      file_->write(bytes.data(), static_cast<qint64>(bytes.size())) !=
          static_cast<qint64>(bytes.size()) ||
      !file_->flush()) {
    return "cannot keep a copy of the image: " + file_->errorString().toStdString();
  }
  path_ = QFile::encodeName(file_->fileName()).toStdString();
#endif
  return std::nullopt;
}

ImageCheck InspectImage(const control::VariantProfile& profile, const std::string& path) {
  ImageCheck check;
  control::ImageFile image;
  if (const control::FileError error = image.Load(path); error != control::FileError::kNone) {
    check.refusal =
        control::RefusalText({.kind = control::ImageRefusal::Kind::kOpenFailed, .error = error});
    return check;
  }
  // Reached only with a loaded image; after either refusal wire_bytes keeps its zero.
  if (const std::optional<control::ImageFault> fault = control::CheckImage(image, profile.Pacing)) {
    check.refusal = control::RefusalText(control::RefusalOf(*fault));
    return check;
  }
  check.wire_bytes = control::ImageWireBytes(image, profile.Pacing);
  return check;
}

}  // namespace flash
