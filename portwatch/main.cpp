/*
 * Starts portwatch through the same window::RunProgram call as imageloader; only the name, the
 * summary and the profile differ, so behaviour specific to portwatch comes from kProfile.
 */
#include "portwatch/portwatch_profile.h"
#include "window/startup/program_entry.h"

int main(int argc, char* argv[]) {
  return window::RunProgram(
      argc, argv,
      {.name = "portwatch",
       .summary = "Serial monitor for a Korvel device: shows the device's output in a console\n"
                  "that also types to the device, can capture the lines into a file, and\n"
                  "sends the firmware image through the device's boot loader.",
       .profile = portwatch::kProfile});
}
