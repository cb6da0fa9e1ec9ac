#include "imageloader/imageloader_profile.h"
#include "window/program_entry.h"

int main(int, char* argv[]) {
  return window::RunProgram(argv, imageloader::kProfile);
}
