#include "window/file_name_part.h"

#include <algorithm>

namespace window {

QString FileNamePart(const QString& path) {
  const qsizetype lastSeparator =
      std::max({path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')),
                path.lastIndexOf(QLatin1Char(':'))});
  return path.mid(lastSeparator + 1);
}

}  // namespace window
