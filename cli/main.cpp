#include <unistd.h>

#include <iostream>

#include "cli/cli.h"
#include "cli/private_stdout.h"

int main(int argc, char** argv) {
  FdStreamBuf buffer(TakeStandardOutput());
  std::ostream out(&buffer);
  const int status = CliMain(argc, argv, out, std::cerr, ::isatty(2) == 1);
  out.flush();
  return status;
}
