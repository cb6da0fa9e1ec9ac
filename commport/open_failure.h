#pragma once

#include <QString>

namespace commport {

// Why a port could not be opened, as a value: each front end words what it
// does next (the windowed programs try again every second; korvel-flash
// gives up).
enum class OpenFailureKind {
  kNoSuchDevice,
  kPermissionDenied,
  kHeldByAnotherProgram,
  kNotASerialDevice,
  // A lock file stands in the way that names no live holder and cannot be
  // taken away: the port is free only once someone removes it.
  kBusy,
  kOther
};

struct OpenFailure {
  OpenFailureKind kind = OpenFailureKind::kOther;
  QString device{};  // as it was named
  // kHeldByAnotherProgram: who holds it, as far as the locks tell ("portwatch,
  // process 4711 (lock file /var/lock/LCK..ttyS0)"); empty when no lock names
  // one.
  QString holder{};
  // The system's words; what the file is, for kNotASerialDevice; the lock
  // file's trouble and what to do about it, for kBusy.
  QString detail{};

  bool operator==(const OpenFailure&) const = default;
};

// The operator's sentence for `failure`, "cannot open DEVICE: why", in the
// platform's words, with what to do where the operator can act; nothing of
// what the program does next.
QString OpenFailureText(const OpenFailure& failure);

// Which of the failures an operator can act on an open() that failed with
// `error` met (Unix).
OpenFailureKind ClassifyOpenFailure(int error);

}  // namespace commport
