#pragma once

#include <thread>

namespace window {

// Loads the system's font configuration on a thread of its own. Qt loads it
// the first time a window needs a font, which is a good part of the time to
// the first window; started before the application object, the loading runs
// while Qt loads its plug-ins and connects to the display.
class FontConfigWarmUp {
 public:
  FontConfigWarmUp();
  ~FontConfigWarmUp();
  FontConfigWarmUp(const FontConfigWarmUp&) = delete;
  FontConfigWarmUp& operator=(const FontConfigWarmUp&) = delete;

  // Returns once the configuration is loaded. Called before the first window
  // is made, so that Qt does not load it a second time meanwhile.
  void Wait();

 private:
  std::thread loading_;
};

}  // namespace window
