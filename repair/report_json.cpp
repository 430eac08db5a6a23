#include "repair/report_json.h"

#include <algorithm>
#include <string_view>

#include "repair/json_text.h"

namespace {

class JsonObject {
 public:
  void Add(const char* name, const std::string& value) {
    if (text_.size() > 1) text_ += ',';
    text_ += JsonString(name) + ":" + value;
  }
  std::string Close() const { return text_ + "}"; }

 private:
  std::string text_ = "{";
};

const std::string kNull = "null";

std::string Hex(const std::vector<uint8_t>& bytes) { return JsonString(HexBytes(bytes.data(), bytes.size())); }

// What a file's reports hold, as the JSON fields ask it.
struct JsonFacts {
  const RunReport* run = nullptr;
  const RestoreReport* restore = nullptr;
  const Change* change = nullptr;  // planned, or read from the backup
  bool adding = false;             // a Duration where there was none
  bool found = false;              // the run found a Duration
  bool shown = false;              // the measurement was shown
  bool saved = false;              // the info file was read
  bool computed = false;           // new Duration bytes were computed
  bool savedRegion = false;        // the info file holds a region

  explicit JsonFacts(const ReportEntry& e) : run(e.run), restore(e.restore) {
    if (run && run->change) change = &*run->change;
    if (restore && restore->change) change = &*restore->change;
    adding = run && change && change->kind == ChangeKind::Addition;
    found = run && run->stored && !adding;
    shown = run && run->measured;
    saved = restore && change && change->durationLength != 0;
    computed = (found && change && run->outcome != RunOutcome::NotMeasured) || adding;
    savedRegion = restore && change && change->kind == ChangeKind::Addition;
  }
};

// Each track's latest end and where it came from, so a user can see why.
std::string EndsArray(const std::vector<TrackEnd>& trackEnds) {
  std::string ends = "[";
  for (const TrackEnd& e : trackEnds) {
    JsonObject t;
    t.Add("track", std::to_string(e.track));
    t.Add("end_seconds", JsonNumber(static_cast<double>(e.endNs) / 1e9));
    t.Add("from", JsonString(EndSourceName(e.source)));
    t.Add("never_played", "0");  // kept for old readers: every whole frame plays
    if (ends.size() > 1) ends += ',';
    ends += t.Close();
  }
  return ends + "]";
}

void AddTimes(JsonObject& o, const JsonFacts& f) {
  const MeasuredTimes* t = f.shown ? &*f.run->measured : nullptr;
  o.Add("measured_ticks", t ? std::to_string(t->ticks) : kNull);
  o.Add("measured_ticks_exact", t ? JsonNumber(t->exact) : kNull);
  o.Add("measured_seconds", t ? JsonNumber(t->seconds) : kNull);
  o.Add("measured_text", t ? JsonString(f.run->lastTimeText) : kNull);
  const StoredDuration* stored = f.found ? &*f.run->stored : nullptr;
  o.Add("stored_seconds", stored && stored->seconds ? JsonNumber(*stored->seconds) : kNull);
  o.Add("stored_text", stored && !f.run->playTimeText.empty() ? JsonString(f.run->playTimeText) : kNull);
  o.Add("ends", t ? EndsArray(t->ends) : kNull);
  o.Add("timecode_scale", t ? std::to_string(t->timeCodeScale) : kNull);
}

void AddDuration(JsonObject& o, const JsonFacts& f) {
  // The stored Duration weighed, or the one an addition plans, or the one a backup records.
  const StoredDuration* stored = f.found ? &*f.run->stored : nullptr;
  const Change* c = f.adding || f.saved ? f.change : nullptr;
  o.Add("duration_pos", stored ? std::to_string(stored->payloadPos) : c ? std::to_string(c->durationPos) : kNull);
  o.Add("duration_length", stored ? std::to_string(stored->length) : c ? std::to_string(c->durationLength) : kNull);
  o.Add("old_bytes",
        stored ? Hex({stored->bytes.begin(), stored->bytes.begin() + std::min<uint32_t>(stored->length, 8)}) : kNull);
  std::string newBytes = kNull;
  if (f.computed) {
    newBytes = Hex(f.change->NewDuration());
  } else if (f.saved && !f.savedRegion) {
    // A rewrite's record: the old Duration, put back.
    const std::vector<uint8_t>& old = f.change->oldBytes;
    newBytes = Hex({old.begin(), old.begin() + static_cast<std::ptrdiff_t>(std::min<size_t>(old.size(), 8))});
  }
  o.Add("new_bytes", newBytes);
}

// Where a Duration was added: the room, and the region with its bytes before and after
// (for restore, the bytes put back are the region's new bytes).
void AddRegion(JsonObject& o, const JsonFacts& f) {
  const Change* added = f.adding ? f.change : nullptr;
  const Change* region = added ? added : f.savedRegion ? f.change : nullptr;
  o.Add("room", added && added->room ? JsonString(RoomName(added->room->kind)) : kNull);
  o.Add("region_pos", region ? std::to_string(region->regionPos) : kNull);
  o.Add("region_length", region ? std::to_string(region->oldBytes.size()) : kNull);
  o.Add("region_old_bytes", added ? Hex(added->oldBytes) : kNull);
  o.Add("region_new_bytes", added ? Hex(added->newBytes) : region ? Hex(region->oldBytes) : kNull);
}

}  // namespace

std::string RunDetail(const RunReport& r, bool checkOnly) {
  std::string what = Describe(r.outcome).detail;
  // A check never writes: that it wrote nothing is no news there.
  constexpr std::string_view kNothingWritten = ", nothing written";
  if (checkOnly && what.ends_with(kNothingWritten)) what.resize(what.size() - kNothingWritten.size());
  // A front end that keeps no backup (the web package's) has none to tell of.
  if ((r.outcome == RunOutcome::Rewritten || r.outcome == RunOutcome::Added) && !r.backupPath.empty())
    what += r.backupMade ? ", backup made" : ", earlier backup kept";
  if (r.outcome == RunOutcome::Copied) what = "repaired copy written to " + r.output + ", the file left as it was";
  if (!r.reason.empty()) what += ": " + r.reason;
  return what;
}

std::string RestoreDetail(const RestoreReport& r) {
  std::string what = Describe(r.outcome).detail;
  if (!r.reason.empty()) what += ": " + r.reason;
  return what;
}

std::string ReportJson(const char* command, const ReportEntry& e) {
  const JsonFacts f(e);
  JsonObject o;
  o.Add("path", JsonString(e.path));
  o.Add("command", JsonString(command));
  o.Add("outcome", JsonString(e.outcome));
  o.Add("ok", e.ok ? "true" : "false");
  o.Add("detail", JsonString(e.detail));
  AddTimes(o, f);
  AddDuration(o, f);
  AddRegion(o, f);
  o.Add("written", (f.run ? f.run->written : f.restore && f.restore->written) ? "true" : "false");
  o.Add("backup_made", f.run && f.run->backupMade ? "true" : "false");
  const std::string backup = f.run ? f.run->backupPath : f.restore ? f.restore->backupPath : std::string();
  o.Add("backup_path", backup.empty() ? kNull : JsonString(backup));
  // A repaired copy asked for (--output), and whether it was made.
  const bool copy = f.run && !f.run->output.empty();
  o.Add("output_path", copy ? JsonString(f.run->output) : kNull);
  o.Add("output_made", copy ? (f.run->outputMade ? "true" : "false") : kNull);
  std::string messages = "[";
  for (const auto& m : e.messages) {
    if (messages.size() > 1) messages.push_back(',');
    messages.append(JsonString(m));
  }
  o.Add("messages", messages + "]");
  const std::string reason = f.run ? f.run->reason : f.restore ? f.restore->reason : std::string();
  o.Add("reason", reason.empty() ? kNull : JsonString(reason));
  return o.Close();
}

std::string RunReportJson(const std::string& path, const char* command, const RunReport& report) {
  const OutcomeText& o = Describe(report.outcome);
  const ReportEntry entry{
      path,    o.name, o.endedWell, RunDetail(report, std::string_view(command) == "check"), report.messages,
      &report, nullptr};
  return ReportJson(command, entry);
}
