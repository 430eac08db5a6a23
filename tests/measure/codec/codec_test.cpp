#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

#include "measure/codec/codec.h"

namespace {

using codec::FrameLength;
using codec::TrackCodec;
using codec::TrackFacts;
using Bytes = std::vector<uint8_t>;

Bytes FromHex(const std::string& hex) {
  Bytes out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

struct RealFrame {
  int index;
  std::optional<FrameLength> want;  // none: fed, not checked
  Bytes bytes;
};
struct RealTrack {
  TrackFacts facts;
  std::vector<RealFrame> frames;
};

std::map<std::string, RealTrack> LoadPackets() {
  std::map<std::string, RealTrack> tracks;
  std::ifstream in(CODEC_PACKETS);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> f;
    std::stringstream cells(line);
    for (std::string cell; std::getline(cells, cell, '\t');) f.push_back(cell);
    if (f[0] == "track" && f.size() == 8) {
      TrackFacts& t = tracks[f[1]].facts;
      t.codecId = f[2];
      t.samplingFrequency = std::stod(f[3]);
      t.outputSamplingFrequency = std::stod(f[4]);
      t.channels = std::stoull(f[5]);
      t.bitDepth = std::stoull(f[6]);
      if (f[7] != "-") t.codecPrivate = FromHex(f[7]);
    } else if (f[0] == "frame" && f.size() == 6) {
      RealFrame frame{std::stoi(f[2]), std::nullopt, FromHex(f[5])};
      if (f[3] != "-") frame.want = FrameLength{std::stoull(f[3]), static_cast<uint32_t>(std::stoul(f[4]))};
      tracks[f[1]].frames.push_back(std::move(frame));
    } else {
      ADD_FAILURE() << "malformed row: " << line.substr(0, 80);
    }
  }
  return tracks;
}

// The same time, whatever rate each side tells it at.
bool SameTime(const FrameLength& a, const FrameLength& b) { return a.samples * b.rate == b.samples * a.rate; }

TEST(CodecFrames, RealPacketsPlayAsLongAsFfmpegsDecodersSay) {
  const auto tracks = LoadPackets();
  ASSERT_GE(tracks.size(), 25u);
  for (const auto& [name, track] : tracks) {
    TrackCodec reader(track.facts);
    EXPECT_TRUE(reader.Usable()) << name;
    EXPECT_NE(reader.codec(), codec::Codec::Unknown) << name;
    int checked = 0;
    for (const RealFrame& frame : track.frames) {
      const auto got = reader.Next(frame.bytes);
      if (!frame.want) continue;
      ASSERT_TRUE(got.has_value()) << name << " frame " << frame.index;
      EXPECT_TRUE(SameTime(*got, *frame.want))
          << name << " frame " << frame.index << ": " << got->samples << " at " << got->rate << ", ffmpeg "
          << frame.want->samples << " at " << frame.want->rate;
      ++checked;
    }
    EXPECT_GE(checked, 1) << name;
  }
}

TEST(CodecFrames, VorbisCountsTheBlockBefore) {
  const auto tracks = LoadPackets();
  const RealTrack& t = tracks.at("vorbis_48k");
  // Packet 0 is a short block, 1 and 2 long ones: a long block's length
  // depends on the block the reader saw before it.
  TrackCodec reader(t.facts);
  ASSERT_TRUE(reader.Next(t.frames[0].bytes));
  const auto afterShort = reader.Next(t.frames[1].bytes);
  const auto afterLong = reader.Next(t.frames[1].bytes);
  ASSERT_TRUE(afterShort && afterLong);
  EXPECT_EQ(afterShort->samples, 576u);  // 256 / 4 + 2048 / 4
  EXPECT_EQ(afterLong->samples, 1024u);
  // After a break in the run, a short block is taken to come first.
  reader.Restart();
  EXPECT_EQ(reader.Next(t.frames[1].bytes), afterShort);
  // The stream's first packet only opens the first window: ffmpeg's decoder
  // gives packet 0 no frame (make_packets.py leaves it unchecked for that).
  reader.StreamStart();
  EXPECT_EQ(reader.Next(t.frames[0].bytes), (FrameLength{0, 48000}));
  EXPECT_EQ(reader.Next(t.frames[1].bytes), afterShort);
  // The headers themselves are no audio packet.
  auto headers = codec::SplitXiphHeaders(t.facts.codecPrivate);
  ASSERT_TRUE(headers && headers->size() == 3);
  EXPECT_FALSE(reader.Next((*headers)[0]));
}

TEST(CodecFrames, ACodecIdPaddedWithZerosIsTheSameCodec) {
  // GStreamer writes "A_OPUS\0": an EBML string may end in zero padding.
  TrackCodec opus({.codecId = std::string("A_OPUS\0", 7)});
  EXPECT_EQ(opus.codec(), codec::Codec::Opus);
  EXPECT_EQ(opus.Next(Bytes{0xF8}), (FrameLength{960, 48000}));
  TrackCodec sbr({.codecId = std::string("A_AAC/MPEG4/LC/SBR\0\0", 20), .samplingFrequency = 24000});
  EXPECT_EQ(sbr.Next(Bytes{0x21}), (FrameLength{2048, 48000}));
}

TEST(CodecFrames, TracksWithoutWhatTheyNeedAreNotUsable) {
  const struct {
    const char* name;
    TrackFacts facts;
  } cases[] = {
      {"video", {.codecId = "V_VP8"}},
      {"Vorbis without headers", {.codecId = "A_VORBIS"}},
      {"Vorbis with two headers", {.codecId = "A_VORBIS", .codecPrivate = {1, 1, 'x', 'y'}}},
      {"PCM without channels", {.codecId = "A_PCM/INT/LIT", .samplingFrequency = 8000, .bitDepth = 16}},
      {"PCM without rate", {.codecId = "A_PCM/INT/LIT", .channels = 1, .bitDepth = 16}},
      {"AAC without rate", {.codecId = "A_AAC"}},
  };
  for (const auto& c : cases) {
    TrackCodec reader(c.facts);
    EXPECT_FALSE(reader.Usable()) << c.name;
    EXPECT_FALSE(reader.Next(Bytes{0xFC, 0xFF, 0xFE})) << c.name;
  }
}

TEST(CodecFrames, OpusPacketsLibopusRejectsHaveNoLength) {
  TrackCodec reader({.codecId = "A_OPUS"});
  // Code 3 with no frames; code 3 of 49 frames (over 120 ms); no count byte;
  // nothing at all. libopus reads the count only, not the frames' sizes.
  for (const Bytes& bad : {Bytes{0x03, 0x00}, Bytes{0x03, 49}, Bytes{0x03}, Bytes{}})
    EXPECT_FALSE(reader.Next(bad)) << int(bad.empty() ? -1 : bad[1]);
  // A bare TOC byte of each code: 20 ms CELT (config 31), one frame, two, then
  // code 3 with a count byte of 3 frames.
  EXPECT_EQ(reader.Next(Bytes{0xF8}), (FrameLength{960, 48000}));
  EXPECT_EQ(reader.Next(Bytes{0xF9}), (FrameLength{1920, 48000}));
  EXPECT_EQ(reader.Next(Bytes{0xFB, 0x03}), (FrameLength{2880, 48000}));
}

// MSB-first bits, for headers built field by field.
Bytes Pack(std::initializer_list<std::pair<unsigned, uint32_t>> fields) {
  Bytes out;
  unsigned used = 0;
  for (auto [count, value] : fields)
    for (unsigned i = count; i-- > 0;) {
      if (used % 8 == 0) out.push_back(0);
      out.back() = static_cast<uint8_t>(out.back() | (((value >> i) & 1) << (7 - used % 8)));
      ++used;
    }
  return out;
}

TEST(CodecFrames, AacSamplesAndRateFollowTheConfig) {
  // audioObjectType(5) samplingFrequencyIndex(4) channelConfiguration(4), then
  // for SBR the extension's rate index and the core's type, then
  // GASpecificConfig: frameLengthFlag, dependsOnCoreCoder, extensionFlag.
  const Bytes lc44 = Pack({{5, 2}, {4, 4}, {4, 2}, {1, 0}, {1, 0}, {1, 0}});
  const Bytes lc44x960 = Pack({{5, 2}, {4, 4}, {4, 2}, {1, 1}, {1, 0}, {1, 0}});
  const Bytes explicitSbr = Pack({{5, 5}, {4, 6}, {4, 2}, {4, 3}, {5, 2}, {1, 0}, {1, 0}, {1, 0}});
  const Bytes explicitPs = Pack({{5, 29}, {4, 6}, {4, 1}, {4, 3}, {5, 2}, {1, 0}, {1, 0}, {1, 0}});
  // LC at 24 kHz, then syncExtensionType 0x2b7, SBR, sbrPresentFlag, 48 kHz.
  const Bytes backwardSbr = Pack({{5, 2}, {4, 6}, {4, 2}, {1, 0}, {1, 0}, {1, 0}, {11, 0x2b7}, {5, 5}, {1, 1}, {4, 3}});
  const Bytes explicitRate = Pack({{5, 2}, {4, 15}, {24, 7350}, {4, 1}, {1, 0}, {1, 0}, {1, 0}});
  const Bytes escapedType = Pack({{5, 31}, {6, 0}, {4, 3}, {4, 1}});  // type 32 (Layer-1): no GA config
  const struct {
    const char* name;
    TrackFacts facts;
    std::optional<FrameLength> want;
  } cases[] = {
      {"LC", {.codecId = "A_AAC", .codecPrivate = lc44, .samplingFrequency = 44100}, FrameLength{1024, 44100}},
      {"LC, 960", {.codecId = "A_AAC", .codecPrivate = lc44x960, .samplingFrequency = 44100}, FrameLength{960, 44100}},
      {"explicit SBR",
       {.codecId = "A_AAC", .codecPrivate = explicitSbr, .samplingFrequency = 24000},
       FrameLength{2048, 48000}},
      {"explicit PS",
       {.codecId = "A_AAC", .codecPrivate = explicitPs, .samplingFrequency = 24000},
       FrameLength{2048, 48000}},
      {"backward-compatible SBR", {.codecId = "A_AAC", .codecPrivate = backwardSbr}, FrameLength{2048, 48000}},
      {"rate written out", {.codecId = "A_AAC", .codecPrivate = explicitRate}, FrameLength{1024, 7350}},
      {"escaped type", {.codecId = "A_AAC", .codecPrivate = escapedType}, FrameLength{1024, 48000}},
      {"SBR by output rate",
       {.codecId = "A_AAC", .codecPrivate = lc44, .outputSamplingFrequency = 88200},
       FrameLength{2048, 88200}},
      {"old SBR CodecID", {.codecId = "A_AAC/MPEG4/LC/SBR", .samplingFrequency = 22050}, FrameLength{2048, 44100}},
      {"old CodecID", {.codecId = "A_AAC/MPEG2/LC", .samplingFrequency = 32000}, FrameLength{1024, 32000}},
      {"cut config",
       {.codecId = "A_AAC", .codecPrivate = {0x12}, .samplingFrequency = 44100},
       FrameLength{1024, 44100}},
  };
  for (const auto& c : cases) {
    TrackCodec reader(c.facts);
    EXPECT_EQ(reader.Next(Bytes{0x21, 0x10}), c.want) << c.name;
  }
  EXPECT_FALSE(codec::ParseAudioSpecificConfig(Pack({{5, 2}, {4, 13}, {4, 2}})));  // reserved rate index
}

TEST(CodecFrames, MpegAudioReadsTheFrameHeader) {
  const auto tracks = LoadPackets();
  // MPEG-1 Layer I, 32 kbit/s, 44.1 kHz: no encoder at hand makes one.
  EXPECT_EQ(codec::MpegAudioFrames(Bytes{0xFF, 0xFF, 0x10, 0x00}), (FrameLength{384, 44100}));
  // Two real frames in one block count twice.
  Bytes two = tracks.at("mp3_48k").frames[1].bytes;
  const Bytes& next = tracks.at("mp3_48k").frames[2].bytes;
  two.insert(two.end(), next.begin(), next.end());
  EXPECT_EQ(codec::MpegAudioFrames(two), (FrameLength{2304, 48000}));
  // Reserved version, reserved layer, bad bit rate, reserved rate, no sync, short.
  for (const Bytes& bad : {Bytes{0xFF, 0xEB, 0x10, 0}, Bytes{0xFF, 0xF9, 0x10, 0}, Bytes{0xFF, 0xFB, 0xF0, 0},
                           Bytes{0xFF, 0xFB, 0x1C, 0}, Bytes{0xFE, 0xFB, 0x10, 0}, Bytes{0xFF, 0xFB, 0x10}})
    EXPECT_FALSE(codec::MpegAudioFrames(bad)) << int(bad[1]) << " " << int(bad[2]);
}

TEST(CodecFrames, FlacReadsTheFrameHeader) {
  const auto tracks = LoadPackets();
  const RealTrack& t = tracks.at("flac_11025_1600");
  EXPECT_EQ(codec::FlacStreamInfoRate(t.facts.codecPrivate), 11025u);
  Bytes frame = t.frames[1].bytes;
  ASSERT_TRUE(codec::FlacFrame(frame, 0));
  frame[5] ^= 1;  // a header that fails its CRC-8 is no header
  EXPECT_FALSE(codec::FlacFrame(frame, 0));
  // Rate code 0: the STREAMINFO's rate. Sync, 4096 samples (code 12) and rate
  // code 0, mono 16-bit, frame number 0, CRC-8 of those bytes.
  const Bytes streamRate = {0xFF, 0xF8, 0xC0, 0x08, 0x00, 0xAF};
  EXPECT_EQ(codec::FlacFrame(streamRate, 7350), (FrameLength{4096, 7350}));
  EXPECT_FALSE(codec::FlacFrame(streamRate, 0));
  for (size_t n = 0; n < frame.size() && n < 8; ++n)
    EXPECT_FALSE(codec::FlacFrame(std::span(t.frames[1].bytes).first(n), 0));
}

TEST(CodecFrames, Ac3CountsEverySyncframe) {
  const auto tracks = LoadPackets();
  for (const char* name : {"ac3_44k", "eac3_48k"}) {
    Bytes two = tracks.at(name).frames[1].bytes;
    const Bytes& next = tracks.at(name).frames[2].bytes;
    two.insert(two.end(), next.begin(), next.end());
    EXPECT_EQ(codec::Ac3Frames(two), (FrameLength{3072, tracks.at(name).frames[1].want->rate})) << name;
  }
  // An E-AC-3 dependent substream alone starts no time of its own.
  Bytes dependent = tracks.at("eac3_48k").frames[1].bytes;
  dependent[2] = static_cast<uint8_t>((dependent[2] & 0x3F) | 0x40);
  EXPECT_FALSE(codec::Ac3Frames(dependent));
  // Reserved rate code, bad frame size code, unknown bsid.
  for (const Bytes& bad :
       {Bytes{0x0B, 0x77, 0, 0, 0xC0, 0x40}, Bytes{0x0B, 0x77, 0, 0, 0x26, 0x40}, Bytes{0x0B, 0x77, 0, 0, 0x10, 0x98}})
    EXPECT_FALSE(codec::Ac3Frames(bad));
}

// Forms ffmpeg's encoders never write, made from real frames by changing
// their headers; what ffprobe's decoder gives such frames is the reference:
// AC-3 of bsid 9 and 10 plays 1536 samples at half and a quarter of the
// rate (24000, 12000 Hz from a 48 kHz frame), an E-AC-3 frame of 1, 2 or 3
// blocks 256, 512 or 768 samples.
TEST(CodecFrames, Ac3RareForms) {
  const auto tracks = LoadPackets();
  for (const auto& [bsid, rate] : {std::pair{9u, 24000u}, std::pair{10u, 12000u}}) {
    Bytes f = tracks.at("ac3_48k").frames[1].bytes;
    f[5] = static_cast<uint8_t>((f[5] & 7) | bsid << 3);
    EXPECT_EQ(codec::Ac3Frames(f), (FrameLength{1536, rate})) << bsid;
  }
  for (const auto& [code, samples] : {std::pair{0u, 256u}, std::pair{1u, 512u}, std::pair{2u, 768u}}) {
    Bytes f = tracks.at("eac3_48k").frames[1].bytes;
    f[4] = static_cast<uint8_t>((f[4] & 0xCF) | code << 4);
    EXPECT_EQ(codec::Ac3Frames(f), (FrameLength{samples, 48000})) << code;
  }
  // A reduced sample rate (fscod 3): fscod2 names half of 48, 44.1 or 32 kHz,
  // and such a frame always has six blocks (ETSI TS 102 366, E.1.3.1.5); 3 is
  // reserved.
  for (const auto& [code, rate] : {std::pair{0u, 24000u}, std::pair{1u, 22050u}, std::pair{2u, 16000u}}) {
    Bytes f = tracks.at("eac3_48k").frames[1].bytes;
    f[4] = static_cast<uint8_t>((f[4] & 0x0F) | 0xC0 | code << 4);
    EXPECT_EQ(codec::Ac3Frames(f), (FrameLength{1536, rate})) << code;
  }
  Bytes reserved = tracks.at("eac3_48k").frames[1].bytes;
  reserved[4] = static_cast<uint8_t>(reserved[4] | 0xF0);
  EXPECT_FALSE(codec::Ac3Frames(reserved));
}

// The real frames are in packets.tsv; these are the forms ffmpeg's encoder
// never writes: the cookie in its atom, and headers FFmpeg's decoder refuses.
TEST(CodecFrames, AlacTakesTheCountAFrameCarries) {
  const Bytes cookie = FromHex("000010000010280a0e01000000002004000ac4400000ac44");
  Bytes atom = FromHex("00000024616c616300000000");
  atom.insert(atom.end(), cookie.begin(), cookie.end());
  for (const Bytes& priv : {cookie, atom}) {
    TrackCodec reader(TrackFacts{.codecId = "A_ALAC", .codecPrivate = priv, .samplingFrequency = 8000});
    ASSERT_TRUE(reader.Usable());
    EXPECT_EQ(reader.Next(FromHex("00000000000f0801")), (FrameLength{4096, 44100}));  // the cookie's rate
    EXPECT_EQ(reader.Next(FromHex("000010000004e800")), (FrameLength{628, 44100}));   // has size: 628
  }
  const struct {
    const char* frame;
    std::optional<uint64_t> samples;
  } cases[] = {
      {"200010000004e800", 628},           // a channel pair
      {"600010000004e800", 628},           // an LFE element
      {"800010000004e800", std::nullopt},  // a data element first: no audio to count
      {"0000100000000000", std::nullopt},  // a count of none
      {"0000100000200200", std::nullopt},  // 4097, past the frame length
      {"0000110000000000", std::nullopt},  // 2^31: the count's top bit read
      {"000010000004e8", 628},             // seven bytes are enough
      {"000010000004", std::nullopt},      // six are not
  };
  for (const auto& c : cases) EXPECT_EQ(codec::AlacFrameSamples(FromHex(c.frame), 4096), c.samples) << c.frame;
  EXPECT_FALSE(codec::ParseAlacCookie(FromHex("00000000")).has_value());
  EXPECT_FALSE(TrackCodec(TrackFacts{.codecId = "A_ALAC"}).Usable());
}

TEST(CodecFrames, WavPackCountsRefusedBlocksAsUnknown) {
  EXPECT_EQ(codec::WavPackFrameSamples(FromHex("f0490200")), 150000u);
  EXPECT_FALSE(codec::WavPackFrameSamples(FromHex("f1490200")).has_value());  // one past FFmpeg's bound
  EXPECT_FALSE(codec::WavPackFrameSamples(FromHex("00000000")).has_value());
  EXPECT_FALSE(codec::WavPackFrameSamples(FromHex("44ac00")).has_value());
  EXPECT_FALSE(TrackCodec(TrackFacts{.codecId = "A_WAVPACK4"}).Usable());  // no rate to tell it at
}

TEST(CodecFrames, TtaCountsOnlyWhatAllOfAFrameSays) {
  const auto tracks = LoadPackets();
  const RealTrack& t = tracks.at("tta_mono");
  const Bytes& whole = t.frames[1].bytes;  // 8359 samples
  const Bytes& last = t.frames[2].bytes;   // the stream's last: 1682
  TrackCodec reader(t.facts);
  EXPECT_EQ(reader.FrameGrid(), (FrameLength{8359, 8000}));
  // A head alone says nothing: its residuals would meet "the end" early.
  EXPECT_FALSE(reader.Next(std::span(last).first(codec::kFrameHead), last.size()));
  EXPECT_EQ(reader.Next(last, last.size()), (FrameLength{1682, 8000}));
  EXPECT_EQ(codec::TtaFrameSamples(whole, 8000, 1), 8359u);
  // Bytes past where the residuals end are no frame of that length.
  Bytes longer = last;
  longer.insert(longer.end() - 4, 64, 0xFF);
  EXPECT_NE(codec::TtaFrameSamples(longer, 8000, 1), 1682u);
  EXPECT_FALSE(codec::TtaFrameSamples(Bytes{1, 2, 3, 4}, 8000, 1));
  EXPECT_FALSE(TrackCodec(TrackFacts{.codecId = "A_TTA1", .samplingFrequency = 8000}).Usable());  // no channels
  EXPECT_FALSE(TrackCodec(TrackFacts{.codecId = "A_TTA1", .channels = 1}).Usable());
}

TEST(CodecFrames, PcmCountsWholeSampleFrames) {
  TrackCodec reader({.codecId = "A_PCM/INT/LIT", .samplingFrequency = 44100, .channels = 2, .bitDepth = 24});
  EXPECT_EQ(reader.Next(Bytes(6 * 441)), (FrameLength{441, 44100}));
  EXPECT_EQ(FrameLength(441, 44100).Nanoseconds(), 10000000u);
  EXPECT_EQ(reader.Next(Bytes(6 * 441 + 5)), (FrameLength{441, 44100}));
}

TEST(CodecFrames, XiphLacingStaysInsideTheBytes) {
  EXPECT_FALSE(codec::SplitXiphHeaders(Bytes{}));
  EXPECT_FALSE(codec::SplitXiphHeaders(Bytes{2, 255}));        // a size that never ends
  EXPECT_FALSE(codec::SplitXiphHeaders(Bytes{2, 3, 1, 'a'}));  // sizes past the end
  auto three = codec::SplitXiphHeaders(Bytes{2, 1, 2, 'a', 'b', 'c', 'd'});
  ASSERT_TRUE(three);
  EXPECT_EQ((*three)[0].size(), 1u);
  EXPECT_EQ((*three)[1].size(), 2u);
  EXPECT_EQ((*three)[2].size(), 1u);
}

TEST(CodecFrames, NanosecondsRoundAndDoNotOverflow) {
  EXPECT_EQ((FrameLength{1024, 44100}).Nanoseconds(), 23219955u);  // 23219954.6
  EXPECT_EQ((FrameLength{1, 3}).Nanoseconds(), 333333333u);
  EXPECT_EQ((FrameLength{uint64_t{1} << 40, 48000}).Nanoseconds(), 22906492245333333u);
  EXPECT_EQ((FrameLength{uint64_t{1} << 62, 48000}).Nanoseconds(), UINT64_MAX);  // saturates
}

}  // namespace
