#include "repair/assess.h"

#include <cinttypes>
#include <limits>

#include "port/format.h"
#include "port/makeformat.h"
#include "port/texts.h"
#include "repair/duration_value.h"
#include "repair/measure_log.h"

namespace {

using Stop = CommandStop<RunOutcome>;

std::string TimeText(double seconds) {
  char text[32] = {};
  if (timeformat(seconds, text) == 0) return text;
  // A negative stored Duration: show it as such rather than no text at all.
  char positive[32] = {};
  timeformat(-seconds, positive);
  return std::string("-") + positive;
}

// A float of another width than 4 or 8 has no time to show; the log and the
// label say so as they always did.
double SecondsOrNaN(const StoredDuration& d) { return d.seconds.value_or(std::numeric_limits<double>::quiet_NaN()); }

class Decision {
 public:
  Decision(const Measurement& m, ByteSource& source, ProgressPort& ui, bool checkOnly, const OwnBackupOf& ownBackup,
           RunReport& report, bool copying)
      : m_(m),
        file_(source),
        source_(m.headBytes, source),
        ui_(ui),
        checkOnly_(checkOnly || copying),
        copying_(copying),
        ownBackup_(ownBackup),
        report_(report) {
    lastTime_ = m.status == MeasureStatus::Measured ? m.end->ticks : 0;
    lastExact_ = lastTime_ != 0 ? m.end->exact : 0;
  }

  Assessment Go() {
    out_.stop = Measured();
    if (!out_.stop) out_.stop = m_.duration ? Decide() : DecideAdd();
    return std::move(out_);
  }

 private:
  std::optional<Stop> Measured() {
    if (auto stop = LeaveFinished()) return stop;
    switch (m_.status) {
      case MeasureStatus::Cancelled:
        return Stop{RunOutcome::Cancelled};
      // Empty is not "no Matroska file": the name stays, it may be a recording about to begin.
      case MeasureStatus::NotMatroska:
        if (m_.fileSize == 0) return Stop{RunOutcome::EmptyFile};
        report_.forgetName = true;
        return Stop{RunOutcome::NotMatroska};
      // Unread is not "no Matroska file": the name stays, the reason is given.
      case MeasureStatus::HeadUnread:
        return Stop{RunOutcome::NotMeasured, nullptr, m_.readError};
      case MeasureStatus::NoSegment:
        report_.messages.emplace_back(text::kNoSegment);
        break;
      default:
        break;
    }
    // A read that failed part-way would pass for the end of the file and give
    // an earlier time than the file holds: nothing measured, nothing written.
    if (m_.readFailed) return Stop{RunOutcome::NotMeasured};
    // No whole block: no time to show or write, Duration or not.
    if (m_.status == MeasureStatus::NoBlock) return Stop{RunOutcome::NothingToMeasure};
    // No Duration stored: one can be added when the play time was measured.
    report_.noDuration = !m_.duration;
    if (!m_.duration && (m_.status != MeasureStatus::Measured || lastTime_ == 0)) return Stop{RunOutcome::NoDuration};
    return std::nullopt;
  }

  // A finished file is measured to show its times, and left as it is unless
  // its content shows its Duration wrong (Decide weighs that). One that could
  // not be measured is not fine: it ends as any file that cannot be measured.
  std::optional<Stop> LeaveFinished() {
    const bool weighed =
        m_.status == MeasureStatus::Measured && m_.duration && lastTime_ != 0 && DurationWidth(m_.duration->length);
    if (!m_.finalised || m_.readFailed || m_.status != MeasureStatus::Measured || weighed) return std::nullopt;
    report_.noDuration = !m_.duration;
    ShowTimes(text::kNoDurationLabel);
    return Stop{RunOutcome::NoRepairNeeded};
  }

  // The head parsed strictly, on the bytes the measurement read.
  const std::optional<HeadModel>& Strict() {
    if (!strictParsed_) {
      strictParsed_ = true;
      Expected<HeadModel, HeadFault> head = ParseHead(source_, m_.fileSize, ParseMode::Strict);
      if (head) strict_ = std::move(*head);
    }
    return strict_;
  }

  // Where a new Duration would go: the room in the head, and the region it changes.
  std::optional<Stop> DecideAdd() {
    ui_.AppendLog(text::kLogNoDuration);
    ShowTimes(text::kNoDurationLabel);
    const std::optional<HeadModel>& head = Strict();
    std::optional<Plan> plan;
    if (head)
      plan = PlanChange(*head, source_, m_.fileSize,
                        {.target = {.ticks = lastExact_, .payload = {}}, .cuesRead = m_.cuesIdRead})
                 .value;
    ui_.ShowProgress(100);
    // Only into the Info the measurement read: another one further on would
    // be the one a later measurement finds.
    if (!plan || !m_.info || head->info->element.pos != m_.info->element.pos) {
      ui_.AppendLog(text::kLogNoRoom);
      return Stop{RunOutcome::NoRoom};
    }
    const Change& c = plan->change;
    ui_.AppendLog(Format("Duration追加 %s %" PRIX64 " %d", RoomName(c.room->kind), c.room->pos,
                         static_cast<int>(c.room->length)));
    ui_.AppendLog(Format("Region %" PRIX64 " %d", c.regionPos, static_cast<int>(c.oldBytes.size())));
    ui_.AppendLog(Format("Duration %" PRIX64, c.durationPos));
    ui_.AppendLog(Format("DurationByteLength %d", static_cast<int>(c.durationLength)));
    Keep(std::move(*plan), true);
    return ChecksDone(RunOutcome::CheckedAddable);
  }

  // Shows what was found and works out the new bytes.
  std::optional<Stop> Decide() {
    const StoredDuration& d = *m_.duration;
    report_.stored = d;
    ui_.AppendLog(Format("Duration %" PRIX64, d.payloadPos));
    ui_.AppendLog(Format("DurationByteLength %d", static_cast<int>(d.length)));
    ui_.AppendLog(Format("DurationByte %.2X %.2X %.2X %.2X", d.bytes[0], d.bytes[1], d.bytes[2], d.bytes[3]));
    ui_.AppendLog(Format("gDurationPlayTime=%f", SecondsOrNaN(d)));
    ShowTimes(TimeText(SecondsOrNaN(d)));
    ui_.ShowProgress(100);

    // Nothing is written that was not measured and computed: no whole block, or
    // a Duration that is no float of 4 or 8 bytes.
    if (lastTime_ == 0 || !DurationWidth(d.length)) return Stop{RunOutcome::NotMeasured};
    // The Info as the write checks it: a true CRC-32 is made true again in the
    // same write, and one a crash left untrue is finished.
    const std::optional<HeadModel>& head = Strict();
    // A read that failed here would hide a true CRC-32 the write must keep true.
    if (source_.Failed()) return Stop{RunOutcome::NotMeasured, nullptr, source_.Error()};
    const bool there = head && head->info && head->info->element.pos == m_.info->element.pos &&
                       head->info->HoldsDurationAt(d.payloadPos, d.length);
    const InfoModel& info = there ? *head->info : *m_.info;
    out_.finishing = there && CrcLeftByCrash(info, d);
    const PlanRequest rewrite{.info = &info,
                              .durationPos = d.payloadPos,
                              .durationLength = d.length,
                              .target = {.ticks = lastExact_, .payload = {}},
                              .keepCrc = there && (info.crcTrue || out_.finishing)};
    Expected<Plan, PlanFault> plan = PlanChange(there ? *head : m_.head, source_, m_.fileSize, rewrite);
    if (plan) report_.change = plan->change;
    // The end already stands: no backup, no write. A finished file whose
    // Duration agrees with its content by a muxer's convention stands too.
    const bool standing = m_.finalised && !DurationContradicted(m_);
    if (!out_.finishing && (standing || DurationSaysEnd(d.bytes.data(), d.length, lastExact_, m_.timeCodeScale))) {
      out_.standing = true;
      return Stop{standing ? RunOutcome::NoRepairNeeded : RunOutcome::AlreadyCorrect};
    }
    // Info lies past damaged bytes the strict parse does not forgive: no write in place.
    if (!there && !m_.head.resyncs.empty()) {
      ui_.AppendLog(text::kLogNoRoom);
      return Stop{RunOutcome::NoRoom};
    }
    if (!plan) return Stop{RunOutcome::NotMeasured, nullptr, file_.Error()};
    // The span as read now: its Duration must still be the one measured.
    if (plan->change.OldDuration() != std::vector<uint8_t>(d.bytes.begin(), d.bytes.begin() + d.length))
      return Stop{RunOutcome::FileChanged};
    Keep(std::move(*plan), there);
    return ChecksDone(RunOutcome::Checked);
  }

  // An Info CRC-32 untrue now that a Duration the backup knows would make
  // true: a write that changed the Duration was stopped before its CRC-32.
  bool CrcLeftByCrash(const InfoModel& info, const StoredDuration& d) {
    if (!info.crc || info.crcTrue || !ownBackup_) return false;
    const InfoRecord* saved = ownBackup_(d.payloadPos, d.length);
    if (saved == nullptr) return false;
    for (const std::vector<uint8_t>& recorded : RecordedDurations(*saved)) {
      if (recorded.size() == d.length && CrcTrueWith(source_, info, d.payloadPos, recorded)) {
        ui_.AppendLog(text::kLogCrashCrc);
        return true;
      }
    }
    return false;
  }

  void Keep(Plan plan, bool verified) {
    report_.change = plan.change;
    out_.plan = std::move(plan);
    out_.verified = verified;
  }

  // A check ends here; a window closing stops the run before anything is written.
  std::optional<Stop> ChecksDone(RunOutcome checked) {
    if (checkOnly_) {
      if (!copying_) ui_.AppendLog(text::kLogCheckOnly);
      return Stop{checked};
    }
    if (ui_.CloseRequested()) return Stop{RunOutcome::Cancelled};
    return std::nullopt;
  }

  // The measured time and the stored one, as the two labels show them.
  void ShowTimes(std::string stored) {
    MeasuredTimes t;
    t.ticks = lastTime_;
    t.exact = lastExact_;
    t.timeCodeScale = m_.timeCodeScale;
    t.seconds = ExactTicksToSeconds(lastExact_, m_.timeCodeScale);
    t.ends = m_.cluster.tracks;
    report_.lastTimeText = TimeText(t.seconds);
    ui_.AppendLog(Format("lgLastTime =%d", static_cast<int>(lastTime_)));
    report_.measured = std::move(t);
    report_.playTimeText = std::move(stored);
  }

  const Measurement& m_;
  ByteSource& file_;
  PrefixSource source_;
  ProgressPort& ui_;
  bool checkOnly_;
  bool copying_;
  const OwnBackupOf& ownBackup_;
  RunReport& report_;
  uint32_t lastTime_ = 0;
  double lastExact_ = 0;
  bool strictParsed_ = false;
  std::optional<HeadModel> strict_;
  Assessment out_;
};

}  // namespace

Assessment Assess(const Measurement& m, ByteSource& source, ProgressPort& ui, bool checkOnly,
                  const OwnBackupOf& ownBackup, RunReport& report, bool copying) {
  return Decision(m, source, ui, checkOnly, ownBackup, report, copying).Go();
}

bool ChangeStands(ByteSource& source, uint64_t size, const Change& change) {
  std::vector<uint8_t> now(change.newBytes.size());
  const auto length = static_cast<uint32_t>(now.size());
  if (change.RegionEnd() > size || source.Read(change.regionPos, now.data(), length) != length || source.Failed() ||
      now != change.newBytes) {
    return false;
  }
  const Expected<HeadModel, HeadFault> head = ParseHead(source, size, ParseMode::Strict);
  if (!head || !head->InfoForAWrite()) return false;
  const InfoModel& info = *head->info;
  const std::vector<uint8_t> payload = change.NewDuration();
  return info.HoldsDurationAt(change.durationPos, change.durationLength) && payload.size() == change.durationLength &&
         std::equal(payload.begin(), payload.end(), info.durationBytes.begin()) && (!change.crcPos || info.crcTrue);
}

RunReport AssessRecording(ByteSource& source, uint64_t size, ProgressPort& progress) {
  RunReport report;
  MeasureLog log(progress);
  const Measurement m = Measure(source, size, log);
  const Assessment a = Assess(m, source, progress, true, {}, report);
  EndCommand(progress, *a.stop, report);
  return report;
}
