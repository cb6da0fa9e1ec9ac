#pragma once

#include <QString>
#include <utility>

#include "window/console/console_text.h"

class QObject;

namespace window {

// What the console tells assistive technology of its changes, beside what
// it answers when asked (console_accessible.h): text put in, taken out or
// replaced, by offset into the text (its lines joined with LF, in UTF-16
// units), and where the caret and the selection now are, each only when it
// changed since it was last told. Silent while nothing listens, and then it
// costs nothing: no copy of the text is kept.
class ConsoleAnnouncer {
 public:
  // Speaks for `console`, whose text is `text`.
  ConsoleAnnouncer(QObject& console, const ConsoleText& text);

  // Whether assistive technology listens.
  static bool Listening();
  // The whole text while something listens, to tell later what an edit
  // changed; null otherwise.
  QString TextNow() const;

  // Lines were added after line `last_line`, which held `last_line_text`
  // (taken while something listened) before them.
  void LinesAdded(int last_line, const QString& last_line_text);
  // The text `before` was replaced whole by the text now.
  void Replaced(const QString& before);
  // The operator's action changed the text from `before` (TextNow, taken
  // before it) to what it is now: one change, between what the two share at
  // their start and their end. Then where the caret is.
  void Edited(const QString& before);
  // Where the caret and the selection are, where they moved.
  void Caret();

 private:
  QObject& console_;
  const ConsoleText& text_;
  // The caret's offset and the selection last told.
  int caret_ = -1;
  std::pair<int, int> selection_{-1, -1};
};

}  // namespace window
