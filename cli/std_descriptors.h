// A process started with descriptor 0, 1 or 2 closed would give that number to
// the first file it opens: a video opened as fd 1 would then receive our output.
#pragma once

// Opens /dev/null on any of descriptors 0 to 2 that is closed.
void EnsureStandardDescriptors();
