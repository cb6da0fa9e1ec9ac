#pragma once

// How the core's values in test tables and expectations print when a test
// fails: by name, not as a dump of their bytes. Beside the core's types, in
// namespace control, where GoogleTest looks for them.

#include <ostream>

#include "control/file_access.h"
#include "control/variant_profile.h"

namespace control {

inline void PrintTo(FileError error, std::ostream* out) {
  switch (error) {
    case FileError::kNone:
      *out << "None";
      return;
    case FileError::kOpenFailed:
      *out << "OpenFailed";
      return;
    case FileError::kNotRegularFile:
      *out << "NotRegularFile";
      return;
    case FileError::kTooLarge:
      *out << "TooLarge";
      return;
    case FileError::kReadFailed:
      *out << "ReadFailed";
      return;
    case FileError::kWriteFailed:
      *out << "WriteFailed";
      return;
  }
  *out << static_cast<int>(error);
}

// A table row's profile, as the program it belongs to.
inline void PrintTo(const VariantProfile* profile, std::ostream* out) {
  if (profile == nullptr) {
    *out << "nullptr";
  } else {
    *out << (profile->Program == Program::kImageLoader ? "imageloader" : "portwatch");
  }
}

}  // namespace control
