/*
 * Sets, as one compile-time constant, how the shared code behaves as imageloader; logo.hex stands
 * in both ImageFile and Caption, so a rename touches both.
 */
#pragma once

#include "control/variant_profile.h"

namespace imageloader {

inline constexpr control::VariantProfile kProfile{
    .Program = control::Program::kImageLoader,
    .EraseCommand = 'X',
    .LinesWhileArmed = control::ArmedConsole::kShownThenAnswered,
    .ImageFile = "logo.hex",
    .Pacing = control::TransferPacing::kByLines,
    .CaptureFile = "",
    .Caption = "Monitoring: logo.hex",
};

}  // namespace imageloader
