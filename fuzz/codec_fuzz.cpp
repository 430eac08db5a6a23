// libFuzzer target for the codec frame readers. The input picks a CodecID
// (first byte) and the track's shape (second byte), carries a CodecPrivate (a 16-bit length, then its bytes) and
// then frames, each a 16-bit length and its bytes. The promises: no read
// outside the bytes, and every length it gives is one a frame can have.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "measure/codec/codec.h"

namespace {

const char* const kCodecIds[] = {
    "A_OPUS", "A_VORBIS",  "A_AAC",  "A_AAC/MPEG4/LC/SBR", "A_MPEG/L3",     "A_MPEG/L2",
    "A_FLAC", "A_AC3",     "A_EAC3", "A_PCM/INT/LIT",      "A_PCM/INT/BIG", "A_PCM/FLOAT/IEEE",
    "V_VP8",  "A_MPEG/L1", "A_ALAC", "A_WAVPACK4",         "A_TTA1"};

std::span<const uint8_t> Take(std::span<const uint8_t>& in) {
  if (in.size() < 2) {
    auto rest = in;
    in = {};
    return rest;
  }
  size_t n = size_t{in[0]} << 8 | in[1];
  in = in.subspan(2);
  n = n < in.size() ? n : in.size();
  auto part = in.first(n);
  in = in.subspan(n);
  return part;
}

void Check(bool promise) {
  if (!promise) std::abort();
}

void CheckLength(const std::optional<codec::FrameLength>& length) {
  if (!length) return;
  Check(length->rate != 0);
  (void)length->Nanoseconds();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::span<const uint8_t> in(data, size);
  if (in.size() < 2) return 0;
  codec::TrackFacts facts;
  facts.codecId = kCodecIds[in[0] % std::size(kCodecIds)];
  const uint8_t shape = in[1];
  in = in.subspan(2);
  auto priv = Take(in);
  facts.codecPrivate.assign(priv.begin(), priv.end());
  facts.samplingFrequency = (shape & 0x80) ? 0 : 44100;
  facts.outputSamplingFrequency = (shape & 0x40) ? 88200 : 0;
  facts.channels = (shape >> 4) & 3;
  facts.bitDepth = 16;

  // The hand-written readers on their own, on the CodecPrivate as well.
  CheckLength(codec::MpegAudioFrames(priv));
  CheckLength(codec::FlacFrame(priv, 48000));
  CheckLength(codec::Ac3Frames(priv));
  (void)codec::ParseAudioSpecificConfig(priv);
  (void)codec::FlacStreamInfoRate(priv);
  if (auto samples = codec::TtaFrameSamples(priv, 8000, 1 + (shape & 3))) Check(*samples >= 1 && *samples <= 8359);
  if (auto headers = codec::SplitXiphHeaders(priv)) {
    size_t total = 0;
    for (auto h : *headers) {
      Check(h.data() >= priv.data() && h.data() + h.size() <= priv.data() + priv.size());
      total += h.size();
    }
    Check(total <= priv.size());
  }

  codec::TrackCodec reader(facts);
  while (!in.empty()) {
    auto frame = Take(in);
    auto length = reader.Next(frame);
    CheckLength(length);
    if (length && reader.codec() == codec::Codec::Opus) Check(length->samples <= 5760);  // 120 ms
    if (length && reader.codec() == codec::Codec::Pcm) Check(length->samples <= frame.size());
    if (length && reader.codec() == codec::Codec::Vorbis) Check(length->samples <= 4096);  // 8192 / 4 twice
    if (length && reader.codec() == codec::Codec::Tta) Check(length->samples <= codec::TtaFrameLength(44100));
    if (!reader.Usable()) Check(!length);
    if (shape & 1) reader.Restart();
  }
  return 0;
}
