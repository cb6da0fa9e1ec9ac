#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace flash {

// What a port name leads to, so that two names of one device are known as
// one: on Unix the device number of the node the name reaches, links
// followed (of a file that is no device, the file itself); on Windows the
// COM name as the device namespace spells it. Nothing for a name that leads
// nowhere yet: opening it will say why.
std::optional<std::string> DeviceIdentity(const std::string& name);

// A Windows port name without its namespace prefix and in capitals: "COM3",
// "com3", "\\.\COM3" and "//./com3" are all "COM3".
std::string ComPortKey(std::string_view name);

}  // namespace flash
