#pragma once

#include "control/variant_profile.h"

namespace portwatch {

inline constexpr control::VariantProfile kProfile{
    .Program = control::Program::PortWatch,
    .EraseCommand = 'E',
    .LinesWhileArmed = control::ArmedConsole::AnsweredOnly,
    .ImageFile = "os.hex.tmp",
    .Pacing = control::TransferPacing::ByCharacters,
    .CaptureFile = "ghc",
    .Caption = "Monitoring(for Korvel)",
};

}  // namespace portwatch
