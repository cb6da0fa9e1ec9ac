#pragma once

#include "control/variant_profile.h"

namespace imageloader {

inline constexpr control::VariantProfile kProfile{
    .Program = control::Program::ImageLoader,
    .EraseCommand = 'X',
    .LinesWhileArmed = control::ArmedConsole::ShownThenAnswered,
    .ImageFile = "logo.hex",
    .Pacing = control::TransferPacing::ByLines,
    .CaptureFile = "",
    .Caption = "Monitoring: logo.hex",
};

}  // namespace imageloader
