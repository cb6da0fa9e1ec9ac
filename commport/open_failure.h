#pragma once

#include <QSerialPort>
#include <QString>

namespace commport {

// Why QSerialPort could not open a port, as the Unix half tells it.

enum class OpenFailureKind { kNoSuchDevice, kPermissionDenied, kHeldByAnotherProgram, kOther };

// Which of the failures an operator can act on an open of `device` met;
// `error` is what QSerialPort reported.
OpenFailureKind ClassifyOpenFailure(const QString& device, QSerialPort::SerialPortError error);

// One line for the operator: the device, the reason and what to do about it.
// `system_message` is QSerialPort's text, told for a failure of no known kind.
QString DescribeOpenFailure(const QString& device, OpenFailureKind kind,
                            const QString& system_message);

}  // namespace commport
