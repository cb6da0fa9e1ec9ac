/*
 * Sets, as one compile-time constant, how the shared code behaves as portwatch; the designated
 * initializers must keep the order in which VariantProfile declares its fields.
 */
#pragma once

#include "control/variant_profile.h"

namespace portwatch {

inline constexpr control::VariantProfile kProfile{
    .Program = control::Program::kPortWatch,
    .EraseCommand = 'E',
    .LinesWhileArmed = control::ArmedConsole::kAnsweredOnly,
    .ImageFile = "os.hex.tmp",
    .Pacing = control::TransferPacing::kByCharacters,
    .CaptureFile = "ghc",
    .Caption = "Monitoring(for Korvel)",
};

}  // namespace portwatch
