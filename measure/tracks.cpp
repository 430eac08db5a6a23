/*
 * Turns each track model into an entry, in the same order, with its codec's traits worked out once
 * up front for later lookups.
 */
#include "measure/tracks.h"

#include <algorithm>
#include <string>

TrackTable::TrackTable(const std::vector<TrackModel>& tracks) {
  for (const TrackModel& m : tracks) {
    TrackInfo t{m};
    const std::string& codecId = m.facts.codecId;
    t.subtitle = codecId.substr(0, codecId.find('\0')).starts_with("S_");
    // A throwaway reader, asked only for the three traits kept below.
    const codec::TrackCodec probe = t.NewReader();
    t.codecKind = probe.codec();
    t.codecUsable = probe.Usable();
    t.wholeFrames = probe.WantsWholeFrames();
    entries_.push_back(std::move(t));
  }
}

// Of tracks sharing a number the first wins; the pointer is into the table, null where none
// matches.
const TrackInfo* TrackTable::Find(uint64_t trackNumber) const {
  for (const TrackInfo& e : entries_) {
    if (e.number == trackNumber) return &e;
  }
  return nullptr;
}

bool TrackTable::AnySubtitle() const {
  return std::any_of(entries_.begin(), entries_.end(), [](const TrackInfo& t) { return t.subtitle; });
}
