// The Run with `--output`: a repaired copy under the name asked for; the
// video is only read. RunCommand hands a request with an output to it.
#pragma once

#include "port/window_surface.h"
#include "repair/commands.h"

RunReport CopyCommand(const CommandRequest& request, ProgressPort& ui);
