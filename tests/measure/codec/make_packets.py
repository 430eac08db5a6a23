#!/usr/bin/env python3
"""Makes packets.tsv, the real packets the codec tests read: short tones
encoded by ffmpeg into Matroska, one file per codec setting, and from each
the track's facts and its first packets with how many samples each plays.

The samples come from ffmpeg's decoders (ffprobe -show_frames: the decoded
frame of each packet), not from the code under test; each is also checked
against the packet's duration that ffprobe reads from the file (in ms).  The
track facts (CodecID, CodecPrivate, Audio) come from the file itself, walked
with inspect_mkv.py's EBML reader.

Usage: make_packets.py [OUT]   (default: packets.tsv beside this script)
Needs: ffmpeg, ffprobe (libopus, libvorbis, libmp3lame), python3.

Rows (tab-separated):
  track NAME CODEC_ID SAMPLING_HZ OUTPUT_HZ CHANNELS BIT_DEPTH CODEC_PRIVATE_HEX
  frame NAME INDEX SAMPLES RATE HEX     (SAMPLES "-": feed it, do not check it)
"""
import json
import os
import struct
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "fixtures"))
import inspect_mkv as im  # noqa: E402

PACKETS = 4  # per case; the first is fed but not checked (a decoder's start)

# name, sample rate, channels, encoder arguments[, source]; a case with its
# own source has its last packet checked too (ALAC: the stream's short last
# frame carries its own sample count; TTA's is shorter). Silence keeps ALAC's
# packets small.
CASES = [
    ("opus_20ms", 48000, 1, ["-c:a", "libopus", "-b:a", "16k"]),
    ("opus_2_5ms", 48000, 1, ["-c:a", "libopus", "-b:a", "64k", "-frame_duration", "2.5"]),
    # CELT only: two 20 ms frames, of one size (code 1) or two (code 2)
    ("opus_40ms_celt", 48000, 1, ["-c:a", "libopus", "-b:a", "96k", "-vbr", "constrained",
                                  "-application", "lowdelay", "-frame_duration", "40"]),
    ("opus_40ms_vbr", 48000, 2, ["-c:a", "libopus", "-b:a", "24k", "-frame_duration", "40"]),
    ("opus_60ms", 48000, 1, ["-c:a", "libopus", "-b:a", "16k", "-frame_duration", "60"]),
    ("opus_120ms", 48000, 1, ["-c:a", "libopus", "-b:a", "16k", "-frame_duration", "120"]),
    ("vorbis_48k", 48000, 1, ["-c:a", "libvorbis", "-q:a", "0"]),
    ("vorbis_8k", 8000, 1, ["-c:a", "libvorbis", "-q:a", "0"]),
    ("aac_48k", 48000, 1, ["-c:a", "aac", "-b:a", "32k"]),
    ("aac_22k", 22050, 2, ["-c:a", "aac", "-b:a", "32k"]),
    ("mp3_48k", 48000, 1, ["-c:a", "libmp3lame", "-b:a", "32k"]),
    ("mp3_22k", 22050, 1, ["-c:a", "libmp3lame", "-b:a", "16k"]),
    ("mp3_11k", 11025, 1, ["-c:a", "libmp3lame", "-b:a", "8k"]),
    ("mp2_48k", 48000, 1, ["-c:a", "mp2", "-b:a", "64k"]),
    ("mp2_24k", 24000, 1, ["-c:a", "mp2", "-b:a", "32k"]),
    ("flac_48k", 48000, 1, ["-c:a", "flac"]),
    ("flac_8k_100", 8000, 1, ["-c:a", "flac", "-frame_size", "100"]),
    ("flac_11025_1600", 11025, 1, ["-c:a", "flac", "-frame_size", "1600"]),
    ("flac_12k_4096", 12000, 1, ["-c:a", "flac", "-frame_size", "4096"]),
    ("flac_12340_192", 12340, 1, ["-c:a", "flac", "-frame_size", "192"]),
    ("ac3_48k", 48000, 1, ["-c:a", "ac3", "-b:a", "64k"]),
    ("ac3_44k", 44100, 1, ["-c:a", "ac3", "-b:a", "64k"]),
    ("ac3_32k", 32000, 1, ["-c:a", "ac3", "-b:a", "64k"]),
    ("eac3_48k", 48000, 2, ["-c:a", "eac3", "-b:a", "96k"]),
    ("pcm_s16le", 8000, 1, ["-c:a", "pcm_s16le", "-af", "asetnsamples=n=200"]),
    ("pcm_s24le", 8000, 2, ["-c:a", "pcm_s24le", "-af", "asetnsamples=n=100"]),
    ("pcm_s16be", 8000, 1, ["-c:a", "pcm_s16be", "-af", "asetnsamples=n=300"]),
    ("pcm_f32le", 8000, 1, ["-c:a", "pcm_f32le", "-af", "asetnsamples=n=80"]),
    ("alac_mono", 44100, 1, ["-c:a", "alac"], "anullsrc=r=44100:cl=mono:d=0.2"),
    ("alac_stereo", 48000, 2, ["-c:a", "alac"], "anullsrc=r=48000:cl=stereo:d=0.3"),
    ("wavpack_mono", 22050, 1, ["-c:a", "wavpack"], "anullsrc=r=22050:cl=mono:d=6.3"),
    # TTA: frames of 256/245 s, the last one short; its count is known to the
    # decoder from the Duration of a finished file.
    ("tta_mono", 8000, 1, ["-c:a", "tta"], "sine=frequency=440:sample_rate=8000:duration=2.3"),
    ("tta_stereo", 11025, 2, ["-c:a", "tta"], "sine=frequency=300:sample_rate=11025:duration=1.2"),
    ("tta_silence", 8000, 1, ["-c:a", "tta"], "anullsrc=r=8000:cl=mono:d=1.3"),
]

ID_AUDIO, ID_CODECID, ID_CODECPRIVATE = 0xE1, 0x86, 0x63A2
ID_SAMPLING, ID_OUTSAMPLING, ID_CHANNELS, ID_BITDEPTH = 0xB5, 0x78B5, 0x9F, 0x6264


def track_facts(path):
    """(codec id, private hex, Hz, output Hz, channels, bit depth) of the only track."""
    buf = open(path, "rb").read()
    seg = next(e for e in im.children(buf, 0, len(buf)) if e["id"] == im.ID_SEGMENT)
    top = im.children(buf, seg["data"], len(buf))
    tracks = next(e for e in top if e["id"] == im.ID_TRACKS)
    entry = next(e for e in im.children(buf, tracks["data"], tracks["end"])
                 if e["id"] == im.ID_TRACKENTRY)
    f = dict(codec="", private="", hz=0.0, out=0.0, channels=0, depth=0)
    for e in im.children(buf, entry["data"], entry["end"]):
        data = buf[e["data"]:e["end"]]
        if e["id"] == ID_CODECID:
            f["codec"] = data.decode()
        elif e["id"] == ID_CODECPRIVATE:
            f["private"] = data.hex()
        elif e["id"] == ID_AUDIO:
            for a in im.children(buf, e["data"], e["end"]):
                v = buf[a["data"]:a["end"]]
                if a["id"] in (ID_SAMPLING, ID_OUTSAMPLING):
                    x = struct.unpack(">f" if len(v) == 4 else ">d", v)[0]
                    f["hz" if a["id"] == ID_SAMPLING else "out"] = x
                elif a["id"] == ID_CHANNELS:
                    f["channels"] = int.from_bytes(v, "big")
                elif a["id"] == ID_BITDEPTH:
                    f["depth"] = int.from_bytes(v, "big")
    return f


def hexdump_bytes(text):
    """The bytes of ffprobe's -show_data dump."""
    out = ""
    for line in text.strip("\n").split("\n"):
        out += line[10:49].replace(" ", "")
    return out


def probe(path, entries, extra=()):
    p = subprocess.run(["ffprobe", "-v", "error", *extra, "-show_entries", entries,
                        "-of", "json", path], capture_output=True, text=True, check=True)
    return json.loads(p.stdout)


def main(argv):
    out = argv[1] if len(argv) > 1 else os.path.join(HERE, "packets.tsv")
    rows = []
    opus_codes = set()  # the TOC byte's frame-count codes met
    with tempfile.TemporaryDirectory() as tmp:
        for name, rate, channels, enc, *source in CASES:
            path = os.path.join(tmp, name + ".mkv")
            src = source[0] if source else "sine=frequency=440:sample_rate=%d:duration=1" % rate
            subprocess.run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-nostdin",
                            "-f", "lavfi", "-i", src,
                            "-ac", str(channels), *enc, "-fflags", "+bitexact",
                            "-flags:a", "+bitexact", path], check=True)
            f = track_facts(path)
            rows.append("\t".join(["track", name, f["codec"], repr(f["hz"]), repr(f["out"]),
                                   str(f["channels"]), str(f["depth"]), f["private"] or "-"]))
            packets = probe(path, "packet=pos,size,duration,data", ["-show_data"])["packets"]
            # The decoder's rate: the stream's, as ffprobe opens it.
            hz_out = int(probe(path, "stream=sample_rate")["streams"][0]["sample_rate"])
            frames = probe(path, "frame=pkt_pos,nb_samples")["frames"]
            decoded = {int(k["pkt_pos"]): (int(k["nb_samples"]), hz_out)
                       for k in frames if "pkt_pos" in k}
            chosen = list(enumerate(packets))[:PACKETS]
            if source and len(packets) > PACKETS:
                chosen.append((len(packets) - 1, packets[-1]))
            for i, k in chosen:
                data = hexdump_bytes(k["data"])
                if f["codec"] == "A_WAVPACK4" and data.startswith("7776706b"):
                    # ffmpeg's demuxer gives WavPack's whole block header back;
                    # Matroska keeps it from the block's sample count on.
                    data = data[40:]
                    k["size"] = str(int(k["size"]) - 20)
                if len(data) != 2 * int(k["size"]):
                    raise SystemExit("%s: packet %d dump has %d bytes, not %s" % (
                        name, i, len(data) // 2, k["size"]))
                samples, hz = decoded.get(int(k["pos"]), (None, None))
                if i == 0:
                    rows.append("\t".join(["frame", name, "0", "-", "-", data]))
                    continue
                if samples is None:
                    raise SystemExit("%s: no decoded frame for packet %d" % (name, i))
                ms = samples * 1000.0 / hz
                # ffmpeg gives every TTA packet a whole frame's duration.
                if "duration" in k and f["codec"] != "A_TTA1" and abs(int(k["duration"]) - ms) > 1:
                    raise SystemExit("%s: packet %d lasts %s ms in the file, decoded %.3f ms" % (
                        name, i, k["duration"], ms))
                rows.append("\t".join(["frame", name, str(i), str(samples), str(hz), data]))
                if f["codec"] == "A_OPUS":
                    opus_codes.add(int(data[:2], 16) & 3)
    if opus_codes != {0, 1, 2, 3}:
        raise SystemExit("Opus frame-count codes met: %s, not all four" % sorted(opus_codes))
    with open(out, "w") as fo:
        fo.write("# Made by make_packets.py: real packets, samples from ffmpeg's decoders.\n")
        fo.write("\n".join(rows) + "\n")
    print("wrote %d rows to %s" % (len(rows), out))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
