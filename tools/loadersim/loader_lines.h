#pragma once

// What the loader prints. The tools react to words anywhere in a line
// ("vmfltot", "started", "OKAY", "error"+"address", "Now", "Flash"+"rom",
// "Program"+"complete"), so every other text here must stay clear of them;
// mind that "rom" hides in words like "from" or "prompt".

#include <cstddef>
#include <string_view>

namespace loadersim {

struct LoaderLine {
  std::string_view text;  // without the line end
  std::size_t cut;        // split-prompts writes text[0, cut) and the rest apart
};

inline constexpr std::string_view kBanner[] = {
    "Korvel boot loader 2.1",
    "(c) Korvel Devices",
};

// Cuts fall inside the word the tool looks for, so only the whole line fires.
inline constexpr LoaderLine kEnterPrompt{"Boot vmfltot v1.4", 9};
inline constexpr LoaderLine kErasePrompt{"Erase started", 9};
inline constexpr LoaderLine kAddressErrorPrompt{"Flash error at address 0x0000", 9};
inline constexpr LoaderLine kErasedPrompt{"Erase OKAY", 8};
inline constexpr LoaderLine kDownloadNowPrompt{"Download Now", 10};
inline constexpr LoaderLine kDownloadRomPrompt{"Flash write to rom", 3};
inline constexpr LoaderLine kCompletePrompt{"Program flash complete", 4};

inline constexpr std::string_view kEraseFailedNote = "Erase failed";
inline constexpr std::string_view kDownloadTimeoutNote = "Download timeout";
// Progress while the image comes in: "rx <bytes so far>".
inline constexpr std::string_view kChatterPrefix = "rx ";

inline constexpr std::string_view kLineEnd = "\r\n";

}  // namespace loadersim
