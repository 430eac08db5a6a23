// vantrolisca-cli: the window's Run and Restore commands over many files.
#pragma once

#include <ostream>

#include "repair/commands.h"

// Runs one command line. out takes one line per file (text or JSON), err the
// usage errors, the log lines and, when errIsTerminal, the progress bar.
// Gives the exit status: 0 all files ended well, 1 some did not, 2 usage error.
int CliMain(int argc, char** argv, std::ostream& out, std::ostream& err, bool errIsTerminal = false);
