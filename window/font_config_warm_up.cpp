#include "window/font_config_warm_up.h"

#ifdef KORVEL_HAVE_FONTCONFIG
#include <fontconfig/fontconfig.h>
#endif

namespace window {

TFontConfigWarmUp::TFontConfigWarmUp() {
#ifdef KORVEL_HAVE_FONTCONFIG
  // A failure here is Qt's to meet and report when it loads the fonts itself.
  loading_ = std::thread([] { FcInit(); });
#endif
}

TFontConfigWarmUp::~TFontConfigWarmUp() {
  Wait();
}

void TFontConfigWarmUp::Wait() {
  if (loading_.joinable()) loading_.join();
}

}  // namespace window
