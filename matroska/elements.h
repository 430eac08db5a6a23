// The elements the tool reads, declared once: for each master, one row per
// child it knows, with what a parse takes from it (the taker reads the value
// by its type and limit into the model, whose member holds the default); and
// how each master's children are walked in each mode. One walk,
// ParseChildren, reads them all.
#pragma once

#include <cstdint>
#include <span>

#include "ebml/value.h"
#include "ebml/walk.h"
#include "matroska/ids.h"

enum class ParseMode {
  // The measurement's: every child is given as the bytes read make it, and a
  // walk ends only where it cannot go on. A cut or odd file is still measured.
  Measure,
  // Before a write: only what is well-formed counts, and a CRC-32 is checked
  // against the data it covers.
  Strict,
};

// The masters a parse walks; each mode has its rules for each.
enum class Master {
  Top,         // the file's top level, in the head's bytes
  Segment,     // the Segment's children
  Info,        // Info's children
  Tracks,      // Tracks, its TrackEntries and theirs, in memory
  Cluster,     // the blocks of the last Clusters
  BlockGroup,  // a child that claims more than its parent holds is no part of it
};
WalkRules RulesFor(ParseMode mode, Master master);

// One child a master knows: its ID and what a parse takes from it (nullptr:
// known, and passed over).
template <class Model>
struct Row {
  uint32_t id;
  void (*take)(Model& model, ByteSource& source, const EbmlElement& child);
};

// A model may keep every child met (Met), hear of a child no row names
// (Unlisted), and end the walk early (Done).
template <class Model>
WalkEnd ParseChildren(ByteSource& source, uint64_t from, uint64_t end, WalkRules rules,
                      std::span<const Row<Model>> rows, Model& model) {
  ChildWalk walk(source, from, end, rules);
  EbmlElement e;
  while (walk.Next(e)) {
    if constexpr (requires { model.Met(e); }) model.Met(e);
    const Row<Model>* row = nullptr;
    for (const Row<Model>& r : rows) {
      if (r.id == e.id) row = &r;
    }
    if (row != nullptr && row->take != nullptr) {
      row->take(model, source, e);
    } else if constexpr (requires { model.Unlisted(e); }) {
      if (row == nullptr) model.Unlisted(e);
    }
    if constexpr (requires { model.Done(); }) {
      if (model.Done()) break;
    }
  }
  return walk.Reason();
}

template <class Model>
WalkEnd ParseChildren(ByteSource& source, const EbmlElement& master, WalkRules rules, std::span<const Row<Model>> rows,
                      Model& model) {
  return ParseChildren(source, master.DataPos(), master.End(), rules, rows, model);
}

// Where an open Cluster (of unknown size) ends: at the next element that is
// one of the Segment's own children, a Cluster among them.
bool EndsOpenCluster(uint32_t id);
