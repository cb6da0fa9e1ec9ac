#include "flash/port_identity.h"

#include <array>

#ifndef _WIN32
#include <sys/stat.h>
#include <sys/sysmacros.h>
#endif

namespace flash {

std::string ComPortKey(std::string_view name) {
  // The prefixes Win32 takes for its device namespace, either slash.
  for (const std::string_view prefix :
       std::array<std::string_view, 4>{R"(\\.\)", R"(\\?\)", "//./", "//?/"}) {
    if (name.starts_with(prefix)) {
      name.remove_prefix(prefix.size());
      break;
    }
  }
  std::string key(name);
  for (char& c : key) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return key;
}

std::optional<std::string> DeviceIdentity(const std::string& name) {
#ifdef _WIN32
  return ComPortKey(name);
#else
  // stat opens nothing, so a FIFO or a device that would block is safe here.
  struct stat node {};
  if (::stat(name.c_str(), &node) != 0) return std::nullopt;
  if (S_ISCHR(node.st_mode) || S_ISBLK(node.st_mode)) {
    return std::string(S_ISCHR(node.st_mode) ? "char " : "block ") +
           std::to_string(major(node.st_rdev)) + ":" + std::to_string(minor(node.st_rdev));
  }
  return "file " + std::to_string(node.st_dev) + ":" + std::to_string(node.st_ino);
#endif
}

}  // namespace flash
