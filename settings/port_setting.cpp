/*
 * Works out which serial port to open from INI settings files. ReadPortSetting takes the paths in
 * order and stops at the first that names a port; for each, ReadSettingsFile passes the bytes from
 * ReadWholeRegularFile through TextOf and PortIn, and turns a failure into a short reason. A file
 * that is missing or names no port is passed over in silence, an unusable one adds a line to the
 * problems, and when no file gives a port the platform's default is used.
 */
#include "settings/port_setting.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringDecoder>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "control/file_access.h"

namespace settings {

namespace {

// Compares with std::errc conditions, not raw numbers, so that a platform's own code matches
// wherever its category maps it to one of them.
QString OpenFailure(const std::error_code& error) {
  if (error == std::errc::permission_denied || error == std::errc::operation_not_permitted)
    return QStringLiteral("permission denied");
  if (error == std::errc::too_many_symbolic_link_levels)
    return QStringLiteral("a loop of symbolic links");
  if (error == std::errc::device_or_resource_busy)
    return QStringLiteral("another program holds it");
  return QStringLiteral("cannot open it (%1)").arg(QString::fromLocal8Bit(error.message()));
}

QString NotAFile(control::FileKind kind) {
  switch (kind) {
    case control::FileKind::kDirectory:
      return QStringLiteral("it is a folder, not a file");
    case control::FileKind::kFifo:
      return QStringLiteral("it is a FIFO, not a file");
    case control::FileKind::kDevice:
      return QStringLiteral("it is a device, not a file");
    case control::FileKind::kSocket:
      return QStringLiteral("it is a socket, not a file");
    case control::FileKind::kRegular:
    case control::FileKind::kOther:
      break;
  }
  return QStringLiteral("it is not a regular file");
}

FileSetting Unusable(QString reason) {
  return {.outcome = FileOutcome::kUnusable, .port = {}, .reason = std::move(reason)};
}

// Text is UTF-8 with no control characters but tabs and line ends, after an
// optional byte order mark; anything else is some other kind of file, whose
// bytes are better not taken for a port's name.
std::optional<QString> TextOf(std::string_view bytes, QString& why_not) {
  if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Unsigned, because where char is signed a byte from 0x80 up would be negative, pass for less
    // than 0x20 and have every name outside ASCII refused.
    const auto byte = static_cast<unsigned char>(bytes[i]);
    if ((byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r') || byte == 0x7f) {
      // Counts from 1: in "port=/dev/a\n" followed by a NUL, the NUL is at index 12 and is told as
      // byte 13, 0x00.
      why_not =
          QStringLiteral("not text: byte %1 is 0x%2").arg(i + 1).arg(byte, 2, 16, QLatin1Char('0'));
      return std::nullopt;
    }
  }
  // Stateless, so that a sequence cut off at the end of the file is an error and is not held back
  // for a next call.
  QStringDecoder decode(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  // The decoding runs when the result turns into a QString, so the type must not become auto:
  // hasError() below would be asked before anything was decoded.
  QString text = decode(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
  if (decode.hasError()) {
    why_not = QStringLiteral("not text: not UTF-8");
    return std::nullopt;
  }
  return text;
}

// A value after its '=': a ';' outside double quotes begins a comment, and
// the quotes are left out.
QString ValueOf(QStringView written) {
  QString value;
  bool quoted = false;
  for (const QChar character : written) {
    if (character == QLatin1Char('"')) {
      quoted = !quoted;
    } else if (character == QLatin1Char(';') && !quoted) {
      break;
    } else {
      value += character;
    }
  }
  // Trimmed once the quotes are gone, so spaces at either end go even where they were quoted;
  // those inside stay.
  return value.trimmed();
}

// The last "port" outside any section or in [General], as QSettings reads
// the INI form.
QString PortIn(const QString& text) {
  QString port;
  bool general = true;
  QString lines = text;
  // Makes CRLF a line end and an empty line, which is skipped below, and lets a lone CR end a line
  // too.
  lines.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  for (const QStringView raw : QStringView(lines).split(QLatin1Char('\n'))) {
    const QStringView line = raw.trimmed();
    if (line.isEmpty() || line.startsWith(QLatin1Char(';')) || line.startsWith(QLatin1Char('#')))
      continue;
    if (line.startsWith(QLatin1Char('['))) {
      // In "[General]" the bracket is at index 8, so the 7 characters from index 1 are the name.
      const QStringView section = line.mid(1, line.indexOf(QLatin1Char(']')) - 1).trimmed();
      general = section.compare(QLatin1String("General"), Qt::CaseInsensitive) == 0;
      continue;
    }
    const qsizetype equals = line.indexOf(QLatin1Char('='));
    // The test for a missing '=' has to come before first(), which needs a length that is not
    // negative. Unlike the section's name, the key is compared with its case.
    if (!general || equals < 0 || line.first(equals).trimmed() != QLatin1String("port")) continue;
    // Each match replaces the one before, so a later "port=" with no value clears an earlier port
    // and the file counts as kNoPort.
    port = ValueOf(line.sliced(equals + 1));
  }
  return port;
}

}  // namespace

QString DefaultPortDevice() {
#ifdef Q_OS_WIN
  return QStringLiteral("COM1");
#else
  return QStringLiteral("/dev/ttyS0");
#endif
}

QStringList SettingsFiles() {
  QStringList files;
  for (const QString& folder :
       QStandardPaths::standardLocations(QStandardPaths::GenericConfigLocation))
    files.append(folder + QStringLiteral("/korvel/bench-tools.conf"));
  return files;
}

FileSetting ReadSettingsFile(const QString& file) {
  std::string bytes;
  control::FileFailure failure;
  switch (control::ReadWholeRegularFile(QFile::encodeName(file).toStdString(), kMaxSettingsFileSize,
                                        bytes, &failure)) {
    case control::FileError::kNone:
      break;
    case control::FileError::kOpenFailed:
      if (failure.system_error != std::errc::no_such_file_or_directory)
        return Unusable(OpenFailure(failure.system_error));
      // A link is there, even where what it names is not.
      if (QFileInfo(file).isSymLink()) return Unusable(QStringLiteral("a link to nothing"));
      // A default FileSetting is kMissing, which ReadPortSetting passes over without adding a
      // problem.
      return {};
    case control::FileError::kNotRegularFile:
      return Unusable(NotAFile(failure.kind));
    case control::FileError::kTooLarge:
      return Unusable(QStringLiteral("larger than %1 KiB").arg(kMaxSettingsFileSize / 1024));
    case control::FileError::kReadFailed:
    case control::FileError::kWriteFailed:
      return Unusable(QStringLiteral("cannot read it (%1)")
                          .arg(QString::fromLocal8Bit(failure.system_error.message())));
  }
  QString why_not;
  const std::optional<QString> text = TextOf(bytes, why_not);
  if (!text) return Unusable(why_not);
  FileSetting setting;
  setting.port = PortIn(*text);
  setting.outcome = setting.port.isEmpty() ? FileOutcome::kNoPort : FileOutcome::kPort;
  return setting;
}

PortSetting ReadPortSetting(const QStringList& files) {
  PortSetting setting;
  for (const QString& file : files) {
    const FileSetting read = ReadSettingsFile(file);
    if (read.outcome == FileOutcome::kUnusable) {
      // Both values go into one arg() call, so that a path holding "%2" is not taken for the place
      // of the reason.
      setting.problems.append(QStringLiteral("cannot use the settings file %1: %2")
                                  .arg(QDir::toNativeSeparators(file), read.reason));
    }
    if (read.outcome == FileOutcome::kPort) {
      setting.device = read.port;
      setting.source = file;
      return setting;
    }
  }
  setting.device = DefaultPortDevice();
  return setting;
}

}  // namespace settings
