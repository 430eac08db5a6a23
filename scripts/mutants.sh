#!/usr/bin/env bash
# The mutants and their descriptions are used by name, through indirection.
# shellcheck disable=SC2034,SC2317
# A mutation check, run by hand (not by the test command): puts small,
# realistic faults into a scratch copy of the repository one at a time, builds
# it there, runs the tests, and reports which tests noticed each fault. There
# is one mutant for each promise the README and the closing notes make; every
# one should be killed, and one that survives names a promise no test watches.
#
#   scripts/mutants.sh              every mutant, then the table
#   scripts/mutants.sh NAME...      only these
#   scripts/mutants.sh --list       the mutants, each with its promise and fault
#   scripts/mutants.sh --apply      only checks that every mutant still applies
#
# For each mutant the tests named in its expect_ pattern run first; when one of
# them fails, that is the kill. When none does, the whole suite runs (labels
# core, cli, reliability and app), then the short fuzz replay.
#
# The copy is of the working tree as it is (tracked and new files, not the
# ignored ones) and lives in a temporary folder that is removed at the end;
# MUTANTS_DIR=folder keeps it there instead (and reuses its build). The working
# tree itself is never touched.
#   MUTANTS_JOBS   build and test jobs (default 2)
#   MUTANTS_WHOLE  1 runs the whole suite for every mutant, to name every test
#                  that notices it (slow)
#   MUTANTS_FUZZ   0 skips the fuzz replay (scripts/fuzz.sh short: the fixtures
#                  and a few thousand mutations of them, clang, ASan + UBSan)
#                  for a mutant the tests left alive
#   FUZZ_RUNS      bounds that replay (default 2000 runs, at most 60 s)
# Exit status: 0 when every mutant was killed, 1 otherwise.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=${MUTANTS_JOBS:-2}
labels='core|cli|reliability|app'

# ---- the mutants -----------------------------------------------------------
# One for each promise the README and the closing notes make. Each is a
# function that edits the copy through `replace`, which fails loudly unless
# the text to change is found exactly once, with three words beside it:
#   promise_NAME   what is promised, as a user would be told it
#   describe_NAME  the fault put in, and where
#   expect_NAME    a ctest pattern of the tests meant to notice it: run first,
#                  and the whole suite only when none of them fails

# Measuring --------------------------------------------------------------------

promise_latest_not_latest='measures to the latest end of a whole block in the last Cluster'
describe_latest_not_latest='the earliest end a track shows is taken for its end (EndOf)'
expect_latest_not_latest='ScanTest|Driver|CutFixture|FixtureMeasure|CodecFixture'
mutant_latest_not_latest() {
  replace measure/reckon.cpp 'if (!latest || e > latest->first ||' 'if (!latest || e < latest->first ||'
}

promise_first_clusters_kept='the end is looked for in the last Clusters of the file'
describe_first_clusters_kept='the Segment walk keeps the first Clusters it meets instead of the last (WalkClusters)'
expect_first_clusters_kept='ScanTest|CutLargeFile'
mutant_first_clusters_kept() {
  replace measure/clusters.cpp 'if (out.recent.size() > kRecentClusters) out.recent.erase(out.recent.begin());' \
    'if (out.recent.size() > kRecentClusters) out.recent.pop_back();'
}

promise_unknown_segment_bounded='a Segment of unknown size reaches to the end of the file, whatever its size field'
describe_unknown_segment_bounded='an unknown-size Segment is stepped over by its size field (ParseHead)'
expect_unknown_segment_bounded='ScanTest|Driver|ModelMeasure'
mutant_unknown_segment_bounded() {
  replace matroska/head.cpp 'if (e.unknownSize) walk.Reach(kUnknownSegmentReach);' '(void)0;'
}

promise_finished_not_measured='a finished file is measured too: check and the window show both times'
describe_finished_not_measured='a file whose top level ends at the end of the file is not measured (Measure)'
expect_finished_not_measured='Finished|FixtureMeasure|CliFiles|Driver'
mutant_finished_not_measured() {
  replace measure/measure.cpp '    m_.finalised = m_.head.topEnd == size_;' \
    '    m_.finalised = m_.head.topEnd == size_; if (m_.finalised) return false;'
}

promise_finished_wrong_kept='a finished file whose Duration is off its content by more than a second is rewritten'
describe_finished_wrong_kept='a finished file is never found wrong (DurationContradicted)'
expect_finished_wrong_kept='Finished|Driver'
mutant_finished_wrong_kept() {
  replace measure/finished.cpp '  if (near(end)) return false;' '  return false;'
}

promise_finished_length_forgotten='a linked part of a split recording, its Duration its length, is left as it is'
describe_finished_length_forgotten='a finished file is weighed against its end only (Measure)'
expect_finished_length_forgotten='Finished'
mutant_finished_length_forgotten() {
  replace measure/measure.cpp 'm_.firstClusterTimecode = ClusterTimecode(source_, *m_.clusters.first);' '(void)0;'
}

describe_block_bound_gone='no bound on a block whose timecode lies past its own end (ReadBlock)'
promise_block_bound_gone='nothing decoded from bytes that were not read'
expect_block_bound_gone='ScanTest|HostileHeaders|ModelMeasure|FixtureMeasure|CutFixture'
mutant_block_bound_gone() {
  replace measure/blocks.cpp 'trackLength == 0 || trackLength + 2 > dataSize ||' 'trackLength == 0 ||'
}

describe_block_bound_off='that bound off by one: a block one byte short of its timecode counts (ReadBlock)'
promise_block_bound_off='nothing decoded from bytes that were not read'
expect_block_bound_off=$expect_block_bound_gone
mutant_block_bound_off() {
  replace measure/blocks.cpp 'trackLength + 2 > dataSize' 'trackLength + 1 > dataSize'
}

describe_limit_read_past='a source cut to its first bytes reads on past them (LimitedSource)'
promise_limit_read_past='nothing decoded from bytes that were not read'
expect_limit_read_past='Walk|ScanTest|HeadModel|Tail'
mutant_limit_read_past() {
  replace ebml/walk.cpp '  if (pos >= limit_) return 0;
  return source_.Read(pos, out, static_cast<uint32_t>(std::min<uint64_t>(count, limit_ - pos)));' '  return source_.Read(pos, out, count);'
}

describe_timecode_unsigned='a block timecode read as unsigned (blocks.cpp)'
promise_timecode_unsigned='a block timecode before its Cluster counts as such (signed)'
expect_timecode_unsigned='ScanTest|ModelMeasure|CutFixture|FixtureMeasure'
mutant_timecode_unsigned() {
  replace measure/blocks.h '  int16_t timecode = 0;' '  uint16_t timecode = 0;'
  replace measure/blocks.cpp 'b.timecode = static_cast<int16_t>(LoadBE(head + trackLength, 2));' \
    'b.timecode = static_cast<uint16_t>(LoadBE(head + trackLength, 2));'
}

describe_codec_delay_kept='the track'"'"'s CodecDelay is not taken off its end (EndOf)'
promise_codec_delay_kept='the end is where the last frame plays out: CodecDelay subtracted'
expect_codec_delay_kept='CodecFixture|ScanTest|Driver|CutFixture|FixtureMeasure'
mutant_codec_delay_kept() {
  replace measure/reckon.cpp 'const double delay = info ? static_cast<double>(info->codecDelay) / scale : 0;' 'const double delay = 0;'
}

describe_padding_ignored='DiscardPadding left on a block'"'"'s codec length (TimeBlock)'
promise_padding_ignored='the end is where the last frame plays out: padding the decoder drops does not count'
expect_padding_ignored='CodecFixture|ScanTest|Driver|CutFixture|FixtureMeasure'
mutant_padding_ignored() {
  replace measure/reckon.cpp 'ns ? std::optional(std::max(0.0, static_cast<double>(*ns) / scale - padding)) : std::nullopt;' \
    'ns ? std::optional(static_cast<double>(*ns) / scale) : std::nullopt;'
}

describe_pause_as_interval='a sparse track'"'"'s pause taken for its frame interval (FrameInterval)'
promise_pause_as_interval='the end is where the last frame plays out: no frame is stretched over a pause'
expect_pause_as_interval='CodecFixture|ScanTest|Driver|CutFixture|FixtureMeasure'
mutant_pause_as_interval() {
  replace measure/reckon.cpp '  while (steps.back() > kHole * typical) steps.pop_back();' '  (void)typical;'
}

describe_coarse_run_ignored='at ticks coarser than 1 ms the last audio block keeps its own rounded timecode (RunStart)'
promise_coarse_run_ignored='the end is where the last frame plays out at coarse TimecodeScales too: the blocks before place the last'
expect_coarse_run_ignored='ModelMeasure|CodecFixture|CutFixture'
mutant_coarse_run_ignored() {
  replace measure/reckon.cpp 'if (scale <= kCoarseScale || !info ||' 'if (scale > 0 || !info ||'
}

describe_coarse_run_gap_ignored='a block that does not fit the run is intersected all the same (RunStart)'
promise_coarse_run_gap_ignored='at coarse TimecodeScales a jump in the audio ends the run: no block past it moves the end'
expect_coarse_run_gap_ignored='ModelMeasure|CodecFixture|CutFixture'
mutant_coarse_run_gap_ignored() {
  replace measure/reckon.cpp '    if (at - half > hi || at + half < lo) break;
' ''
}

describe_coarse_run_unnarrowed='the run places the last block even where it narrows nothing: frames of whole ticks end half a tick early (RunStart)'
promise_coarse_run_unnarrowed='at coarse TimecodeScales blocks that agree with their timecodes keep them'
expect_coarse_run_unnarrowed='ModelMeasure|CodecFixture|CutFixture|Commands'
mutant_coarse_run_unnarrowed() {
  replace measure/reckon.cpp '  if (hi - lo > 1 - kNarrowed) return std::nullopt;
' ''
}

describe_coarse_duration_rounded='at ticks coarser than 1 ms a BlockDuration stands for the frames the codec reads, rounded to a tick as it is (TimeBlock)'
promise_coarse_duration_rounded='at coarse TimecodeScales a last block whose BlockDuration is rounded ends where its frames play out (padded Opus, Vorbis)'
expect_coarse_duration_rounded='ModelMeasure|CodecFixture|CutFixture'
mutant_coarse_duration_rounded() {
  replace measure/reckon.cpp '    ExactForRounded(t, length, EndSource::Codec, info, scale);
' ''
}

describe_coarse_duration_video='a video frame'"'"'s BlockDuration at coarse ticks is traded for its DefaultDuration too (ExactForRounded)'
promise_coarse_duration_video='at coarse TimecodeScales a video frame lasts its BlockDuration, as ffprobe shows it'
expect_coarse_duration_video='ModelMeasure|CodecFixture|CutFixture'
mutant_coarse_duration_video() {
  replace measure/reckon.cpp '  if (!info || info->facts.codecId.rfind("A_", 0) != 0) return;' '  if (!info) return;'
}

describe_cue_reach_by_claim='the subtitle look-back counts a child'"'"'s claimed size past its Cluster as read (WalkBlocks)'
promise_cue_reach_by_claim='a subtitle cue that plays last counts, up to eight Clusters back'
expect_cue_reach_by_claim='ModelMeasure'
mutant_cue_reach_by_claim() {
  replace measure/last_clusters.cpp 'c.bytes = std::min({walk.Position(), end, fileSize}) - from;' 'c.bytes = walk.Position() - from;'
}

describe_short_read_is_end='a short read is taken for the end of the file (ReadFileRec)'
promise_short_read_is_end='a read failing part-way means nothing measured, nothing written'
expect_short_read_is_end='ReadFailures|FaultInjection|FileRec'
mutant_short_read_is_end() {
  replace fileio/filerec.cpp '  if (done < expected) rec->readFailed = true;
' ''
}

# Finding the last Clusters from the end ------------------------------------------

promise_tail_fakes_covered='a Cluster made inside a block of a real Cluster is no Cluster: the real ones are measured'
describe_tail_fakes_covered='a Cluster that lies inside another that validates stays a candidate (TailSearch::Survey)'
expect_tail_fakes_covered='Tail'
mutant_tail_fakes_covered() {
  replace measure/tail.cpp '    if (furthest <= c.pos && !named) w_.open.push_back(c);' '    if (!named) w_.open.push_back(c);'
}

promise_tail_inside_element='a Cluster inside another element (Attachments holding a recording) is no Cluster of the Segment'
describe_tail_inside_element='a Cluster that an element before it holds inside it is chained all the same (TailSearch::ChainFrom)'
expect_tail_inside_element='Tail'
mutant_tail_inside_element() {
  replace measure/tail.cpp '    if (link.inside) return Attempt::Failed;' ''
}

promise_tail_seekhead_named='a Cluster inside an element the SeekHead names is no Cluster of the Segment'
describe_tail_seekhead_named='the elements the SeekHead points at are not kept out of the candidates (NameSeekTargets)'
expect_tail_seekhead_named='Tail'
mutant_tail_seekhead_named() {
  replace measure/tail.cpp '      if (e.id == entry.id && e.sizeLength != 0) named_.emplace_back(at, e.unknownSize ? size_ : e.End());' ''
}

promise_tail_walks_to_end='a Cluster found from the end counts only where the walk from it meets the Segment'"'"'s own elements to the end of the file'
describe_tail_walks_to_end='every candidate walks to the end (TailSearch::OnWindow)'
expect_tail_walks_to_end='Tail'
mutant_tail_walks_to_end() {
  replace measure/tail.cpp '    if (!WalksToTheEnd(*it)) {' '    if (false) {'
}

promise_tail_timecode_first='a Cluster found from the end counts only with a Timecode before its blocks'
describe_tail_timecode_first='a block before any Timecode is taken (TailSearch::ChildFits)'
expect_tail_timecode_first='Tail'
mutant_tail_timecode_first() {
  replace measure/tail.cpp '  return !block || (timecode && BlockTrackKnown(e));' '  return !block || BlockTrackKnown(e);'
}

promise_tail_tracks_known='a Cluster found from the end counts only where every block is of a track Tracks names'
describe_tail_tracks_known='any track number is taken (TailSearch::TrackKnown)'
expect_tail_tracks_known='Tail'
mutant_tail_tracks_known() {
  replace measure/tail.cpp '  return std::binary_search(tracks_.begin(), tracks_.end(), ReadVintValue(number));' '  return true;'
}

promise_tail_prevsize_checked='a PrevSize is followed only to a Cluster that ends where this one begins'
describe_tail_prevsize_checked='the Cluster a PrevSize names is taken wherever it ends (TailSearch::Before)'
expect_tail_prevsize_checked='Tail'
mutant_tail_prevsize_checked() {
  replace measure/tail.cpp 'p != nullptr && p->end == c.pos) return {*p, false};' 'p != nullptr) return {*p, false};'
}

promise_tail_second_segment='a second recording appended to a first is not measured for the first'"'"'s Duration'
describe_tail_second_segment='an EBML header and Segment before the candidate do not stop the search (TailSearch::OnWindow)'
expect_tail_second_segment='Tail'
mutant_tail_second_segment() {
  replace measure/tail.cpp '    if (SegmentBefore(it->pos)) return Attempt::Failed;' ''
}

promise_tail_look_back='the end found from the end is the walk'"'"'s: the Clusters followed back as far as the look-back reads them'
describe_tail_look_back='the look-back that runs out of the Clusters given asks for no more (ScanLastClusters)'
expect_tail_look_back='Tail|CutFixture'
mutant_tail_look_back() {
  replace measure/last_clusters.cpp '  if (RanOut(list, read.size(), lookedBack)) result.end = ScanEnd::RanOut;' ''
}

promise_damage_stepped_over='where the middle is damaged the end found from the end is measured: a right Duration is never rewritten shorter'
describe_damage_stepped_over='the walk that stops at damage answers (FindLastClusters)'
expect_damage_stepped_over='Tail'
mutant_damage_stepped_over() {
  replace measure/cluster_search.cpp '    if (!broken || !TailPossible()) return walk;' '    return walk;'
}

promise_open_damage_stepped_over='a live recording damaged in the middle is measured to its end'
describe_open_damage_stepped_over='damage among Clusters left open is not looked for before the scan (FindLastClusters)'
expect_open_damage_stepped_over='Tail'
mutant_open_damage_stepped_over() {
  replace measure/cluster_search.cpp '      broken = DryScan(walk).brokenAt;' '      (void)0;'
}

promise_held_bytes_right='the bytes read from the end are the file'"'"'s: what is measured from them is what the file holds'
describe_held_bytes_right='a read among the held bytes is one byte off (HeldBytes::Copy)'
expect_held_bytes_right='Tail|CutLargeFile'
mutant_held_bytes_right() {
  replace measure/held_bytes.cpp 'std::memcpy(out, it->bytes.data() + (pos - it->start), static_cast<size_t>(n));' \
    'std::memcpy(out, it->bytes.data() + (pos - it->start) + (pos > it->start), static_cast<size_t>(n));'
}

promise_head_grows_right='the head read in pieces is the file'"'"'s head: what is measured from it is what the file holds'
describe_head_grows_right='a read that grows the head takes its bytes one byte further on (HeldBytes::GrowHead)'
expect_head_grows_right='Tail|FixtureMeasure|CutFixture'
mutant_head_grows_right() {
  replace measure/held_bytes.cpp 'const uint32_t got = FromFile(held, head_.data() + held, want);' \
    'const uint32_t got = FromFile(held + 1, head_.data() + held, want);'
}

promise_head_read_as_needed='a long recording is measured from a few dozen KiB: the head is read as far as its walks need'
describe_head_read_as_needed='the head is read as its whole MiB at once (Driver::ReadHead)'
expect_head_read_as_needed='Tail'
mutant_head_read_as_needed() {
  replace measure/measure.cpp '    const bool read = source_.HoldHead(kFirstRead);' '    const bool read = source_.HoldHead(kHeadLimit);'
}

promise_first_window_sized='the last Clusters of a recording of sized Clusters are read in one or two reads, however large they are'
describe_first_window_sized='the first read from the end is 64 KiB whatever the first Cluster'"'"'s length (TailRulesFor)'
expect_first_window_sized='Tail'
mutant_first_window_sized() {
  replace measure/cluster_search.cpp '    r.firstWindow = std::max(r.firstWindow, std::min(kMostFirstWindow, 2 * c.Length()));' '    (void)0;'
}

promise_cues_read_kept='a long recording'"'"'s Cues, met at its end, keep the Segment'"'"'s data start where it is'
describe_cues_read_kept='the planner is not told of the Cues the measurement met past the head'
expect_cues_read_kept='DurationInsert'
mutant_cues_read_kept() {
  replace repair/assess.cpp '.cuesRead = m_.cuesIdRead})' '.cuesRead = false})'
}

promise_cues_watched='Cues behind a Cluster left open at the end of a long recording keep the Segment'"'"'s data start where it is'
describe_cues_watched='the bytes read are not looked through for the Cues'"'"' ID (HeldBytes::FromFile)'
expect_cues_watched='DurationInsert'
mutant_cues_watched() {
  replace measure/held_bytes.cpp '  if (watching_ && !seen_) seen_ = Holds4(out, got, watched_);' '  (void)watching_;'
}

promise_blocks_read_ahead='the last Clusters'"'"' blocks cost a few reads, not one per block'
describe_blocks_read_ahead='the blocks not held are read one element at a time (HeldBytes::ReadAhead)'
expect_blocks_read_ahead='Tail'
mutant_blocks_read_ahead() {
  replace measure/held_bytes.h '  void ReadAhead() { aheadOn_ = true; }' '  void ReadAhead() {}'
}

promise_walk_held='what the walk from the first Cluster has left past the head, where it is little, is read in one piece'
describe_walk_held='the search from the end reads its window though the walk would need less (Search::Choose)'
expect_walk_held='Tail'
mutant_walk_held() {
  replace measure/cluster_search.cpp '    if (TailFirst() && !WalkHeld()) {' '    if (TailFirst()) {'
}

promise_log_says_the_way='--log says which way the last Clusters were found, and how many reads it took'
describe_log_says_the_way='the log says they were walked when they were found from the end (SearchLine)'
expect_log_says_the_way='Tail'
mutant_log_says_the_way() {
  replace repair/measure_log.cpp '  if (c.way == ClusterWay::FromEnd) way = "最後のClusterを末尾から探しました 読み込み回数";' ''
}

# Run: what is written ---------------------------------------------------------

describe_alac_size_ignored='an ALAC frame'"'"'s own sample count is not read: every frame plays the cookie'"'"'s length (AlacFrameSamples)'
promise_alac_size_ignored='the end is where the last frame plays out: ALAC'"'"'s short last frame'
expect_alac_size_ignored='CodecFrames|CodecFixture|CutFixture'
mutant_alac_size_ignored() {
  replace measure/codec/frame_readers.cpp 'if (!((f[2] >> 4) & 1)) return frameLength;' 'return frameLength;'
}

describe_vorbis_start_counted='the stream'"'"'s first Vorbis packet counts as if a short block came before it (TimeTracks)'
promise_vorbis_start_counted='the end is where the decoded samples stop: the stream'"'"'s first Vorbis packet plays nothing'
expect_vorbis_start_counted='CodecFixture|CutFixture'
mutant_vorbis_start_counted() {
  replace measure/reckon.cpp 'if (c.segmentFirst && info && !byTrack.contains(b.track))' 'if (false)'
}

describe_tta_count_ignored='a TTA frame always holds the whole frame length: the short last frame is not counted (TtaFrameSamples)'
promise_tta_count_ignored='the end is where the last frame plays out: TTA'"'"'s short last frame, counted from its residuals'
expect_tta_count_ignored='CodecFrames|CodecFixture|CutFixture|Commands'
mutant_tta_count_ignored() {
  replace measure/codec/frame_readers.cpp 'if (!shorter && i < full &&' 'if (!shorter && i > full &&'
}

describe_tta_grid_ignored='a TTA track'"'"'s last block starts at its rounded timecode, not at a whole number of frames (GridStart)'
promise_tta_grid_ignored='a TTA stream'"'"'s end is written to the sample, so that its short last frame decodes'
expect_tta_grid_ignored='Commands'
mutant_tta_grid_ignored() {
  replace measure/reckon.cpp '  if (v.empty() || v.back().grid <= 0) return std::nullopt;' '  if (!v.empty()) return std::nullopt;'
}

describe_tta_end_passed='a video end a fraction of a millisecond past a TTA stream'"'"'s end to the sample is the end (LatestEnd)'
promise_tta_end_passed='a TTA stream'"'"'s end is written to the sample, so that its short last frame decodes, when no track ends more than half a millisecond later'
expect_tta_end_passed='Commands|ModelMeasure|CutFixture'
mutant_tta_end_passed() {
  replace measure/reckon.cpp '  if (toSample && best->first - toSample->first <= kToSampleReach / scale) best = toSample;' ''
}

describe_tta_default_wins='a TTA frame plays its DefaultDuration even when its residuals end sooner (TimeBlock)'
promise_tta_default_wins='the end is where the last frame plays out: mkvmerge'"'"'s DefaultDuration of a whole TTA frame does not stretch the short last one'
expect_tta_default_wins='CodecFixture|CutFixture'
mutant_tta_default_wins() {
  replace measure/reckon.cpp 'it->second.WantsWholeFrames() && t.source == EndSource::DefaultDuration' 'false'
}

describe_lacking_track_not_sought='the look-back stops at the Cluster before the last with a block, though a track has no block in them (ScanLastClusters)'
promise_lacking_track_not_sought='a track whose last frame lies further back, and plays past the last Clusters (a TTA frame of a second), gives its end'
expect_lacking_track_not_sought='ModelMeasure|CodecFixture|CutFixture'
mutant_lacking_track_not_sought() {
  replace measure/last_clusters.cpp '(cues || !EveryTrackMet(read, tracks))' 'cues'
}

describe_audio_defaults_ignored='an Audio element without SamplingFrequency or Channels leaves them unknown, not at Matroska'"'"'s 8 kHz mono (ReadAudio)'
promise_audio_defaults_ignored='a track mkvmerge wrote without its default rate and channels is measured by its codec'
expect_audio_defaults_ignored='CodecFixture|CutFixture'
mutant_audio_defaults_ignored() {
  replace matroska/head.cpp '  t.facts.samplingFrequency = kDefaultSamplingFrequency;
  t.facts.channels = kDefaultChannels;' ''
}

describe_rewrite_value_off='the rewritten Duration is one tick longer than measured (Decision::Decide)'
promise_rewrite_value_off='a stored Duration is rewritten, at its width, with the measured time'
expect_rewrite_value_off='RepairEachFixture|CutFixture|CliFiles|RoundTrip'
mutant_rewrite_value_off() {
  replace repair/change.cpp 'NewDurationBytes(request.target.ticks, request.durationLength, value);' \
    'NewDurationBytes(request.target.ticks + 1, request.durationLength, value);'
}

describe_end_rounded='the end is written rounded to whole ticks (Reckon)'
promise_end_rounded='a Duration says the end as exactly as it was measured, between ticks too'
expect_end_rounded='Commands|CodecFixture|CutFixture'
mutant_end_rounded() {
  replace measure/reckon.cpp '.exact = std::nearbyint(best->first * scale) / scale,' \
    '.exact = std::floor(best->first + 0.5),'
}

describe_seekhead_not_updated='a SeekHead entry is not pointed at where Info now stands (TryTopVoidAt)'
promise_seekhead_not_updated='a missing Duration is added in the head'"'"'s room, in a file readers still accept'
expect_seekhead_not_updated='DurationInsert|AddEachFixture'
mutant_seekhead_not_updated() {
  replace repair/rooms.cpp '  if (!UpdateSeekHeads(layout, c, v.pos, v.End())) return false;
  if (!Finish(layout, c, newInfoPos, ticks)) return false;' '  if (!Finish(layout, c, newInfoPos, ticks)) return false;'
}

describe_write_appends='the video opened for appending: the write lands at its end (OpenFileRec)'
promise_write_appends='the file keeps its size; nothing but the planned bytes changes, nothing from the first Cluster on'
expect_write_appends='RepairEachFixture|AddEachFixture|CutFixture'
mutant_write_appends() {
  replace fileio/filerec.cpp 'const int flags = (access & GENERIC_WRITE) ? O_RDWR : O_RDONLY;' \
    'const int flags = (access & GENERIC_WRITE) ? (O_RDWR | O_APPEND) : O_RDONLY;'
}

describe_old_bytes_not_saved='the info file keeps the new Duration bytes instead of the old ones (RecordOf)'
promise_old_bytes_not_saved='the old bytes go to the info file, and Restore puts them back'
expect_old_bytes_not_saved='RoundTrip|RepairEachFixture|CliFiles|ARewritesRecordKeepsTheOldDurationAlone'
mutant_old_bytes_not_saved() {
  replace repair/change.cpp 'const Bytes old = change.OldDuration();' 'const Bytes old = change.NewDuration();'
}

describe_keep_time_lost='the file time is not set back after a write (Run::SetTimeBack)'
promise_keep_time_lost='the file time is kept when asked: Run'
expect_keep_time_lost='RepairEachFixture|RoundTrip|CliFiles'
mutant_keep_time_lost() {
  replace repair/run_command.cpp '    if (!keepTime_ || !timeRead_ || !report_.written) return;' '    return;'
}

describe_restore_time_lost='Restore does not set the file time back (Restore::SetTimeBack)'
promise_restore_time_lost='the file time is kept when asked: Restore'
expect_restore_time_lost='RestoreAccountWithKeepTime|RoundTrip|RepairEachFixture'
mutant_restore_time_lost() {
  replace repair/restore_command.cpp '    if (keepTime_)
      report_.timeNotSetBack' '    if (false)
      report_.timeNotSetBack'
}

# Run: the backup first ---------------------------------------------------------

describe_info_flush='the info file is not flushed before it is renamed (MakeInfoFile)'
promise_info_flush='the backup is complete and on the disk before the first write'
expect_info_flush='OperationOrder|FaultInjection'
mutant_info_flush() {
  replace repair/info_file.cpp '  ok = FlushFileRec(rec.get()) && ok;
' ''
}

describe_folder_flush='the folder entry of the info file is not flushed (MakeInfoFile)'
promise_folder_flush='a backup whose folder entry could not be flushed is removed and nothing is written'
expect_folder_flush='OperationOrder|FaultInjection'
mutant_folder_flush() {
  replace repair/info_file.cpp 'if (!SyncFolderOf(path)) {' 'if (false) {'
}

describe_backup_after_video='the backup is made after the video is written (Run::Go)'
promise_backup_after_video='no write before the backup: a failed backup leaves the video as it was'
expect_backup_after_video='OperationOrder|FaultInjection|DiskFull'
mutant_backup_after_video() {
  replace repair/run_command.cpp '    if (auto stop = BackUp()) return *stop;
    return Write();' '    const Stop written = Write();
    if (auto stop = BackUp()) return *stop;
    return written;'
}

describe_backup_not_read_back='the backup is not read back before it gets its name (MakeInfoFile)'
promise_backup_not_read_back='the backup is read back: one that landed wrong is never kept'
expect_backup_not_read_back='AWriteThatLandsOtherBytesIsReadBackAndUndone'
mutant_backup_not_read_back() {
  replace repair/info_file.cpp 'ok = ReadFileRecAt(rec.get(), 0, back.data(), length) == length && back == bytes;' 'ok = true;'
}

describe_readback_gone='a write is not read back: only its byte count is believed (WritePlan)'
promise_readback_gone='every write to the video is read back, and undone if it does not hold'
expect_readback_gone='AWriteThatLandsOtherBytesIsReadBackAndUndone'
mutant_readback_gone() {
  replace repair/change.cpp 'out.complete = written == length && RegionHolds(file, plan.reliedPos, plan.Changed());' \
    'out.complete = written == length;'
}

describe_existing_backup_trusted='an older release'"'"'s info file is kept whatever it backs up (ChooseBackup)'
promise_existing_backup_trusted='an existing info file must back up this very Duration or region, or it is another file'"'"'s and a new one is made'
expect_existing_backup_trusted='Commands.ABackup'
mutant_existing_backup_trusted() {
  replace repair/backup_place.cpp '        if (BacksUp(record, change) && (durationLikeAFix || HoldsSavedBytes(record, change)))' \
    '        if (durationLikeAFix || HoldsSavedBytes(record, change))'
}

describe_older_record_always_own='an older release'"'"'s record of this change is kept whatever Duration the video holds (ChooseBackup)'
promise_older_record_always_own='beside an older release'"'"'s backup, a recording made again (its own Duration far from the measured time) gets its own backup'
expect_older_record_always_own='AnOlderBackupIsTheVideosOwnOnlyWhereItsDurationIsLikeAFix'
mutant_older_record_always_own() {
  replace repair/backup_place.cpp '        if (BacksUp(record, change) && (durationLikeAFix || HoldsSavedBytes(record, change)))' \
    '        if (BacksUp(record, change))'
}

describe_foreign_backup_restored='the binding compares only the size: a video changed since its fix passes (MatchBinding)'
promise_foreign_backup_restored='Restore writes only into the video as the fix left it: another file, or one cut or changed, is refused'
expect_foreign_backup_restored='BackupBinding|RecordedAgain'
mutant_foreign_backup_restored() {
  replace repair/binding.cpp '  return *now == *saved ? BindingState::Own : BindingState::Foreign;' '  return BindingState::Own;'
}

describe_fix_bytes_bound='the binding counts the bytes the fix writes (ReadBinding): the fixed video is not the one it knows'
promise_fix_bytes_bound='a backup knows its video before the fix, after it and after Restore'
expect_fix_bytes_bound='BackupBinding|RecordedAgain'
mutant_fix_bytes_bound() {
  replace repair/binding.cpp '  for (const Span& m : masks) Mask(bytes, pos, m);' ''
}

describe_foreign_backup_kept_as_own='a fix keeps another file'"'"'s backup as its own (ChooseBackup)'
promise_foreign_backup_kept_as_own='a fix beside another file'"'"'s backup keeps it and makes the video'"'"'s own'
expect_foreign_backup_kept_as_own='RecordedAgain'
mutant_foreign_backup_kept_as_own() {
  replace repair/backup_place.cpp '      case BindingState::Foreign:
        choice.foreign.push_back(path);
        break;' '      case BindingState::Foreign:
        return end(BackupChoice::Keep, path);'
}

describe_older_backup_refused='an info file of an older release (no binding) is passed over by Restore (FindOwnBackup)'
promise_older_backup_refused='backups of older releases restore as they did'
expect_older_backup_refused='AnOlderBackupWithoutBindingStillRestores'
mutant_older_backup_refused() {
  replace repair/backup_place.cpp '        if (first(older, BackupFind::Own, path)) older.record = std::move(record);' \
    '        first(foreign, BackupFind::Foreign, path);'
}

describe_long_name_beside='a long name'"'"'s backup is tried beside it, not in the state folder (PlacesOf)'
promise_long_name_beside='a name too long for its backup beside it keeps the backup in the state folder'
expect_long_name_beside='ALongNameKeepsItsBackupInTheStateFolder|NoRoomInTheNameForTheInfoFile'
mutant_long_name_beside() {
  replace repair/backup_place.cpp '  const bool longName = !NumberedNamesFit(places.base);' '  const bool longName = false;'
}

describe_link_backup_at_link='a link'"'"'s backup is named after the link (PlacesOf)'
promise_link_backup_at_link='one backup for a file, found through a link and its target'
expect_link_backup_at_link='ALinkAndItsTargetShareOneBackup'
mutant_link_backup_at_link() {
  replace repair/backup_place.cpp '  places.base = IsLink(videoPath) ? canonical : videoPath;' '  places.base = videoPath;'
}

describe_link_older_place_forgotten='a backup an older release put beside the link name is not looked for (PlacesOf)'
promise_link_older_place_forgotten='a backup beside a link name, as older releases made it, is still found'
expect_link_older_place_forgotten='ALinkAndItsTargetShareOneBackup'
mutant_link_older_place_forgotten() {
  replace repair/backup_place.cpp '  if (places.base != videoPath && InfoFileName(videoPath, atLink)) AddOlder(places, atLink);' ''
}

describe_state_in_other_home='the state folder is taken from a HOME of another user (OwnFolder)'
promise_state_in_other_home='a root run with a user'"'"'s HOME never makes folders or backups there'
expect_state_in_other_home='BackupPlace'
mutant_state_in_other_home() {
  replace repair/backup_place.cpp "  return path != nullptr && path[0] == '/' && (::stat(path, &st) != 0 || st.st_uid == ::geteuid());" \
    "  return path != nullptr && path[0] == '/';"
}

describe_rewrite_after_add_refused='a later rewrite of an added Duration is not backed up by the addition'"'"'s record (BacksUp)'
promise_rewrite_after_add_refused='a second Run rewrites a Duration it added, keeping the first record'
expect_rewrite_after_add_refused='AddEachFixture|Commands'
mutant_rewrite_after_add_refused() {
  replace repair/change.cpp '  return record.DurationPos == durationPos && record.DurationByteLength == durationLength;' \
    '  return record.Version != info_layout::kVersionRegion && record.DurationPos == durationPos &&
         record.DurationByteLength == durationLength;'
}

describe_name_length_unchecked='an info file name longer than a name may be is tried (InfoFileName)'
promise_name_length_unchecked='no room in the name for the info file: the backup goes to the state folder'
expect_name_length_unchecked='NoRoomInTheNameForTheInfoFile|InfoFile'
mutant_name_length_unchecked() {
  replace repair/info_file.cpp 'return infoPath.size() < PATH_MAX && nameLength <= NAME_MAX;' 'return infoPath.size() < PATH_MAX;'
}

describe_temp_no_retry='a temporary name already taken is not retried (CreateTemporary)'
promise_temp_no_retry='the temporary is exclusive and another name is tried when one is taken'
expect_temp_no_retry='InfoFile'
mutant_temp_no_retry() {
  replace repair/info_file.cpp '    if (rec->error != EEXIST) return false;
' '    return false;
'
}

describe_temp_not_exclusive='the temporary is opened whether or not something stands there (CreateNewFileRec)'
promise_temp_not_exclusive='the temporary is never written through a file or a link that stood there'
expect_temp_not_exclusive='InfoFile'
mutant_temp_not_exclusive() {
  replace fileio/filerec.cpp 'return Create(rec, path, O_EXCL | O_NOFOLLOW);' 'return Create(rec, path, O_NOFOLLOW);'
}

describe_fat_name_replaced='without RENAME_NOREPLACE the backup is renamed over a name taken meanwhile (RenameNoReplace)'
promise_fat_name_replaced='on FAT, too, a backup never replaces a file that has its name'
expect_fat_name_replaced='InfoFile'
mutant_fat_name_replaced() {
  replace fileio/filerec.cpp '    if (FileFound(to)) {' '    if (false) {'
}

describe_temp_left_on_failure='a temporary that could not be written is left behind (MakeInfoFile)'
promise_temp_left_on_failure='a failed backup leaves no temporary behind'
expect_temp_left_on_failure='FaultInjection|DiskFull|InfoFile'
mutant_temp_left_on_failure() {
  replace repair/info_file.cpp '    (void)RemoveFile(temp);
    return failed(text::kInfoNotWritten, why);' '    return failed(text::kInfoNotWritten, why);'
}

# Run: checks before and after ---------------------------------------------------

describe_check_writes='a check goes on to back up and write (Decision::ChecksDone)'
promise_check_writes='a check writes nothing'
expect_check_writes='CheckOnlyWritesNothing|CheckBatch'
mutant_check_writes() {
  replace repair/assess.cpp '    if (checkOnly_) {' '    if (false) {'
}

describe_already_correct_written='a Duration that already holds the measured time is written again (Decision::Decide)'
promise_already_correct_written='an already correct Duration: no backup, no write, the time untouched'
expect_already_correct_written='AlreadyCorrectMakesNoBackup|RepairEachFixture|RoundTrip'
mutant_already_correct_written() {
  replace repair/assess.cpp '(standing || DurationSaysEnd(d.bytes.data(), d.length, lastExact_, m_.timeCodeScale))' \
    'standing'
}

describe_no_room_unsaid='no room for a Duration ends without its message (outcome table)'
promise_no_room_unsaid='no room for a Duration: nothing written, and the reason shown'
expect_no_room_unsaid='NoRoomForADuration|HostileHeaders'
mutant_no_room_unsaid() {
  replace repair/outcomes.cpp '     false, text::kNoRoom},' '     false, nullptr},'
}

describe_no_duration_label='the stored time of a file without Duration is left blank (Decision::DecideAdd)'
promise_no_duration_label='a file without Duration shows "Durationなし"'
expect_no_duration_label='NoRoomForADuration|AddEachFixture|Commands'
mutant_no_duration_label() {
  replace repair/assess.cpp $'ui_.AppendLog(text::kLogNoDuration);\n    ShowTimes(text::kNoDurationLabel);' \
    $'ui_.AppendLog(text::kLogNoDuration);\n    ShowTimes("");'
}

describe_other_info_written='a Duration is added into an Info the measurement did not read (Decision::DecideAdd)'
promise_other_info_written='a Duration goes only into the Info the measurement read'
expect_other_info_written='HostileHeaders'
mutant_other_info_written() {
  replace repair/assess.cpp 'if (!plan || !m_.info || head->info->element.pos != m_.info->element.pos) {' \
    'if (!plan || !m_.info) {'
}

describe_region_not_rechecked='the region is not read again before the write (Run::OpenStillAsMeasured)'
promise_region_not_rechecked='the file is still as measured right before the write, or nothing is written'
expect_region_not_rechecked='ChangedDuringRun|AFileChangedDuringTheMeasurement'
mutant_region_not_rechecked() {
  replace repair/run_command.cpp ' ||
        !RegionHolds(video, decided_.plan->reliedPos, decided_.plan->relied)) {' ') {'
}

describe_crc_not_updated='the Info CRC-32 is not made true in the span written (Rewrite)'
promise_crc_not_updated='a true CRC-32 over Info stays true'
expect_crc_not_updated='RepairEachFixture|CutFixture|CliFiles'
mutant_crc_not_updated() {
  replace repair/change.cpp '    StoreLE32(&*at(crc.DataPos()),' '    if (false) StoreLE32(&*at(crc.DataPos()),'
}

describe_crc_wrong_span='the CRC-32 written is computed over Info with its own element in it (Rewrite)'
promise_crc_wrong_span='a true CRC-32 over Info stays true: over the right bytes'
expect_crc_wrong_span=$expect_crc_not_updated
mutant_crc_wrong_span() {
  replace repair/change.cpp 'Crc32(&*at(crc.End()), static_cast<size_t>(info.element.End() - crc.End()))' \
    'Crc32(&*at(crc.pos), static_cast<size_t>(info.element.End() - crc.pos))'
}

describe_crc_made_true='a CRC-32 that was not true is recomputed as if it were (Decision::Decide)'
promise_crc_made_true='a CRC-32 that was not true is left as it was'
expect_crc_made_true='AnInfoCrcThatWasNotTrueIsLeftAsItWas'
mutant_crc_made_true() {
  replace repair/assess.cpp '.keepCrc = there && (info.crcTrue || out_.finishing)};' \
    '.keepCrc = there && (info.crc.has_value() || out_.finishing)};'
}

describe_crc_not_rolled_back='the rollback leaves the span'"'"'s first 4 bytes, a CRC-32, as written (WritePlan)'
promise_crc_not_rolled_back='a write undone puts the CRC-32 back too'
expect_crc_not_rolled_back='FaultInjection'
mutant_crc_not_rolled_back() {
  replace repair/change.cpp 'out.changed = !PutBack(file, c.regionPos, c.oldBytes.data(), length);' \
    'out.changed = !PutBack(file, c.regionPos + kCrcLength, c.oldBytes.data() + kCrcLength, length - kCrcLength);'
}

describe_rollback_once='a rollback that fails is not tried again (PutBack)'
promise_rollback_once='a rollback that fails once is tried again'
expect_rollback_once='FaultInjection'
mutant_rollback_once() {
  replace repair/change.cpp 'for (int attempt = 0; attempt < 2; ++attempt) {' 'for (int attempt = 0; attempt < 1; ++attempt) {'
}

# A crash at any instant ----------------------------------------------------------

describe_two_writes='the span is written in two calls, its halves one after the other (WritePlan)'
promise_two_writes='the Duration and a kept CRC-32 reach the video in one write: a crash leaves all or nothing'
expect_two_writes='OperationOrder|KillAtEveryCall'
mutant_two_writes() {
  replace repair/change.cpp '    written = WriteFileRec(file, c.newBytes.data(), length);' \
    '    written = WriteFileRec(file, c.newBytes.data(), length / 2);
    if (SeekFileRec(file, static_cast<int64_t>(c.regionPos + length / 2), FILE_BEGIN) == c.regionPos + length / 2) {
      written += WriteFileRec(file, c.newBytes.data() + length / 2, length - length / 2);
    }'
}

describe_crash_crc_left='a CRC-32 a crash left untrue is never taken for one (Decision::CrcLeftByCrash)'
promise_crash_crc_left='a fix finishes a CRC-32 an earlier crash left untrue, and says so'
expect_crash_crc_left='ACrcLeftUntrueByACrashIsFinishedOrUndone'
mutant_crash_crc_left() {
  replace repair/assess.cpp '    if (!info.crc || info.crcTrue || !ownBackup_) return false;' '    return false;'
}

promise_empty_said_not_matroska='an empty file is called empty, and keeps its name in the box'
describe_empty_said_not_matroska='a file of no bytes is told as no Matroska file (Decision::Measured)'
expect_empty_said_not_matroska='Commands'
mutant_empty_said_not_matroska() {
  replace repair/assess.cpp '        if (m_.fileSize == 0) return Stop{RunOutcome::EmptyFile};
' ''
}

promise_crc_before_forgotten='Restore gives the bytes back as they were, an Info CRC-32 that was not true included'
describe_crc_before_forgotten='Restore makes a true CRC-32 true for the old Duration instead of putting back the one the backup recorded (UndoOf)'
expect_crc_before_forgotten='RestorePutsBackAnInfoCrcThatWasNotTrue'
mutant_crc_before_forgotten() {
  replace repair/change.cpp 'const bool put = recorded.crcBefore && info->crc &&' 'const bool put = false && recorded.crcBefore && info->crc &&'
}

describe_crash_crc_unsaid='Restore does not see that a crash left the CRC-32 untrue (Restore::Write)'
promise_crash_crc_unsaid='Restore undoes what a crash left and says so'
expect_crash_crc_unsaid='ACrcLeftUntrueByACrashIsFinishedOrUndone'
mutant_crash_crc_unsaid() {
  replace repair/restore_command.cpp '        info && info->crc && !info->crcTrue && CrcTrueWith(' '        false && info && info->crc && !info->crcTrue && CrcTrueWith('
}

describe_time_not_recorded='the backup is made without the time before the fix (Run::BackUp)'
promise_time_not_recorded='the time before the first fix is in the backup before the video is touched'
expect_time_not_recorded='RepairEachFixture|TheTimeBeforeTheFirstFixOutlivesACrash|KillAtEveryCall'
mutant_time_not_recorded() {
  replace repair/run_command.cpp '    if (keepTime_ && timeRead_) SetTimeBeforeFix(record, savedTime_);
' ''
}

describe_crash_time_left='a fix with nothing to write leaves the time a crash left (RunStart::KeepStanding)'
promise_crash_time_left='after a crash the next fix leaves the time the file had before the first fix'
expect_crash_time_left='TheTimeBeforeTheFirstFixOutlivesACrash|KillAtEveryCall'
mutant_crash_time_left() {
  replace repair/run_start.cpp '    if (!checkOnly_ && report_.output.empty()) {
      if (SetFileLastWriteTime(video_.get(), *recorded, &report_.timeReason)) {' '    if (false) {
      if (SetFileLastWriteTime(video_.get(), *recorded, &report_.timeReason)) {'
}

describe_rewrite_time_from_video='a fix over an existing backup keeps the video'"'"'s time, not the recorded one (Run::BackUp)'
promise_rewrite_time_from_video='after a crashed Restore the next fix leaves the time before the first fix'
expect_rewrite_time_from_video='TheTimeBeforeTheFirstFixOutlivesACrash|KillAtEveryCall'
mutant_rewrite_time_from_video() {
  replace repair/run_command.cpp 'keptTime_ = TimeToLeave(saved, infoPath, savedTime_);' 'keptTime_ = savedTime_;'
}

describe_restore_time_from_video='Restore keeps the video'"'"'s time, not the recorded one (Restore::KeepTime)'
promise_restore_time_from_video='after a crash Restore leaves the time the file had before the first fix'
expect_restore_time_from_video='TheTimeBeforeTheFirstFixOutlivesACrash'
mutant_restore_time_from_video() {
  replace repair/restore_command.cpp 'keptTime_ = timeRead ? TimeToLeave(saved_, infoPath_, savedTime_) : savedTime_;' 'keptTime_ = savedTime_;'
}

describe_hand_time_overridden='the recorded time also replaces one set by hand since the backup (RecordedTimeToKeep)'
promise_hand_time_overridden='a time set by hand after the fix is left as it is'
expect_hand_time_overridden='KeptTime|TheTimeBeforeTheFirstFixOutlivesACrash'
mutant_hand_time_overridden() {
  replace repair/kept_time.cpp '!recorded || !NotOlder(now, backupMade)' '!recorded'
}

describe_time_over_other_bytes='the recorded time is kept over a Duration the backup never held (Run::StandsAsRecorded)'
promise_time_over_other_bytes='a video whose Duration is none its backup knows keeps its own time'
expect_time_over_other_bytes='TheTimeBeforeTheFirstFixOutlivesACrash'
mutant_time_over_other_bytes() {
  replace repair/run_command.cpp '    if (change.kind != ChangeKind::Rewrite || decided_.finishing) return true;' '    return true;'
}

describe_time_tag_unknown='the time field is not among the tags this release reads (KnownRequiredTag)'
promise_time_tag_unknown='a backup holding the time before the fix is read and restored'
expect_time_tag_unknown='KeptTime|RepairEachFixture|RoundTrip'
mutant_time_tag_unknown() {
  replace repair/info_file.cpp 'return tag == kTagTimeBeforeFix || tag == 0x02;' 'return tag == 0x02;'
}

describe_time_failure_unsaid='a file time that could not be set back is not said (Run::SetTimeBack)'
promise_time_failure_unsaid='a file time that could not be read or set back is said'
expect_time_failure_unsaid='ATimeNotReadOrNotSetBackIsSaid'
mutant_time_failure_unsaid() {
  replace repair/run_command.cpp '    report_.timeNotSetBack = !PutTimeBack(' '    (void)!PutTimeBack('
}

describe_backup_before_open='the backup is made before the video is opened for writing (Run::Go)'
promise_backup_before_open='a read-only video: nothing written, no backup left'
expect_backup_before_open='ReadOnlyVideo|Permissions'
mutant_backup_before_open() {
  replace repair/run_command.cpp '    if (auto stop = OpenStillAsMeasured()) return *stop;
    if (auto stop = BackUp()) return *stop;' '    if (auto stop = BackUp()) return *stop;
    if (auto stop = OpenStillAsMeasured()) return *stop;'
}

# Restore --------------------------------------------------------------------------

describe_restore_anywhere='Restore writes without a Duration where the record says (StillStands)'
promise_restore_anywhere='Restore writes only where a Duration of the saved length stands'
expect_restore_anywhere='RestoreWritesOnlyWhereADurationStands'
mutant_restore_anywhere() {
  replace repair/change.cpp '  return now && now->info && now->info->HoldsDurationAt(c.durationPos, c.durationLength);' '  return true;'
}

describe_region_not_compared='Restore of an added Duration does not compare the region (StillStands)'
promise_region_not_compared='an added Duration is taken out only where the region still stands as written'
expect_region_not_compared='RestoreOfAnAddedDurationChecksTheRegion'
mutant_region_not_compared() {
  replace repair/change.cpp '      if ((*region)[i] != c.newBytes[i]) return false;
' ''
}

describe_later_rewrite_refused='Restore refuses an added Duration a later Run rewrote (StillStands)'
promise_later_rewrite_refused='an added Duration rewritten by a later Run is still taken out by Restore'
expect_later_rewrite_refused='AddEachFixture|RestoreAfterASecondFix'
mutant_later_rewrite_refused() {
  replace repair/change.cpp 'if (inside(at, c.durationPos, c.durationLength) || (c.crcPos && inside(at, *c.crcPos, kCrcLength))) continue;' \
    'if (c.crcPos && inside(at, *c.crcPos, kCrcLength)) continue;'
}

# Never while recording, never two at once, nothing left behind --------------------

describe_writer_ignored='a process writing the video is not looked at: a recording is written into (RunStart::WriterAtWork)'
promise_writer_ignored='a recording another process is still writing is never written: Run'
expect_writer_ignored='Recording|BinaryLeavesARecording'
mutant_writer_ignored() {
  replace repair/run_start.cpp '  if (writers.empty()) return std::nullopt;' '  if (true) return std::nullopt;'
}

describe_restore_writer_ignored='Restore writes into a video another process is writing (Restore::OpenAndCheck)'
promise_restore_writer_ignored='a recording another process is still writing is never written: Restore'
expect_restore_writer_ignored='Recording'
mutant_restore_writer_ignored() {
  replace repair/restore_command.cpp 'OtherWritersOf(ui_, video_.get(), report_.writersUnknown); !writers.empty()' \
    'OtherWritersOf(ui_, video_.get(), report_.writersUnknown); false'
}

describe_check_verdict_unsaid='a check of a file being recorded ends with the Run'"'"'s message, not its verdict (RunStart::WriterAtWork)'
promise_check_verdict_unsaid='a check of a recording says "他のプロセスが書き込み中です"'
expect_check_verdict_unsaid='Recording|BinaryLeavesARecording|OutcomeTable'
mutant_check_verdict_unsaid() {
  replace repair/run_start.cpp 'checkOnly_ ? text::kWriterAtWorkCheck : nullptr' 'nullptr'
}

describe_readers_counted='a process that only reads the video is named as a writer (ProcessHolds)'
promise_readers_counted='a process that only reads the video does not stop a command'
expect_readers_counted='OtherWriters'
mutant_readers_counted() {
  replace fileio/other_writers.cpp 'if (mode == O_WRONLY || mode == O_RDWR) return Holds::Writing;' 'if (mode >= 0) return Holds::Writing;'
}

describe_remote_taken_for_certain='a network or FUSE file system passes for one /proc sees whole (FindOtherWriters)'
promise_remote_taken_for_certain='on a network or FUSE file system the search is said to be uncertain'
expect_remote_taken_for_certain='OtherWriters'
mutant_remote_taken_for_certain() {
  replace fileio/other_writers.cpp 'result.remoteFileSystem = IsRemoteFileSystem(result.fileSystemType);' 'result.remoteFileSystem = false;'
}

describe_identity_unchecked='the video'"'"'s identity is read again but not compared: a changed video passes for the same (StillTheSame)'
promise_identity_unchecked='a file that grew or whose time moved since the measurement began is not written'
expect_identity_unchecked='ChangedDuringRun|AFileChangedDuringTheMeasurement|Recording'
mutant_identity_unchecked() {
  replace repair/command_support.cpp '  switch (CompareIdentity(before, now)) {' '  switch (IdentityChange::None) {'
}

describe_no_lock='a command goes on while another holds the video (Perform)'
promise_no_lock='two commands on one video: the second waits, then says busy, writing nothing'
expect_no_lock='TwoCommands|BinaryLeavesARecordingAndAHeldVideo'
mutant_no_lock() {
  replace repair/command_support.h 'case LockOutcome::Busy:
        stop = {Outcome::Busy};' 'case LockOutcome::Busy:
        stop = command.Go();'
}

describe_stale_not_swept='a run leaves stale temporaries of its own behind (Run::BackUp)'
promise_stale_not_swept='stale temporaries of our own are removed by a later run'
expect_stale_not_swept='BinaryFixRemovesItsOwnStaleTemporaries|Commands|Leftovers'
mutant_stale_not_swept() {
  replace repair/run_command.cpp '    RemoveOwnLeftovers();
' ''
}

describe_sweep_takes_links='the sweep removes a link that has our name (RemoveStaleTemporaries)'
promise_sweep_takes_links='the sweep removes only regular files'
expect_sweep_takes_links='Temporaries'
mutant_sweep_takes_links() {
  replace fileio/temporaries.cpp '!S_ISREG(st.st_mode) || ' ''
}

describe_sweep_takes_others='the sweep removes another user'"'"'s file that has our name (RemoveStaleTemporaries)'
promise_sweep_takes_others='the sweep removes only files of this user'
expect_sweep_takes_others='Temporaries'
mutant_sweep_takes_others() {
  replace fileio/temporaries.cpp 'st.st_uid != me || ' ''
}

describe_sweep_takes_young='the sweep removes a temporary of ours that a command may still be using (RemoveStaleTemporaries)'
promise_sweep_takes_young='the sweep removes only temporaries older than any command takes'
expect_sweep_takes_young='Temporaries'
mutant_sweep_takes_young() {
  replace fileio/temporaries.cpp ' || now - changed <= age.count()) continue;' ') continue;'
}

# The window and its settings --------------------------------------------------------

describe_labels_not_cleared='an earlier file'"'"'s times stay on show while a run measures (RunFromWindow)'
promise_labels_not_cleared='the window: a run first clears the labels and the gauge'
expect_labels_not_cleared='FullAccountOfOneRun|Commands|app_form'
mutant_labels_not_cleared() {
  replace app/window_commands.cpp '    ui.ShowLastTime("");
    ui.ShowPlayTime("");
' ''
}

describe_click_during_run='a click while a command runs starts another (TForm1::RunGuarded)'
promise_click_during_run='the window: a click during a command starts nothing'
expect_click_during_run='app_form'
mutant_click_during_run() {
  replace app/Unit1.cpp '  // the run state holds one command'"'"'s data, so it must not start another.
  if (inCommand_) return;
' ''
}

describe_close_ignored='the window does not tell the command it was closed: the run goes on to write (TForm1::CloseRequested)'
promise_close_ignored='the window: closed before the write, nothing is written'
expect_close_ignored='app_form'
mutant_close_ignored() {
  replace app/Unit1.cpp 'bool TForm1::CloseRequested() { return closeRequested_ || stopRequested_; }' \
    'bool TForm1::CloseRequested() { return stopRequested_; }'
}

describe_reason_unsaid='a failure'"'"'s reason is not given its second line (ShowMessages)'
promise_reason_unsaid='the window: a failure says why'
expect_reason_unsaid='app_form|NamesAndOpenFailures|Commands'
mutant_reason_unsaid() {
  replace app/window_commands.cpp 'ui.ShowEndMessage(messages.back(), report.reason, notes, file);' \
    'ui.ShowEndMessage(messages.back(), "", notes, file);'
}

describe_keep_time_unticked='keep-time starts unticked on a first start (TForm1)'
promise_keep_time_unticked='settings: keep-time is ticked on a first start'
expect_keep_time_unticked='app_settings|app_form'
mutant_keep_time_unticked() {
  replace app/Unit1.cpp 'tr("ファイルの更新日時を保持する"), true);' 'tr("ファイルの更新日時を保持する"), false);'
}

describe_log_untranslated='the log pane shows the core'"'"'s lines as they come (TForm1::AppendLog)'
promise_log_untranslated='the window: English outside Japanese locales, log lines included'
expect_log_untranslated='app_language'
mutant_log_untranslated() {
  replace app/Unit1.cpp 'Memo1->appendPlainText(LogLineText(text));' 'Memo1->appendPlainText(QString::fromStdString(text));'
}

describe_c_locale_japanese='a locale that names neither language gets Japanese (LanguageOfLocale)'
promise_c_locale_japanese='the window: English for every locale that is not Japanese, C included'
expect_c_locale_japanese='app_language|app_start'
mutant_c_locale_japanese() {
  replace app/Translations.cpp '  return WindowLanguage::English;
}

WindowLanguage ChooseWindowLanguage' '  return WindowLanguage::Japanese;
}

WindowLanguage ChooseWindowLanguage'
}

describe_saved_language_ignored='the settings file'"'"'s Language key is not read (ChooseWindowLanguage)'
promise_saved_language_ignored='the window: --lang and the settings file choose its language'
expect_saved_language_ignored='app_start|app_settings'
mutant_saved_language_ignored() {
  replace app/Translations.cpp '|| ParseWindowLanguage(saved, language)' ''
}

describe_log_value_separator='a log line'"'"'s words and values are joined by a space, whatever stood between (LogLineText)'
promise_log_value_separator='the window: in Japanese, every designed text and log line byte for byte'
expect_log_value_separator='app_translation|app_form'
mutant_log_value_separator() {
  replace app/WindowTexts.cpp 'return out + QString::fromUtf8(separator.data(), static_cast<qsizetype>(separator.size())) + value;' 'return out + QLatin1Char('"'"' '"'"') + value;'
}

describe_settings_beside_unwritable='settings go beside an executable whose folder this user cannot write (IniPathFor)'
promise_settings_beside_unwritable='settings: kept where this user can write them'
expect_settings_beside_unwritable='app_settings'
mutant_settings_beside_unwritable() {
  replace app/Unit1.cpp ' && !InstalledCopy(exePath) && FileWritable(beside)) return beside;' ' && !InstalledCopy(exePath)) return beside;'
}

describe_settings_short_write='the settings are written through a buffer, where a write that stops part-way at commit passes for whole (TIniFile::WriteString)'
promise_settings_short_write='settings: a failed write leaves the old file whole'
expect_settings_short_write='app_settings'
mutant_settings_short_write() {
  replace app/IniFile.cpp 'file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)' 'file.open(QIODevice::WriteOnly)'
}

describe_settings_unreadable_overwritten='a settings file that could not be read is written anew (TIniFile::WriteString)'
promise_settings_unreadable_overwritten='settings: a file that cannot be read is never overwritten'
expect_settings_unreadable_overwritten='app_settings'
mutant_settings_unreadable_overwritten() {
  replace app/IniFile.cpp '  } else if (errno != ENOENT) {' '  } else if (false) {'
}

describe_settings_comments_dropped='lines the settings file does not know are dropped when it is rewritten (TIniFile::WriteString)'
promise_settings_comments_dropped='settings: lines added by hand survive'
expect_settings_comments_dropped='app_settings'
mutant_settings_comments_dropped() {
  replace app/IniFile.cpp '  for (const auto& line : lines) out += line.text + line.eol;' \
    '  for (const auto& line : lines)
    if (line.text.empty() || line.text[0] != '"';'"') out += line.text + line.eol;'
}

describe_settings_root_owned='root started with a user'"'"'s HOME writes the settings there as root (SaveSettings)'
promise_settings_root_owned='settings: a root launch with a user'"'"'s HOME leaves nothing of root'"'"'s in that home'
expect_settings_root_owned='app_settings'
mutant_settings_root_owned() {
  replace app/Unit1.cpp 'const WritingAs as(ForeignOwnerOf(path));' 'const WritingAs as(std::nullopt);'
}

describe_settings_failure_unexplained='a settings file that cannot be written is reported without the system'"'"'s reason (ShowSettingsFailure)'
promise_settings_failure_unexplained='settings: a failed write says why, in the window'"'"'s language, naming the file'
expect_settings_failure_unexplained='app_settings'
mutant_settings_failure_unexplained() {
  replace app/Unit1.cpp '  if (!reason.isEmpty()) text += QLatin1Char('"'"'\n'"'"') + reason;
  Reported' '  Reported'
}

describe_dialog_state_root_owned='the file dialogs'"'"' state is written as root into a user'"'"'s HOME (Chosen)'
promise_dialog_state_root_owned='a root launch with a user'"'"'s HOME leaves no file of the toolkit'"'"'s there either'
expect_dialog_state_root_owned='app_settings'
mutant_dialog_state_root_owned() {
  replace app/Unit1.cpp 'const WritingAs as(ForeignOwnerOf(TForm1::ConfigFolder()));' 'const WritingAs as(std::nullopt);'
}

describe_refusal_as_failure='a refusal (busy, recording, no room) gets the error icon (BoxIcon)'
promise_refusal_as_failure='the window: failures the error icon, refusals the warning icon, results the information icon'
expect_refusal_as_failure='app_form'
mutant_refusal_as_failure() {
  replace app/WindowTexts.cpp 'if (OneOf(text, kRefusals)) return QMessageBox::Warning;' 'if (OneOf(text, kRefusals)) return QMessageBox::Critical;'
}

describe_box_file_unnamed='a box does not name the file it is about (ShowBox)'
promise_box_file_unnamed='the window: each box names the file'
expect_box_file_unnamed='app_form|app_settings'
mutant_box_file_unnamed() {
  replace app/Unit1.cpp '  if (!file.isEmpty()) {
    box.setInformativeText(file);' '  if (false) {
    box.setInformativeText(file);'
}

describe_added_says_rewritten='an added Duration ends with the rewrite'"'"'s words (outcome table)'
promise_added_says_rewritten='an added Duration says so in words of its own'
expect_added_says_rewritten='app_form|AddEachFixture|CliFiles'
mutant_added_says_rewritten() {
  replace repair/outcomes.cpp '{"added", "Duration added", true, text::kAdded}' '{"added", "Duration added", true, text::kRewritten}'
}

describe_busy_wait_unseen='the wait for another run shows nothing (LockForCommand)'
promise_busy_wait_unseen='the window: the wait for another run shows in the gauge'
expect_busy_wait_unseen='app_form'
mutant_busy_wait_unseen() {
  replace repair/command_support.cpp '    if (!waited) ui.ShowWaiting(true);
' ''
}

describe_second_file_unsaid='of the files named at start only the first is kept, so none is listed (ParseStartArguments)'
promise_second_file_unsaid='the window: several files named at start are listed, and each is worked on'
expect_second_file_unsaid='app_form'
mutant_second_file_unsaid() {
  replace app/StartArguments.cpp '    out.files << FullPath(' '    if (out.files.isEmpty()) out.files << FullPath('
}

describe_dialog_columns_cut='the file dialog keeps its own column widths (ShowColumnsWhole)'
promise_dialog_columns_cut='the file dialog shows the size, type and date whole'
expect_dialog_columns_cut='app_form'
mutant_dialog_columns_cut() {
  replace app/Unit1.cpp 'header->setSectionResizeMode(column, QHeaderView::ResizeToContents);' 'header->setSectionResizeMode(column, QHeaderView::Interactive);'
}

# The command line ---------------------------------------------------------------------

describe_check_exit_zero='a check that found a Duration to fix exits 0 (cli main)'
promise_check_exit_zero='the CLI: exit 3 when a check found files to repair'
expect_check_exit_zero='CliFiles|CliUsage'
mutant_check_exit_zero() {
  replace cli/cli.cpp '  return needsRepair ? 3 : 0;' '  return 0;'
}

describe_later_exit_one='a recording or a busy file alone exits 1 (cli main)'
promise_later_exit_one='the CLI: exit 4 when the only failures are to be tried again later'
expect_later_exit_one='BinaryLeavesARecordingAndAHeldVideo|CliFiles'
mutant_later_exit_one() {
  replace cli/cli.cpp '  if (!allWell) return onlyLater ? 4 : 1;' '  if (!allWell) return 1;'
}
describe_cli_wait_unsaid='the command line says nothing while it waits for another run (TerminalSurface::ShowWaiting)'
promise_cli_wait_unsaid='the CLI: the wait for another run is noted on standard error'
expect_cli_wait_unsaid='Surface|BinaryLeavesARecordingAndAHeldVideo'
mutant_cli_wait_unsaid() {
  replace cli/terminal_surface.cpp '  if (!waiting) return;' '  return;'
}

# Room anywhere, a damaged header stepped over, the repaired copy --------------

describe_deep_room_missed='no room is looked for past the four kinds before the first Cluster (FindRoom)'
promise_deep_room_missed='a Void at any depth of the head, or over-wide size fields together, take a missing Duration'
expect_deep_room_missed='JsMuxers|HeadVoidInside|SizeFieldsGathered|RoomsTriedInOrder'
mutant_deep_room_missed() {
  replace repair/rooms.cpp '      !TryGathered(head, strict, ticks, cues, c)) {' '      true) {'
}
describe_moved_sizes_kept='a master whose content shrank or grew keeps its old size (HeadTree Writer::Put)'
promise_moved_sizes_kept='every size the elements between Info and the room touch is rewritten'
expect_moved_sizes_kept='HeadVoidInside|SizeFieldsGathered|JsMuxers'
mutant_moved_sizes_kept() {
  replace repair/head_tree.cpp '    StoreSizeField(out_.data() + out_.size() - width, *data, width);' \
    '    StoreSizeField(out_.data() + out_.size() - width, n.e.size, width);'
}
describe_damage_stops_walk='a damaged header among the Segment'"'"'s children ends the measurement there (WalkSegment)'
promise_damage_stops_walk='a damaged element in the head is stepped over to the next top-level ID, and logged'
expect_damage_stops_walk='CopyOfARecording|JsMuxers|HostileHeaders|ModelOnFixture'
mutant_damage_stops_walk() {
  replace matroska/head.cpp '    const std::optional<uint64_t> next = Resync(source, size, at);' \
    '    const std::optional<uint64_t> next = std::nullopt;'
}
describe_damage_forgiven_for_writes='the strict parse for a write steps over damaged bytes too (WalkSegment)'
promise_damage_forgiven_for_writes='nothing is written in place past damaged bytes'
expect_damage_forgiven_for_writes='HostileHeaders|JsFixtures|CopyOfARecording'
mutant_damage_forgiven_for_writes() {
  replace matroska/head.cpp '    if (mode != ParseMode::Measure || h.firstCluster || !damaged || h.resyncs.size() == kMaxResyncs) return;' \
    '    if (h.firstCluster || !damaged || h.resyncs.size() == kMaxResyncs) return;'
}
describe_finished_unmeasured_fine='a finished file that could not be measured is called fine (LeaveFinished)'
promise_finished_unmeasured_fine='nothing measured is never "no repair needed"'
expect_finished_unmeasured_fine='AFinishedFileThatCannotBeMeasuredIsNotFine|CliFiles'
mutant_finished_unmeasured_fine() {
  replace repair/assess.cpp '|| m_.status != MeasureStatus::Measured ||' '|| m_.status == MeasureStatus::Cancelled ||'
}
describe_copy_unaligned='a copy whose head grows moves the Clusters by just the bytes it needs (NewHead)'
promise_copy_unaligned='a copy'"'"'s Clusters move by whole blocks, so the original'"'"'s blocks can be shared'
expect_copy_unaligned='CopyOfARecording'
mutant_copy_unaligned() {
  replace repair/repaired_copy.cpp '    edit.tailShift = (need - old + kCopyGrowth - 1) / kCopyGrowth * kCopyGrowth;' \
    '    edit.tailShift = need - old;'
}
describe_cues_left_behind='Cues after Clusters that a copy moved keep their old Cluster positions (MoveCuePositions)'
promise_cues_left_behind='in a copy, Cues follow the Clusters they point at'
expect_cues_left_behind='CopyOfARecording'
mutant_cues_left_behind() {
  replace repair/repaired_copy.cpp '    if (e.id == mkv_id::kCueClusterPosition || value != 0) value += shift;' '    (void)shift;'
}
describe_copy_replaces='the copy is renamed over a file of its name (WriteCopy)'
promise_copy_replaces='a copy is never made over an existing file, the video least of all'
expect_copy_replaces='CopyOfARecording|CliOutput'
mutant_copy_replaces() {
  replace repair/repaired_copy.cpp '  if (!RenameNoReplace(temp, output)) {' '  if (std::rename(temp.c_str(), output.c_str()) != 0) {'
}

# The third day ------------------------------------------------------------

describe_watch_recent_ignored='a modification time of the last seconds is not taken for a recording at work (WatchForWriter)'
promise_watch_recent_ignored='a recording at work whose writer cannot be seen (FUSE, another user) is never written'
expect_watch_recent_ignored='AtWorkBehindAFuseMount|AnotherUsersRecording|TheWatchTells'
mutant_watch_recent_ignored() {
  replace fileio/other_writers.cpp '  if (age > -window && age < window) {' '  if (false) {'
}

describe_time_not_read_back='the time set back is not read back (SetFileLastWriteTime)'
promise_time_not_read_back='a time the file system takes and does not keep is said, with the time it kept'
expect_time_not_read_back='ATimeNotReadOrNotSetBackIsSaid'
mutant_time_not_read_back() {
  replace fileio/filetime.cpp '  if (KeptAsAsked(time, st.st_mtim)) return true;' '  return true;'
}

describe_exfat_time_alone='a time the file system ignored is not set again with the access time (SetFileLastWriteTime)'
promise_exfat_time_alone='the modification time is kept on exFAT through exfat-fuse too'
expect_exfat_time_alone='ExfatKeepsTheTimeToItsGrain'
mutant_exfat_time_alone() {
  replace fileio/filetime.cpp '  if (fault == FaultAction::None && ::futimens(rec->handle, both) == 0' '  if (false && ::futimens(rec->handle, both) == 0'
}

describe_readonly_folder_beside='a folder that takes no new file is not seen, so the backup is tried beside the video (PlacesOf)'
promise_readonly_folder_beside='a writable video in a read-only folder keeps its backup in the state folder'
expect_readonly_folder_beside='AReadOnlyFolderKeepsTheBackupInTheStateFolder'
mutant_readonly_folder_beside() {
  replace repair/backup_place.cpp '  places.folderReadOnly = !longName && FolderReadOnly(' '  places.folderReadOnly = false && FolderReadOnly('
}

describe_moved_backup_lost='Restore looks only at the places of the name given, not at the state folder by binding (FindOwnBackup)'
promise_moved_backup_lost='a video moved since its backup went to the state folder still restores'
expect_moved_backup_lost='AReadOnlyFolderKeepsTheBackupInTheStateFolder'
mutant_moved_backup_lost() {
  replace repair/backup_place.cpp '  if (video != nullptr) {
    if (std::optional<FoundBackup> moved' '  if (false) {
    if (std::optional<FoundBackup> moved'
}

describe_list_stops_at_failure='the list is worked through only up to the first file that does not end well (RunListed)'
promise_list_stops_at_failure='the window: of several files, a failure does not stop the others'
expect_list_stops_at_failure='app_form'
mutant_list_stops_at_failure() {
  replace app/Unit1.cpp '      listFailed_ = listFailed_ || !well;' '      listFailed_ = listFailed_ || !well;
      if (!well) break;'
}

describe_drop_takes_first='a drop of several files names only the first (OnDropFiles)'
promise_drop_takes_first='the window: several files dropped at once are listed'
expect_drop_takes_first='app_form'
mutant_drop_takes_first() {
  replace app/Unit1.cpp '    if (url.isLocalFile()) files << url.toLocalFile();' '    if (url.isLocalFile() && files.isEmpty()) files << url.toLocalFile();'
}

describe_esc_ignored='Esc during a command does nothing (StopCommand)'
promise_esc_ignored='the window: Esc stops a long scan before anything is written'
expect_esc_ignored='app_form'
mutant_esc_ignored() {
  replace app/Unit1.cpp '  if (inCommand_) stopRequested_ = true;' '  (void)inCommand_;'
}

describe_shell_escape_ignored='a backslash in a pasted path is taken as it stands (ShellWord)'
promise_shell_escape_ignored='the window: a pasted path escaped as a shell takes it is the path it names'
expect_shell_escape_ignored='app_start|app_form'
mutant_shell_escape_ignored() {
  replace app/PathText.cpp "    } else if (c == u'\\\\' && i + 1 < text.size() &&" "    } else if (false && i + 1 < text.size() &&"
}

describe_time_no_carry='a fraction that rounds to a whole second does not carry into the seconds (timeformat)'
promise_time_no_carry='a stored 9.999999999 s shows as 0:00:10.000'
expect_time_no_carry='TimeFormat'
mutant_time_no_carry() {
  replace port/makeformat.cpp '  if (ms == 1000) {' '  if (false) {'
}

describe_stage_clickable='a click on a stage item selects it (TStageItem)'
promise_stage_clickable='the window: the stage indicator shows how far a run came, not for the user to set'
expect_stage_clickable='app_form'
mutant_stage_clickable() {
  replace app/FormWidgets.h '  bool hitButton(const QPoint& /*pos*/) const override { return false; }' \
    '  bool hitButton(const QPoint& /*pos*/) const override { return true; }'
}

describe_readback_reasonless='a read-back of the backup that finds other bytes gives no reason (MakeInfoFile)'
promise_readback_reasonless='a backup that does not read back as written is said with its reason'
expect_readback_reasonless='FaultInjection'
mutant_readback_reasonless() {
  replace repair/info_file.cpp '    if (!ok) why = rec->error != 0 ? rec->error : EIO;' '    if (!ok) why = rec->error;'
}

all=(latest_not_latest block_bound_gone block_bound_off limit_read_past timecode_unsigned codec_delay_kept padding_ignored
     pause_as_interval coarse_run_ignored coarse_run_gap_ignored coarse_run_unnarrowed coarse_duration_rounded
     coarse_duration_video cue_reach_by_claim short_read_is_end
     alac_size_ignored vorbis_start_counted tta_count_ignored tta_grid_ignored tta_end_passed tta_default_wins lacking_track_not_sought
     audio_defaults_ignored end_rounded rewrite_value_off seekhead_not_updated write_appends old_bytes_not_saved keep_time_lost restore_time_lost
     info_flush folder_flush backup_after_video backup_not_read_back readback_gone existing_backup_trusted older_record_always_own
     foreign_backup_restored fix_bytes_bound foreign_backup_kept_as_own older_backup_refused long_name_beside
     link_backup_at_link link_older_place_forgotten state_in_other_home
     rewrite_after_add_refused name_length_unchecked temp_no_retry temp_not_exclusive fat_name_replaced
     temp_left_on_failure
     check_writes already_correct_written no_room_unsaid no_duration_label other_info_written
     region_not_rechecked crc_not_updated crc_wrong_span crc_made_true crc_not_rolled_back rollback_once
     two_writes crash_crc_left crash_crc_unsaid crc_before_forgotten empty_said_not_matroska time_not_recorded crash_time_left rewrite_time_from_video
     restore_time_from_video hand_time_overridden time_over_other_bytes time_tag_unknown
     time_failure_unsaid backup_before_open
     restore_anywhere region_not_compared later_rewrite_refused
     writer_ignored restore_writer_ignored check_verdict_unsaid readers_counted remote_taken_for_certain
     identity_unchecked no_lock stale_not_swept sweep_takes_links sweep_takes_others sweep_takes_young
     labels_not_cleared click_during_run close_ignored reason_unsaid keep_time_unticked
     log_untranslated c_locale_japanese saved_language_ignored log_value_separator
     settings_beside_unwritable settings_short_write settings_unreadable_overwritten settings_comments_dropped
     check_exit_zero later_exit_one
     settings_root_owned settings_failure_unexplained dialog_state_root_owned refusal_as_failure box_file_unnamed
     added_says_rewritten busy_wait_unseen second_file_unsaid dialog_columns_cut cli_wait_unsaid
     first_clusters_kept unknown_segment_bounded finished_not_measured finished_wrong_kept finished_length_forgotten
     deep_room_missed moved_sizes_kept damage_stops_walk damage_forgiven_for_writes finished_unmeasured_fine
     copy_unaligned cues_left_behind copy_replaces

     watch_recent_ignored time_not_read_back exfat_time_alone readonly_folder_beside moved_backup_lost list_stops_at_failure
     drop_takes_first esc_ignored shell_escape_ignored time_no_carry stage_clickable readback_reasonless
     tail_fakes_covered tail_inside_element tail_seekhead_named tail_walks_to_end tail_timecode_first
     tail_tracks_known tail_prevsize_checked tail_second_segment tail_look_back damage_stepped_over
     open_damage_stepped_over held_bytes_right head_grows_right head_read_as_needed first_window_sized log_says_the_way
     blocks_read_ahead walk_held cues_read_kept cues_watched)

# ---- machinery -------------------------------------------------------------

if [[ ${1:-} == --list ]]; then
  for m in "${all[@]}"; do
    p=promise_$m d=describe_$m
    printf '%s\n  promise: %s\n  fault:   %s\n' "$m" "${!p}" "${!d}"
  done
  exit 0
fi
applyOnly=0
if [[ ${1:-} == --apply ]]; then applyOnly=1; shift; fi
selected=("$@")
[[ ${#selected[@]} -gt 0 ]] || selected=("${all[@]}")
for m in "${selected[@]}"; do
  declare -F "mutant_$m" >/dev/null || { echo "mutants: no mutant named $m (see --list)" >&2; exit 2; }
done

if [[ -n ${MUTANTS_DIR:-} ]]; then
  work=$MUTANTS_DIR
  mkdir -p "$work"
else
  work=$(mktemp -d /tmp/vantrolisca-mutants-XXXXXX)
  trap 'rm -rf "$work"' EXIT
fi
src=$work/src
pristine=$work/pristine
build=$work/build
logs=$work/logs
rm -rf "$logs"
mkdir -p "$logs"

# The working tree's files as they are now, twice: one copy to mutate, one to
# put each mutated file back from.
copy_tree() {  # destination
  rm -rf "$1"
  mkdir -p "$1"
  git -C "$root" ls-files -co --exclude-standard -z |
    while IFS= read -r -d '' f; do
      [[ -e $root/$f ]] && printf '%s\0' "$f"
    done | (cd "$root" && xargs -0 cp --parents -t "$1")
}
copy_tree "$src"
copy_tree "$pristine"

touched=()
applyFailed=0
# replace FILE OLD NEW: OLD must occur exactly once in the copy's FILE;
# otherwise says so and marks the mutant as not applied.
replace() {
  local file=$1
  touched+=("$file")
  perl -e '
    my ($path, $old, $new) = @ARGV;
    open(my $in, "<", $path) or die "cannot read $path\n";
    local $/;
    my $text = <$in>;
    close $in;
    my ($count, $at) = (0, -1);
    for (my $i = index($text, $old); $i >= 0; $i = index($text, $old, $i + 1)) { $count++; $at = $i; }
    die "$path: the text to change is there $count times, not once:\n$old\n" if $count != 1;
    substr($text, $at, length $old) = $new;
    open(my $out, ">", $path) or die "cannot write $path\n";
    print $out $text;
    close $out;' "$src/$file" "$2" "$3" || applyFailed=1
}
restore_touched() {
  local f
  # A plain copy gives the file a new time, so make builds it again.
  for f in "${touched[@]}"; do cp "$pristine/$f" "$src/$f"; done
  touched=()
}

build_tests() {  # log file
  cmake -S "$src" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVANTROLISCA_APP=ON \
    -DVANTROLISCA_WERROR=OFF >"$1" 2>&1 &&
    cmake --build "$build" -j "$jobs" >>"$1" 2>&1
}

# Runs the suite, or only the tests matching a pattern; prints the names of the
# tests that failed, one a line (a window test with its failed functions).
run_tests() {  # log file [pattern]
  local only=()
  [[ -n ${2:-} ]] && only=(-R "$2")
  (cd "$build" && QT_QPA_PLATFORM=offscreen ctest -L "$labels" "${only[@]}" -j "$jobs" --timeout 1200 \
    --output-on-failure >"$1" 2>&1) && return 0
  local name
  sed -n '/The following tests FAILED:/,$p' "$1" | sed -n 's/^[[:space:]]*[0-9]* - \(.*\) (\(.*\))$/\1/p' |
    while IFS= read -r name; do
      if [[ $name == app_* ]]; then
        grep -o 'FAIL!  : [A-Za-z]*::[A-Za-z_]*' "$1" | sed 's/FAIL!  : //' | sort -u | sed "s/^/$name:/" | grep . ||
          echo "$name"
      else
        echo "$name"
      fi
    done
  return 1
}

# A short libFuzzer replay of the fixtures (and a few mutations of them).
run_fuzz() {  # log file
  command -v clang++ >/dev/null || { echo "no clang++" >"$1"; return 2; }
  VANTROLISCA_FUZZ_BUILD=$work/build-fuzz FUZZ_RUNS=${FUZZ_RUNS:-2000} FUZZ_MAX_TIME=60 \
    "$src/scripts/fuzz.sh" short >"$1" 2>&1
}

# Names the tests that killed a mutant, a parameterised test once with the
# number of its instances that failed: the first three, and how many in all.
killers() {
  sed 's/  *# GetParam.*//' | awk -F/ '
    { name = $0
      for (i = 1; i <= NF; i++) if (index($i, ".") || index($i, "::")) { name = $i; break }
      if (!(name in count)) order[n++] = name
      count[name]++; total++ }
    END {
      for (i = 0; i < n && i < 3; i++)
        printf "%s%s%s", (i ? "; " : ""), order[i], (count[order[i]] > 1 ? " x" count[order[i]] : "")
      if (n > 3) printf "; +%d more", n - 3
      printf " (%d failed)\n", total }'
}

start=$(date +%s)
echo "mutants: scratch copy in $work"

if [[ $applyOnly == 1 ]]; then
  status=0
  for m in "${selected[@]}"; do
    applyFailed=0
    mutant_"$m" 2>"$logs/$m-apply.log"
    if [[ $applyFailed != 0 ]]; then
      sed "s/^/mutants: $m: /" "$logs/$m-apply.log" >&2
      status=1
    else
      echo "mutants: $m applies"
    fi
    restore_touched
  done
  exit $status
fi

echo "mutants: building and running the unchanged suite first"
if ! build_tests "$logs/baseline-build.log"; then
  echo "mutants: the unchanged copy does not build (see $logs/baseline-build.log)" >&2
  exit 1
fi
if ! run_tests "$logs/baseline-tests.log" >/dev/null; then
  echo "mutants: the unchanged suite fails (see $logs/baseline-tests.log); nothing to compare with" >&2
  exit 1
fi
now=$(date +%s)
echo "mutants: unchanged suite passes ($((now - start)) s)"

declare -A result killedBy fuzzed seconds
status=0
for m in "${selected[@]}"; do
  t0=$(date +%s)
  echo "mutants: $m"
  applyFailed=0
  fuzzed[$m]=-
  mutant_"$m" 2>"$logs/$m-apply.log"
  if [[ $applyFailed != 0 ]]; then
    sed "s/^/mutants: $m: /" "$logs/$m-apply.log" >&2
    result[$m]="NOT APPLIED"
    killedBy[$m]="its text is not in the code any more: update the mutant"
    status=1
    restore_touched
    seconds[$m]=$(($(date +%s) - t0))
    continue
  fi
  if ! build_tests "$logs/$m-build.log"; then
    result[$m]="NOT BUILT"
    killedBy[$m]="see $logs/$m-build.log"
    status=1
    restore_touched
    seconds[$m]=$(($(date +%s) - t0))
    continue
  fi
  expect=expect_$m
  failed=
  testsKilled=0
  if [[ ${MUTANTS_WHOLE:-0} != 1 && -n ${!expect:-} ]] && ! failed=$(run_tests "$logs/$m-expected.log" "${!expect}"); then
    testsKilled=1
  elif ! failed=$(run_tests "$logs/$m-tests.log"); then
    testsKilled=1
  fi
  killedBy[$m]=-
  [[ $testsKilled == 1 ]] && killedBy[$m]=$(killers <<<"$failed")
  # The fuzz replay is the second line: for what the tests left alive.
  if [[ $testsKilled == 0 && ${MUTANTS_FUZZ:-1} != 0 ]]; then
    if run_fuzz "$logs/$m-fuzz.log"; then
      fuzzed[$m]=passed
    elif grep -q '^fuzz: FAILED' "$logs/$m-fuzz.log"; then
      fuzzed[$m]=killed
      killedBy[$m]="the fuzz replay"
      testsKilled=1
    else
      fuzzed[$m]="did not run (see $logs/$m-fuzz.log)"
    fi
  fi
  if [[ $testsKilled == 1 ]]; then
    result[$m]=killed
  else
    result[$m]=survived
    status=1
  fi
  restore_touched
  seconds[$m]=$(($(date +%s) - t0))
  echo "mutants: $m: ${result[$m]} (${seconds[$m]} s): ${killedBy[$m]}"
done

# Put the copy back as it was, so a kept MUTANTS_DIR builds clean next time.
restore_touched

echo
echo '| promise | mutant | result | killed by (tests that failed) |'
echo '|---|---|---|---|'
for m in "${selected[@]}"; do
  p=promise_$m
  printf '| %s | `%s` | %s | %s |\n' "${!p}" "$m" "${result[$m]}" "${killedBy[$m]}"
done
echo
echo "mutants: ${#selected[@]} mutants in $(($(date +%s) - start)) s"
exit $status
