/*
 * Cuts a path after its rightmost separator, whichever kind that is.
 */
#include "window/file_name_part.h"

#include <algorithm>

namespace window {

QString FileNamePart(const QString& path) {
  const qsizetype last_separator =
      std::max({path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')),
                path.lastIndexOf(QLatin1Char(':'))});
  // With no separator, -1 + 1 keeps the whole path.
  return path.mid(last_separator + 1);
}

}  // namespace window
