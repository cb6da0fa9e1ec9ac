#pragma once

#ifdef _WIN32
#include <windows.h>
#endif

namespace testsupport {

// True in a Windows program that wine runs. Wine differs from Windows where
// its pseudo-terminals stand in for serial ports: a second program may open
// a port that Windows would refuse it.
inline bool UnderWine() {
#ifdef _WIN32
  const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
#else
  return false;
#endif
}

// The reason a test of a port's exclusive open is skipped under wine.
inline constexpr const char* kWineSharesPorts =
    "wine lets a second handle open a serial port, which Windows refuses";

}  // namespace testsupport
