#!/usr/bin/env python3
"""The recording matrix's cuts, its independent reference, and the comparison
with vantrolisca-cli.  Standard library only; the structure walk is
inspect_mkv.py's, the times are ffprobe's and the remuxers'.

Usage:
  matrix.py cuts SRC_DIR CASES_DIR   every recording of SRC_DIR whole, and cut
                                     at several points found by walking it
  matrix.py reference CASES_DIR [CASE...]
                                     the reference TSV on standard output (of
                                     the named cases only, if any are named)
  matrix.py compare REFERENCE.TSV [CLI]
                                     runs `CLI check --json` on every case
                                     (default build/cli/vantrolisca-cli) and
                                     prints the difference to the reference

The reference end of a case is the latest end (pts + duration, in ms) of a
packet ffprobe reads from it, over whole packets only (a packet whose block
runs past the end of the file does not count), with two corrections, each
said in the notes:
- a video packet ffprobe gives no duration or its 1 ms placeholder lasts the
  stream's frame interval (the median step between its latest presentation
  times);
- a packet whose presentation comes after a frame that the cut removed
  still counts: a P-frame whose B-frames were cut away decodes and is shown
  (ffmpeg -f framemd5, mpv).
The remux columns are the Duration that `ffmpeg -c copy` and `mkvmerge`
write for the same case.
"""
import json
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "fixtures"))
import inspect_mkv as im  # noqa: E402

COLUMNS = ["case", "file", "reference_ms", "ffprobe_end_ms", "remux_ffmpeg_ms",
           "remux_mkvmerge_ms", "notes"]


# --- cuts --------------------------------------------------------------------------

def cut_points(r):
    """(label, offset) pairs inside the file, from its Clusters and blocks."""
    size = r.file_size
    cl = [c for c in r.clusters if c.pos < size]
    points = []
    if not cl:
        return points
    last = cl[-1]
    end = min(last.end or size, size)
    points.append(("last_cluster_mid", (last.pos + end) // 2))
    points.append(("last_cluster_header", last.pos + 2))
    if last.blocks:
        b0 = last.blocks[0]
        points.append(("last_cluster_first_block_cut", b0["data_pos"] + b0["size"] // 2))
        # one whole block, then 2 bytes of the next element
        points.append(("last_cluster_one_block", b0["data_pos"] + b0["size"] + 2))
    if len(cl) >= 2:
        prev = cl[-2]
        points.append(("previous_cluster_mid", (prev.pos + min(prev.end, size)) // 2))
    first = cl[0]
    if first.blocks:
        b0 = first.blocks[0]
        points.append(("first_block_cut", b0["data_pos"] + b0["size"] // 2))
    return [(label, off) for label, off in points if 0 < off < size]


def cmd_cuts(src, cases):
    os.makedirs(cases, exist_ok=True)
    index = {}
    for name in sorted(os.listdir(src)):
        path = os.path.join(src, name)
        stem, ext = os.path.splitext(name)
        try:
            r = im.inspect(path)
        except SystemExit as e:
            print("skipped %s: %s" % (name, e), file=sys.stderr)
            continue
        buf = r.buf
        whole = "%s__whole%s" % (stem, ext)
        shutil.copyfile(path, os.path.join(cases, whole))
        index[whole] = dict(source=path, offset=None)
        # A finalised file with its Segment size made unknown: the tool then
        # measures it as it would a recording written to a pipe.
        if r.finalised and r.segment_size_len == 8:
            at = r.segment_data - 8
            data = buf[:at] + bytes.fromhex("01ffffffffffffff") + buf[at + 8:]
            unsized = "%s__unsized%s" % (stem, ext)
            with open(os.path.join(cases, unsized), "wb") as f:
                f.write(data)
            index[unsized] = dict(source=path, offset=None)
        for label, off in cut_points(r):
            case = "%s__%s%s" % (stem, label, ext)
            with open(os.path.join(cases, case), "wb") as f:
                f.write(buf[:off])
            index[case] = dict(source=path, offset=off)
    with open(os.path.join(cases, "cases.json"), "w") as f:
        json.dump(index, f, indent=1)
    print("%d cases in %s" % (len(index), cases))


# --- reference ---------------------------------------------------------------------

def probe(path):
    p = subprocess.run(["ffprobe", "-v", "error", "-show_entries",
                        "stream=index,codec_type,codec_name,time_base:"
                        "packet=stream_index,pts,dts,duration,pos,size,flags",
                        "-of", "json", path], capture_output=True, text=True)
    data = json.loads(p.stdout or "{}")
    streams = {s["index"]: s for s in data.get("streams", [])}
    packets = []
    for k in data.get("packets", []):
        if "pts" not in k or "pos" not in k:
            continue
        s = streams[k["stream_index"]]
        num, den = (int(x) for x in s["time_base"].split("/"))
        ms = lambda v: int(v) * num * 1000.0 / den  # noqa: E731
        packets.append(dict(stream=k["stream_index"], kind=s.get("codec_type", "?"),
                            pts=ms(k["pts"]),
                            dur=ms(k["duration"]) if "duration" in k else None,
                            pos=int(k["pos"]), size=int(k["size"])))
    return streams, packets


def block_completeness(r):
    return {b["data_pos"]: b["complete"] for c in r.clusters for b in c.blocks}


def whole_packets(path):
    r = im.inspect(path)
    complete = block_completeness(r)
    streams, packets = probe(path)
    whole = [k for k in packets
             if complete.get(k["pos"], k["pos"] + k["size"] <= r.file_size)]
    return r, streams, packets, whole


def frame_interval(pts):
    steps = [b - a for a, b in zip(pts, pts[1:]) if b > a]
    return statistics.median(steps[-10:]) if steps else None


def reference(path, source, offset):
    notes = []
    r, streams, packets, whole = whole_packets(path)
    cut = len(packets) - len(whole)
    if cut:
        notes.append("%d packet(s) cut by the end of the file dropped" % cut)
    raw_end = max((k["pts"] + (k["dur"] or 0) for k in whole), default=None)
    end = None
    end_pos = end_sid = None
    by_stream = {}
    for k in whole:
        by_stream.setdefault(k["stream"], []).append(k)
    for sid, ks in sorted(by_stream.items()):
        s = streams[sid]
        kind = s.get("codec_type")
        interval = frame_interval(sorted(k["pts"] for k in ks)) if kind == "video" else None
        placeholder = [k for k in ks if kind == "video" and (k["dur"] is None or k["dur"] <= 1)]
        if placeholder:
            notes.append("%s #%d: %d packet(s) with no duration or ffprobe's 1 ms placeholder; "
                         "frame interval %.3f ms used" % (s.get("codec_name"), sid,
                                                          len(placeholder), interval or 0))
        for k in ks:
            dur = k["dur"]
            if kind == "video" and (dur is None or dur <= 1):
                dur = interval or 0
            e = k["pts"] + (dur or 0)
            if end is None or e > end:
                end, end_pos, end_sid = e, k["pos"], sid
    if end_pos is not None:
        # How far back the end lies: in the last Cluster with a block, or in
        # one before it (how far back the tool must read).
        with_blocks = [c for c in r.clusters if c.blocks]
        at = [i for i, c in enumerate(with_blocks) if c.data_pos <= end_pos < c.end]
        if at:
            back = len(with_blocks) - 1 - at[0]
            s = streams[end_sid]
            notes.append("end: %s %s #%d, %s" % (
                s.get("codec_type"), s.get("codec_name"), end_sid,
                "in the last Cluster" if back == 0 else "%d Cluster(s) before the last" % back))
    delays = {n: t["codec_delay"] for n, t in r.tracks.items() if t.get("codec_delay")}
    if delays:
        notes.append("CodecDelay " + ", ".join("track %d %.3f ms" % (n, d / 1e6)
                                               for n, d in sorted(delays.items())))
    if r.duration_value is not None:
        notes.append("stored Duration %.3f ms" % (r.duration_value * r.timecode_scale / 1e6))
    return end, raw_end, notes


def duration_ms(path):
    try:
        r = im.inspect(path)
    except SystemExit:
        return None
    if r.duration_value is None:
        return None
    return r.duration_value * r.timecode_scale / 1e6


def remuxes(path, tmp):
    a = os.path.join(tmp, "ffmpeg.mkv")
    b = os.path.join(tmp, "mkvmerge.mkv")
    for f in (a, b):
        if os.path.exists(f):
            os.remove(f)
    subprocess.run(["ffmpeg", "-v", "quiet", "-y", "-nostdin", "-i", path, "-map", "0",
                    "-c", "copy", "-f", "matroska", a], capture_output=True)
    p = subprocess.run(["mkvmerge", "-q", "-o", b, path], capture_output=True)
    fa = duration_ms(a) if os.path.exists(a) else None
    fb = duration_ms(b) if os.path.exists(b) and p.returncode in (0, 1) else None
    return fa, fb


def fmt(v):
    return "-" if v is None else "%.3f" % v


def cmd_reference(cases, only=()):
    index = json.load(open(os.path.join(cases, "cases.json")))
    if only:
        index = {k: v for k, v in index.items() if k.rsplit(".", 1)[0] in only}
    print("\t".join(COLUMNS))
    with tempfile.TemporaryDirectory() as tmp:
        for case in sorted(index):
            path = os.path.join(cases, case)
            info = index[case]
            end, raw, notes = reference(path, info["source"], info["offset"])
            fa, fb = remuxes(path, tmp)
            if end is not None and raw is not None and abs(end - raw) > 0.0005:
                notes.append("ffprobe's own latest end %.3f ms" % raw)
            if end is None:
                notes.append("no whole packet: nothing to measure")
            print("\t".join([case.rsplit(".", 1)[0], path, fmt(end), fmt(raw), fmt(fa), fmt(fb),
                             "; ".join(notes) or "-"]))
            sys.stdout.flush()


# --- compare -----------------------------------------------------------------------

def tool_ms(cli, path):
    p = subprocess.run([cli, "check", "--json", path], capture_output=True, text=True)
    try:
        j = json.loads(p.stdout.splitlines()[0])
    except (IndexError, ValueError):
        return None, "no JSON (exit %d)" % p.returncode
    if j.get("measured_ticks") is None or j.get("outcome") in ("not_measured", "nothing_to_measure"):
        return None, j.get("outcome")
    return j["measured_ticks"] * j["timecode_scale"] / 1e6, j.get("outcome")


def likely_cause(diff, notes):
    """The likeliest reason a case is outside 2 ms, from the reference notes."""
    if diff > 0:
        if "never play" in notes:
            return "a P-frame stored before B-frames the cut removed counts"
        if "CodecDelay" in notes and 5 <= diff <= 9:
            return "CodecDelay not subtracted"
        return "a block cut by the end of the file counts with its start"
    if "end: subtitle" in notes:
        return "a subtitle cue from an earlier Cluster"
    if "Cluster(s) before the last" in notes:
        return "the end lies in an earlier Cluster"
    if "end: video" in notes and "placeholder" in notes:
        return "video frames with no stored duration"
    return "the last frame(s) carry no stored duration (or are laced)"


def cmd_compare(ref, cli):
    rows = [dict(zip(COLUMNS, line.rstrip("\n").split("\t")))
            for line in open(ref) if not line.startswith("case\t")]
    measured = within = longer = 0
    nothing_ok = nothing_bad = finalised = 0
    outside = []
    causes = {}
    print("case\treference_ms\ttool_ms\tdiff_ms\toutcome")
    for row in rows:
        want = None if row["reference_ms"] == "-" else float(row["reference_ms"])
        got, outcome = tool_ms(cli, row["file"])
        diff = None if got is None or want is None else got - want
        print("%s\t%s\t%s\t%s\t%s" % (row["case"], fmt(want), fmt(got), fmt(diff), outcome))
        if outcome == "no_repair_needed":
            finalised += 1
            continue
        if want is None:
            if got is None:
                nothing_ok += 1
            else:
                nothing_bad += 1
                outside.append((row["case"], "measured %.3f ms with no whole packet" % got))
                causes["a cut leaves no whole block"] = causes.get("a cut leaves no whole block", 0) + 1
            continue
        if got is None:
            outside.append((row["case"], "not measured (%s), reference %.3f ms" % (outcome, want)))
            causes["not measured"] = causes.get("not measured", 0) + 1
            measured += 1
            continue
        measured += 1
        if abs(diff) <= 2:
            within += 1
        else:
            cause = likely_cause(diff, row["notes"])
            causes[cause] = causes.get(cause, 0) + 1
            outside.append((row["case"], "%+.3f ms: %s (%s)" % (diff, cause, row["notes"])))
        if diff > 2:
            longer += 1
    print()
    print("cases: %d; finalised, not measured by design: %d" % (len(rows), finalised))
    print("cases with a reference end: %d; within 2 ms: %d (%.1f %%); longer than the "
          "reference by > 2 ms: %d" % (measured, within, 100.0 * within / max(measured, 1), longer))
    print("cases with no whole packet: %d said not measured, %d measured anyway"
          % (nothing_ok, nothing_bad))
    for cause, n in sorted(causes.items(), key=lambda c: -c[1]):
        print("outside 2 ms, likely cause: %3d  %s" % (n, cause))
    for case, why in outside:
        print("outside 2 ms: %s: %s" % (case, why))


# A frame's time rounded to its stream's ticks is within half a tick of the
# samples counted up to it; further off (and this much of slack further) is a
# gap or a recorder's clock drifting from its samples: the count starts again
# at the frame's time.
SLACK_S = 0.0001


def decoded_ends(path):
    """Where the decoded frames stop, ms, two ways (None when nothing decodes):
    by frame times, each audio frame's time plus its samples, each video
    frame's time plus its duration (ffprobe -show_frames, as ffmpeg's decoders
    give them: padding and CodecDelay dropped, a P-frame past cut B-frames
    shown); and by samples, an audio stream's decoded samples counted from its
    first frame's time, as a player plays them back to back (a frame's time is
    rounded to the stream's ticks; a time off the count by more than half a
    tick starts the count again there), video as before."""
    out = subprocess.run(["ffprobe", "-v", "quiet", "-show_frames", "-show_entries",
                          "frame=stream_index,media_type,pts_time,duration_time,pkt_duration_time,nb_samples"
                          ":stream=index,sample_rate,time_base",
                          "-of", "json", path], capture_output=True, text=True).stdout
    got = json.loads(out or "{}")
    # ffprobe 5 tells no frame its sample rate: the stream's is the decoder's.
    rates = {s["index"]: int(s["sample_rate"]) for s in got.get("streams", []) if s.get("sample_rate")}
    ticks = {}
    for s in got.get("streams", []):
        num, _, den = s.get("time_base", "1/1000").partition("/")
        ticks[s["index"]] = int(num) / int(den or 1)
    by_time = by_samples = None
    clock = {}
    for f in got.get("frames", []):
        if f.get("pts_time") in (None, "N/A"):
            continue
        t = float(f["pts_time"])
        stream = f.get("stream_index")
        rate = rates.get(stream)
        if f.get("media_type") == "audio" and f.get("nb_samples") and rate:
            c = clock.get(stream)
            if c is None or abs(t - c) > ticks.get(stream, 0.001) / 2 + SLACK_S:
                c = t
            clock[stream] = c + int(f["nb_samples"]) / rate
            counted = clock[stream]
            t += int(f["nb_samples"]) / rate
        else:
            # ffmpeg 5 names a frame's duration pkt_duration_time.
            d = f.get("duration_time", f.get("pkt_duration_time"))
            t += float(d) if d not in (None, "N/A") else 0
            counted = t
        by_time = t if by_time is None else max(by_time, t)
        by_samples = counted if by_samples is None else max(by_samples, counted)
    return tuple(None if e is None else e * 1000 for e in (by_time, by_samples))


def decoded_end(path):
    """Where the decoded frames stop by frame times, ms (see decoded_ends)."""
    return decoded_ends(path)[0]


# --- GStreamer's decoders ------------------------------------------------------------

GST_TIMEOUT_S = 60
# Chromium marks its VP8/VP9 tracks AlphaMode 1 but stores no alpha: GStreamer
# 1.22's alpha decodebins then stop at the first frame ("Cannot handle streams
# without an initial alpha buffer"); the plain decoders show the colour planes.
GST_RANKS = "vp8alphadecodebin:NONE,vp9alphadecodebin:NONE"
GST_CHAIN = re.compile(r"identity0: last-message = chain +\*+ \(identity0:sink\) \((\d+) bytes, "
                       r"dts: [^,]*, pts: ([^,]+), duration: ([^,]+),")
GST_CAPS = re.compile(r"GstIdentity:identity0\.GstPad:sink: caps = (.*)")
GST_DECODER = re.compile(r"GstDecodeBin:decodebin0/([A-Za-z0-9_]+):")
GST_ERROR = re.compile(r"^ERROR: (?:from element \S+: )?(.*)$", re.M)
GST_NO_DECODER = re.compile(r"missing a plug-in|reason not-negotiated")


def gst_time(text):
    """ms from GStreamer's H:MM:SS.nnnnnnnnn, None for 'none'."""
    h, m, sec = text.strip().split(":") if text.count(":") == 2 else (None,) * 3
    if h is None or not h.isdigit() or h == "99" and m == "99":
        return None
    return (int(h) * 3600 + int(m) * 60 + float(sec)) * 1000


def gst_frame_bytes(caps):
    """Bytes per sample frame of raw audio caps (all channels), None if not raw audio."""
    if not caps.startswith("audio/x-raw"):
        return None
    fmt = re.search(r"format=\(string\)([SUF])(\d+)(?:_(\d+))?", caps)
    ch = re.search(r"channels=\(int\)(\d+)", caps)
    rate = re.search(r"rate=\(int\)(\d+)", caps)
    if not (fmt and ch and rate):
        return None
    width = int(fmt.group(3) or fmt.group(2))
    return (width + 7) // 8 * int(ch.group(1)), int(rate.group(1))


def gst_pads(path):
    """matroskademux's pad names (video_0, audio_0, subtitle_0, ...) in track order."""
    try:
        r = im.inspect(path)
    except SystemExit:
        return []
    kinds = {"V": "video", "A": "audio", "S": "subtitle"}
    count = {}
    pads = []
    for t in r.tracks.values():
        kind = kinds.get(t["codec_id"][:1])
        if kind:
            pads.append(("%s_%d" % (kind, count.get(kind, 0)), t["codec_id"]))
            count[kind] = count.get(kind, 0) + 1
    return pads


def gst_stream_end(location, pad, timeout):
    """(end ms or None, buffers, buffers with no duration, decoders, error text)
    of one demuxer pad: audio and video through decodebin, subtitles as the
    demuxer gives them (a cue shows from its time for its BlockDuration)."""
    chain = ["!", "identity", "silent=false", "!", "fakesink", "sync=false"]
    if not pad.startswith("subtitle"):
        chain = ["!", "queue", "!", "decodebin"] + chain
    argv = (["gst-launch-1.0", "-v", "--no-position", "filesrc", 'location="%s"' % location,
             "!", "matroskademux", "name=d", "d.%s" % pad] + chain)
    env = dict(os.environ, GST_PLUGIN_FEATURE_RANK=GST_RANKS)
    try:
        p = subprocess.run(argv, capture_output=True, text=True, errors="replace",
                           timeout=timeout, env=env, stdin=subprocess.DEVNULL)
    except subprocess.TimeoutExpired as e:
        out = e.stdout.decode(errors="replace") if isinstance(e.stdout, bytes) else (e.stdout or "")
        error = "timed out (%.1f s left for the file)" % timeout
    else:
        out = p.stdout
        error = None
        if p.returncode != 0:
            errors = GST_ERROR.findall(out + p.stderr)
            error = errors[0] if errors else "exit %d" % p.returncode
            if GST_NO_DECODER.search(out + p.stderr):
                error = "no decoder: " + error
    end = None
    buffers = no_duration = 0
    audio = None
    decoders = []
    for line in out.splitlines():
        m = GST_CAPS.search(line)
        if m:
            audio = gst_frame_bytes(m.group(1))
            continue
        m = GST_DECODER.search(line)
        if m and "dec" in m.group(1).lower() and m.group(1) not in decoders:
            decoders.append(m.group(1))
        m = GST_CHAIN.search(line)
        if not m:
            continue
        pts = gst_time(m.group(2))
        if pts is None:
            continue
        buffers += 1
        if audio:
            # An audio buffer lasts its samples.
            dur = int(m.group(1)) // audio[0] * 1000.0 / audio[1]
        else:
            dur = gst_time(m.group(3))
            if dur is None:
                no_duration += 1
                dur = 0
        end = pts + dur if end is None else max(end, pts + dur)
    return end, buffers, no_duration, decoders, error


def gst_ends(path, timeout=GST_TIMEOUT_S):
    """Where GStreamer's decoders stop, ms (None when nothing decodes), notes,
    and whether a track was left out (no decoder for it, or out of time): each
    matroskademux pad run on its own, the latest pts + duration over all of
    them. An audio buffer lasts its decoded samples, a video frame the
    duration that the decoder gives it (from the demuxer, or the stream's
    frame rate; none counts the frame at its time), a subtitle buffer its
    BlockDuration."""
    notes = []
    ends = []
    end = None
    skipped = 0
    pads = gst_pads(path)
    if not pads:
        return None, ["no audio, video or subtitle track in the file's Tracks"], False
    deadline = time.monotonic() + timeout
    with tempfile.TemporaryDirectory() as tmp:
        # GStreamer parses its pipeline from text: a path of the caller's
        # never enters it, a link in a folder of our own does.
        location = os.path.join(tmp, "case.mkv")
        os.symlink(os.path.abspath(path), location)
        for pad, codec in pads:
            left = deadline - time.monotonic()
            if left <= 0:
                notes.append("%s %s: skipped, out of time" % (pad, codec))
                skipped += 1
                continue
            e, buffers, no_duration, decoders, error = gst_stream_end(location, pad, left)
            what = "%s %s%s" % (pad, codec, " (%s)" % "+".join(decoders) if decoders else "")
            if e is None:
                notes.append("%s: skipped, nothing decoded%s" % (what, ": " + error if error else ""))
                # No decoder (or a time-out) leaves the track out; a decoder
                # with no whole frame to decode (a cut) has nothing to show.
                skipped += bool(error) and error.startswith(("no decoder", "timed out"))
                continue
            if error:
                notes.append("%s: %d buffer(s), then %s" % (what, buffers, error))
            if no_duration:
                notes.append("%s: %d of %d buffer(s) with no duration" % (what, no_duration, buffers))
            ends.append("%s %.3f" % (what, e))
            end = e if end is None else max(end, e)
    if ends:
        notes.append("ends: " + ", ".join(ends))
    return end, notes, skipped > 0


def cmd_decoded(cases, cli_paths):
    """Each case's decoded end (by frame times, and by samples) beside what
    each CLI measures, and the difference to each, by family (the name before
    '__'); then GStreamer's end (gst_ends), the difference of each CLI to it,
    and GStreamer's notes."""
    names = sorted(n for n in os.listdir(cases) if n.endswith((".mkv", ".webm")))
    fam = {}
    fmt3 = lambda v: "-" if v is None else "%.3f" % v  # noqa: E731
    diff = lambda g, ref: "-" if g is None or ref is None else "%+.3f" % (g - ref)  # noqa: E731
    print("\t".join(["case", "ref_frames", "ref_samples"] +
                     [c for i in range(len(cli_paths)) for c in ("cli%d" % i, "-frames", "-samples")] +
                     ["ref_gst"] + ["cli%d-gst" % i for i in range(len(cli_paths))] + ["gst_notes"]))
    for name in names:
        path = os.path.join(cases, name)
        refs = decoded_ends(path)
        gst, gst_notes, gst_partial = gst_ends(path)
        got = []
        for cli in cli_paths:
            r = subprocess.run([cli, "check", "--json", path], capture_output=True, text=True)
            try:
                v = json.loads(r.stdout.splitlines()[0])
            except (IndexError, ValueError):
                v = {}
            sec = v.get("measured_seconds")
            got.append(None if sec is None else sec * 1000)
        row = [name, fmt3(refs[0]), fmt3(refs[1])]
        for g in got:
            row.append(fmt3(g))
            row += [diff(g, ref) for ref in refs]
        row += [fmt3(gst)] + [diff(g, gst) for g in got] + ["; ".join(gst_notes) or "-"]
        print("\t".join(row))
        sys.stdout.flush()
        f = fam.setdefault(name.split("__")[0], [[0, 0, 0, 0, 0, 0] for _ in cli_paths])
        for i, g in enumerate(got):
            if g is not None and refs[0] is not None:
                f[i][0] += 1
                f[i][1] += abs(g - refs[0]) <= 2
                f[i][2] += abs(g - refs[1]) <= 2
            if g is not None and gst is not None and gst_partial:
                f[i][5] += 1
            elif g is not None and gst is not None:
                f[i][3] += 1
                f[i][4] += abs(g - gst) <= 2
    for family, counts in sorted(fam.items()):
        print("family %-22s " % family + "  ".join(
            "%d/%d by frames, %d/%d by samples, %d/%d by GStreamer%s" % (
                w, n, ws, n, wg, ng, " (%d left out: a stream it cannot decode)" % gp if gp else "")
            for n, w, ws, ng, wg, gp in counts))


def main(argv):
    if len(argv) >= 4 and argv[1] == "cuts":
        cmd_cuts(argv[2], argv[3])
    elif len(argv) >= 3 and argv[1] == "reference":
        cmd_reference(argv[2], set(argv[3:]))
    elif len(argv) >= 4 and argv[1] == "decoded":
        cmd_decoded(argv[2], argv[3:])
    elif len(argv) in (3, 4) and argv[1] == "compare":
        root = os.path.normpath(os.path.join(HERE, "..", ".."))
        cmd_compare(argv[2], argv[3] if len(argv) == 4 else
                    os.path.join(root, "build", "cli", "vantrolisca-cli"))
    else:
        print(__doc__)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
