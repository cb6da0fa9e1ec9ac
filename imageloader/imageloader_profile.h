#pragma once

#include "control/variant_profile.h"

namespace imageloader {

inline constexpr control::VariantProfile kProfile{
    .EraseCommand = 'X',
    .LinesWhileArmed = control::ArmedConsole::ShownThenAnswered,
    .ImageFile = "logo.hex",
    .ImageFileChosenByOperator = true,
    .Pacing = control::TransferPacing::ByLines,
    .CaptureFile = "",
    .Caption = "Monitoring: logo.hex",
};

}  // namespace imageloader
