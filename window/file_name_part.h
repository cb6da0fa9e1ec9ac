#pragma once

#include <QString>

namespace window {

// The file-name part of a path: what follows its last "/", "\" or ":".
QString FileNamePart(const QString& path);

}  // namespace window
