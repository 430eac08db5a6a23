#include <unistd.h>

#include <iostream>

#include "cli/cli.h"
#include "cli/std_descriptors.h"

int main(int argc, char** argv) {
  EnsureStandardDescriptors();
  const int status = CliMain(argc, argv, std::cout, std::cerr, ::isatty(2) == 1);
  std::cout.flush();
  return status;
}
