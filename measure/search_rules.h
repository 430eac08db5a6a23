// How the last Clusters are looked for: the measurement takes them as its
// rules, the search from the end (cluster_search.h) follows them.
#pragma once

#include "measure/tail.h"

struct SearchRules {
  enum class Way {
    Auto,     // from the end where the file is long, else the walk; the end's answer past damage
    Walk,     // the walk alone, and the last Clusters' blocks read an element at a time
    FromEnd,  // from the end first, whatever the file's length
  };
  Way way = Way::Auto;
  TailRules tail;
};
