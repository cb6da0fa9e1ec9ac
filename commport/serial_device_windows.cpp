// The serial device on Windows, on the Win32 communications calls: a handle
// opened without overlapped I/O, reads that return at once with what waits
// (COMMTIMEOUTS {MAXDWORD, 0, 0}), writes bounded by a total time-out. There
// is nothing to sleep on while the line is quiet, so the poll's timer runs on.
#include <windows.h>

#include <QString>
#include <string>

#include "commport/serial_device.h"

namespace commport {

namespace {

// "COM1" as the device namespace spells it, so that COM10 and above open
// too; a name already in that namespace, or any path, is taken as it is.
std::wstring DevicePath(const QString& name) {
  if (name.contains(QLatin1Char('\\')) || name.contains(QLatin1Char('/'))) {
    return name.toStdWString();
  }
  return L"\\\\.\\" + name.toStdWString();
}

QString SystemMessage(DWORD error) {
  wchar_t* text = nullptr;
  const DWORD size = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  QString message = size > 0 ? QString::fromWCharArray(text, static_cast<qsizetype>(size))
                             : QStringLiteral("error %1").arg(error);
  if (text != nullptr) ::LocalFree(text);
  return message.trimmed();
}

// The system's sentence, without its stop: the front end may go on after it.
QString Why(QString why) {
  if (why.endsWith(QLatin1Char('.'))) why.chop(1);
  return why;
}

OpenFailure FailureOf(const QString& name, DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return {.kind = OpenFailureKind::kNoSuchDevice, .device = name};
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
      // A port is opened by one program at a time; Windows says "access
      // denied" to the next.
      return {.kind = OpenFailureKind::kHeldByAnotherProgram, .device = name};
    default:
      return {.kind = OpenFailureKind::kOther, .device = name, .detail = Why(SystemMessage(error))};
  }
}

}  // namespace

QString OpenFailureText(const OpenFailure& failure) {
  const QString start = QStringLiteral("cannot open %1: ").arg(failure.device);
  switch (failure.kind) {
    case OpenFailureKind::kNoSuchDevice:
      return start + QStringLiteral("no such port (is the adapter plugged in?)");
    case OpenFailureKind::kHeldByAnotherProgram:
      return start + QStringLiteral("access denied: held by another program");
    case OpenFailureKind::kNotASerialDevice:
      return start + QStringLiteral("not a serial port");
    case OpenFailureKind::kPermissionDenied:
    case OpenFailureKind::kBusy:
    case OpenFailureKind::kOther:
      break;
  }
  return start + failure.detail;
}

namespace {

class Win32SerialDevice final : public SerialDevice {
 public:
  ~Win32SerialDevice() override { Close(); }

  std::optional<OpenFailure> Open(const QString& name, qint32 speed,
                                  int input_buffer_size) override {
    Close();
    const std::wstring path = DevicePath(name);
    // No sharing: the port is this program's alone while open.
    HANDLE handle = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return FailureOf(name, ::GetLastError());
    // What was opened is checked, not what the name promised.
    if (::GetFileType(handle) != FILE_TYPE_CHAR) {
      ::CloseHandle(handle);
      return OpenFailure{.kind = OpenFailureKind::kNotASerialDevice, .device = name};
    }
    if (const std::optional<QString> refused = Configure(handle, speed, input_buffer_size)) {
      ::CloseHandle(handle);
      return OpenFailure{.kind = OpenFailureKind::kOther, .device = name, .detail = Why(*refused)};
    }
    handle_ = handle;
    return std::nullopt;
  }

  bool IsOpen() const override { return handle_ != INVALID_HANDLE_VALUE; }

  void Close() override {
    if (handle_ == INVALID_HANDLE_VALUE) return;
    ::CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
  }

  std::optional<QByteArray> ReadWaiting(int max) override {
    if (!IsOpen()) return std::nullopt;
    // Line errors are not reported, only cleared. The call fails once the
    // device is gone, where a read may still return nothing and success (a
    // pulled adapter's driver, wine on a pseudo-terminal that hung up).
    DWORD errors = 0;
    if (!::ClearCommError(handle_, &errors, nullptr)) return std::nullopt;
    QByteArray chunk(max, Qt::Uninitialized);
    DWORD got = 0;
    if (!::ReadFile(handle_, chunk.data(), static_cast<DWORD>(max), &got, nullptr)) {
      // The adapter was pulled, or the other end is gone.
      return std::nullopt;
    }
    chunk.truncate(static_cast<qsizetype>(got));
    return chunk;
  }

  // Each WriteFile may take the whole time-out; one that takes nothing in it
  // ends the write, and what it did not take is not sent later.
  Written Write(const char* data, int count, int timeout_ms) override {
    Written result;
    if (!IsOpen()) return result;
    if (!SetWriteTimeout(timeout_ms)) {
      result.lost = true;
      return result;
    }
    while (result.taken < count) {
      DWORD written = 0;
      const BOOL done = ::WriteFile(handle_, data + result.taken,
                                    static_cast<DWORD>(count - result.taken), &written, nullptr);
      result.taken += static_cast<int>(written);
      if (!done) {
        const DWORD error = ::GetLastError();
        if (error != ERROR_TIMEOUT && error != WAIT_TIMEOUT && error != ERROR_SEM_TIMEOUT) {
          result.lost = true;
        }
        break;
      }
      if (written == 0) break;
    }
    return result;
  }

  void PurgeInput() override {
    // Only the input: PURGE_TXCLEAR would withdraw bytes the system has
    // already taken.
    if (IsOpen()) ::PurgeComm(handle_, PURGE_RXCLEAR);
  }

  // The driver's output queue, watched with a deadline; FlushFileBuffers
  // would wait as long as the device holds the line back.
  bool WaitForOutputSent(int timeout_ms) override {
    if (!IsOpen()) return false;
    const ULONGLONG deadline = ::GetTickCount64() + static_cast<ULONGLONG>(timeout_ms);
    for (;;) {
      DWORD errors = 0;
      COMSTAT status{};
      if (!::ClearCommError(handle_, &errors, &status)) return false;
      if (status.cbOutQue == 0) return true;
      if (::GetTickCount64() >= deadline) return false;
      ::Sleep(10);
    }
  }

  // Nothing to wait on without overlapped I/O: the poll's timer watches.
  bool WatchReadable() override { return false; }
  void SetWatching(bool) override {}

 private:
  // Why the port refused to be set up, nothing when it took everything.
  std::optional<QString> Configure(HANDLE handle, qint32 speed, int input_buffer_size) {
    // A recommendation to the driver; some refuse it, which changes nothing.
    ::SetupComm(handle, static_cast<DWORD>(input_buffer_size),
                static_cast<DWORD>(input_buffer_size));
    DCB line{};
    line.DCBlength = sizeof(line);
    if (!::GetCommState(handle, &line)) return SystemMessage(::GetLastError());
    line.BaudRate = static_cast<DWORD>(speed);
    line.ByteSize = 8;
    line.Parity = NOPARITY;
    line.StopBits = ONESTOPBIT;
    line.fBinary = TRUE;
    line.fParity = FALSE;
    line.fOutxCtsFlow = FALSE;
    line.fOutxDsrFlow = FALSE;
    line.fDtrControl = DTR_CONTROL_ENABLE;
    line.fDsrSensitivity = FALSE;
    line.fTXContinueOnXoff = TRUE;
    line.fOutX = FALSE;
    line.fInX = FALSE;
    line.fErrorChar = FALSE;
    line.fNull = FALSE;
    line.fRtsControl = RTS_CONTROL_ENABLE;
    // A line error must not stop reads and writes until it is cleared.
    line.fAbortOnError = FALSE;
    if (!::SetCommState(handle, &line)) {
      return QStringLiteral("the port refused %1 baud 8N1 (%2)")
          .arg(speed)
          .arg(SystemMessage(::GetLastError()));
    }
    write_timeout_ms_ = -1;
    if (!ApplyTimeouts(handle, 0)) return SystemMessage(::GetLastError());
    ::PurgeComm(handle, PURGE_RXCLEAR | PURGE_TXCLEAR);
    return std::nullopt;
  }

  // Reads return at once with what waits; a write gives up after
  // `write_timeout_ms` in all (0: never).
  bool ApplyTimeouts(HANDLE handle, int write_timeout_ms) {
    COMMTIMEOUTS timeouts{};
    timeouts.ReadIntervalTimeout = MAXDWORD;
    timeouts.ReadTotalTimeoutMultiplier = 0;
    timeouts.ReadTotalTimeoutConstant = 0;
    timeouts.WriteTotalTimeoutMultiplier = 0;
    timeouts.WriteTotalTimeoutConstant = static_cast<DWORD>(write_timeout_ms);
    if (!::SetCommTimeouts(handle, &timeouts)) return false;
    write_timeout_ms_ = write_timeout_ms;
    return true;
  }

  bool SetWriteTimeout(int timeout_ms) {
    return timeout_ms == write_timeout_ms_ || ApplyTimeouts(handle_, timeout_ms);
  }

  HANDLE handle_ = INVALID_HANDLE_VALUE;
  int write_timeout_ms_ = -1;
};

}  // namespace

std::unique_ptr<SerialDevice> MakeSerialDevice() {
  return std::make_unique<Win32SerialDevice>();
}

}  // namespace commport
