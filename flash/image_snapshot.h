#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "control/variant_profile.h"

class QTemporaryFile;

namespace flash {

// The image file read once, at the start, and kept where the core reads it
// from: every port's transfer sends exactly these bytes, whatever is done to
// the file during the run. On Linux the copy is a sealed memory file, which
// nothing can change and nothing leaves behind; elsewhere a temporary file.
class ImageSnapshot {
 public:
  ImageSnapshot();
  ~ImageSnapshot();
  ImageSnapshot(const ImageSnapshot&) = delete;
  ImageSnapshot& operator=(const ImageSnapshot&) = delete;

  // Nothing on success; otherwise the tools' "FILE open Error" and why.
  std::optional<std::string> Take(const std::string& path);

  // The name under which the core opens the copy.
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
  int fd_ = -1;
  std::unique_ptr<QTemporaryFile> file_;
};

struct ImageCheck {
  // Why the core would refuse the image, in the words its box would show.
  std::optional<std::string> refusal;
  // The bytes one transfer of the image puts on the wire.
  std::uint64_t wire_bytes = 0;
};

// The core's own checks of the image at `path`, made before any device is
// touched, and the size of one transfer of it.
ImageCheck InspectImage(const control::VariantProfile& profile, const std::string& path);

}  // namespace flash
