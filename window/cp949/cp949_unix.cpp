#include <iconv.h>

#include <cerrno>
#include <string>

#include "window/cp949/cp949_platform.h"

namespace window {

namespace {

// A byte from 0x81 to 0xFE leads a two-byte character, whose second byte is
// a letter or from 0x81 to 0xFE.
bool IsLeadByte(unsigned char byte) {
  return byte >= 0x81 && byte <= 0xFE;
}

bool IsTrailByte(unsigned char byte) {
  return (byte >= 0x41 && byte <= 0x5A) || (byte >= 0x61 && byte <= 0x7A) ||
         (byte >= 0x81 && byte <= 0xFE);
}

// One conversion direction, opened once; only the UI thread converts.
class Converter {
 public:
  Converter(const char* to, const char* from) : cd_(::iconv_open(to, from)) {}
  ~Converter() {
    if (Valid()) ::iconv_close(cd_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  bool Valid() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

  // Converts the whole input; false at the first byte that does not convert,
  // with `in` pointing at it.
  bool Convert(std::string_view& in, std::string& out) {
    ::iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    char* source = const_cast<char*>(in.data());
    std::size_t source_left = in.size();
    char buffer[256];
    bool converted = true;
    while (source_left > 0) {
      char* target = buffer;
      std::size_t target_left = sizeof buffer;
      const std::size_t result = ::iconv(cd_, &source, &source_left, &target, &target_left);
      out.append(buffer, static_cast<std::size_t>(target - buffer));
      if (result == static_cast<std::size_t>(-1) && errno != E2BIG) {
        converted = false;
        break;
      }
    }
    in = std::string_view(source, source_left);
    return converted;
  }

 private:
  iconv_t cd_;
};

Converter& FromCp949() {
  static Converter converter("UTF-8", "CP949");
  return converter;
}

Converter& ToCp949() {
  static Converter converter("CP949", "UTF-8");
  return converter;
}

}  // namespace

QString DecodeCp949Text(std::string_view bytes) {
  // Character by character: the C library's converter takes some unmapped
  // pairs in whole before it rejects them, so where it stopped says nothing.
  QString text;
  text.reserve(static_cast<qsizetype>(bytes.size()));
  std::size_t at = 0;
  while (at < bytes.size()) {
    const auto byte = static_cast<unsigned char>(bytes[at]);
    if (byte < 0x80) {
      text += QChar(byte);
      ++at;
      continue;
    }
    if (IsLeadByte(byte) && at + 1 < bytes.size() &&
        IsTrailByte(static_cast<unsigned char>(bytes[at + 1]))) {
      std::string_view pair = bytes.substr(at, 2);
      std::string utf8;
      const bool mapped = FromCp949().Convert(pair, utf8) && !utf8.empty();
      text += mapped ? QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()))
                     : QString(QChar::ReplacementCharacter);
      at += 2;
      continue;
    }
    text += QChar::ReplacementCharacter;
    ++at;
  }
  return text;
}

QByteArray EncodeCp949Character(const QString& character) {
  const QByteArray utf8 = character.toUtf8();
  std::string_view in(utf8.constData(), static_cast<std::size_t>(utf8.size()));
  std::string encoded;
  if (!ToCp949().Convert(in, encoded) || encoded.empty()) return QByteArray("?");
  return QByteArray(encoded.data(), static_cast<qsizetype>(encoded.size()));
}

}  // namespace window
