/*
 * Starts imageloader by passing the command line, its name, summary and kProfile to
 * window::RunProgram, whose result becomes the exit status.
 */
#include "imageloader/imageloader_profile.h"
#include "window/startup/program_entry.h"

int main(int argc, char* argv[]) {
  return window::RunProgram(
      argc, argv,
      {.name = "imageloader",
       .summary = "Sends a logo image to a Korvel device through its boot loader, and shows the\n"
                  "device's output in a console that also types to the device.",
       .profile = imageloader::kProfile});
}
