#include "window/startup/font_config_warm_up.h"

#ifdef KORVEL_HAVE_FONTCONFIG
#include <fontconfig/fontconfig.h>
#endif

namespace window {

FontConfigWarmUp::FontConfigWarmUp() {
#ifdef KORVEL_HAVE_FONTCONFIG
  // A failure here is Qt's to meet and report when it loads the fonts itself.
  loading_ = std::thread([] { FcInit(); });
#endif
}

FontConfigWarmUp::~FontConfigWarmUp() {
  Wait();
}

void FontConfigWarmUp::Wait() {
  if (loading_.joinable()) loading_.join();
}

}  // namespace window
