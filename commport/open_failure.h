#pragma once

#include <QString>

namespace commport {

// Why the Unix half could not open a port, as it tells the operator.

enum class OpenFailureKind {
  kNoSuchDevice,
  kPermissionDenied,
  kHeldByAnotherProgram,
  kNotASerialDevice,
  kOther
};

// Which of the failures an operator can act on an open() that failed with
// `error` met.
OpenFailureKind ClassifyOpenFailure(int error);

// One line for the operator: the device, the reason and what to do about it.
// `detail` is the system's word for a failure of no known kind, or what
// the file is for one that is no serial device.
QString DescribeOpenFailure(const QString& device, OpenFailureKind kind, const QString& detail);

}  // namespace commport
