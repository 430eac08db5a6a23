#include <opus/opus.h>
#include <vorbis/codec.h>

#include <cmath>
#include <string_view>

#include "measure/codec/codec.h"

namespace codec {

uint64_t FrameLength::Nanoseconds() const {
  constexpr uint64_t kNs = 1000000000;
  // In two parts so that no product leaves 64 bits; a length past 584 years
  // saturates.
  if (samples / rate > UINT64_MAX / kNs - 1) return UINT64_MAX;
  return samples / rate * kNs + ((samples % rate) * kNs + rate / 2) / rate;
}

// libvorbis's view of the track's three headers, and the block size of the
// packet before.
struct TrackCodec::Vorbis {
  vorbis_info info;
  vorbis_comment comment;
  long shortBlock = 0;
  long previous = 0;
  Vorbis() {
    vorbis_info_init(&info);
    vorbis_comment_init(&comment);
  }
  ~Vorbis() {
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
  }
  Vorbis(const Vorbis&) = delete;
  Vorbis& operator=(const Vorbis&) = delete;

  bool Load(std::span<const uint8_t> codecPrivate) {
    auto headers = SplitXiphHeaders(codecPrivate);
    if (!headers || headers->size() != 3) return false;
    for (size_t i = 0; i < 3; ++i) {
      ogg_packet packet{};
      // libvorbis reads but does not write the packet.
      packet.packet = const_cast<unsigned char*>((*headers)[i].data());
      packet.bytes = static_cast<long>((*headers)[i].size());
      packet.b_o_s = i == 0;
      packet.packetno = static_cast<ogg_int64_t>(i);
      if (vorbis_synthesis_headerin(&info, &comment, &packet) != 0) return false;
    }
    shortBlock = vorbis_info_blocksize(&info, 0);
    previous = shortBlock;
    return shortBlock > 0 && info.rate > 0;
  }
};

namespace {

Codec CodecOf(std::string_view id) {
  // EBML strings may be padded with zero bytes: GStreamer ends its CodecID
  // with one.
  id = id.substr(0, id.find('\0'));
  if (id == "A_OPUS") return Codec::Opus;
  if (id == "A_VORBIS") return Codec::Vorbis;
  if (id == "A_AAC" || id.starts_with("A_AAC/")) return Codec::Aac;
  if (id == "A_MPEG/L1" || id == "A_MPEG/L2" || id == "A_MPEG/L3") return Codec::MpegAudio;
  if (id == "A_FLAC") return Codec::Flac;
  if (id == "A_AC3" || id.starts_with("A_AC3/")) return Codec::Ac3;
  if (id == "A_EAC3") return Codec::Eac3;
  if (id == "A_ALAC") return Codec::Alac;
  if (id == "A_WAVPACK4") return Codec::WavPack;
  if (id == "A_TTA1") return Codec::Tta;
  if (id == "A_PCM/INT/LIT" || id == "A_PCM/INT/BIG" || id == "A_PCM/FLOAT/IEEE") return Codec::Pcm;
  return Codec::Unknown;
}

uint32_t RateOf(double hz) {
  if (!(hz >= 1 && hz <= 1e7)) return 0;  // also NaN
  return static_cast<uint32_t>(std::lround(hz));
}

// A frame plays 1024 (or 960) samples of the AAC core. With SBR the output
// has twice the samples at twice the rate: the same time, so the length is
// told at the output rate where SBR is signalled (by the
// AudioSpecificConfig, an old "/SBR" CodecID, or an OutputSamplingFrequency
// twice the SamplingFrequency).
struct AacSetup {
  uint32_t samples = 1024;
  uint32_t rate = 0;
};
AacSetup AacOf(const TrackFacts& facts, uint32_t trackRate) {
  auto config = ParseAudioSpecificConfig(facts.codecPrivate);
  const uint32_t core = config ? config->coreRate : trackRate;
  uint32_t output = config ? config->outputRate : core;
  AacSetup setup{config ? config->frameLength : 1024, core};
  const uint32_t outputHz = RateOf(facts.outputSamplingFrequency);
  if (output == core &&
      (std::string_view(facts.codecId.c_str()).ends_with("/SBR") || (outputHz != 0 && outputHz == 2 * core)))
    output = 2 * core;
  if (output == 2 * core) {
    setup.samples *= 2;
    setup.rate = output;
  }
  return setup;
}

}  // namespace

TrackCodec::TrackCodec(const TrackFacts& facts) : codec_(CodecOf(facts.codecId)) {
  rate_ = RateOf(facts.samplingFrequency);
  switch (codec_) {
    case Codec::Opus:  // always decoded at 48 kHz, whatever the input was
      rate_ = 48000;
      usable_ = true;
      break;
    case Codec::Vorbis:
      vorbis_ = std::make_unique<Vorbis>();
      usable_ = vorbis_->Load(facts.codecPrivate);
      if (usable_) rate_ = static_cast<uint32_t>(vorbis_->info.rate);
      break;
    case Codec::Aac: {
      const AacSetup aac = AacOf(facts, rate_);
      aacSamples_ = aac.samples;
      rate_ = aac.rate;
      usable_ = rate_ != 0;
      break;
    }
    case Codec::Flac:
      if (auto rate = FlacStreamInfoRate(facts.codecPrivate)) rate_ = *rate;
      usable_ = true;  // most frame headers carry their rate
      break;
    case Codec::MpegAudio:
    case Codec::Ac3:
    case Codec::Eac3:
      usable_ = true;
      break;
    case Codec::Pcm:
      if (facts.channels != 0 && facts.bitDepth != 0 && facts.channels <= 1024 && facts.bitDepth <= 256)
        pcmFrameBytes_ = facts.channels * ((facts.bitDepth + 7) / 8);
      usable_ = pcmFrameBytes_ != 0 && rate_ != 0;
      break;
    case Codec::Alac:
      if (auto cookie = ParseAlacCookie(facts.codecPrivate)) {
        alacSamples_ = cookie->frameLength;
        if (cookie->sampleRate != 0) rate_ = cookie->sampleRate;
      }
      usable_ = alacSamples_ != 0 && rate_ != 0;
      break;
    case Codec::WavPack:
      usable_ = rate_ != 0;
      break;
    case Codec::Tta:
      ttaChannels_ = facts.channels <= UINT32_MAX ? static_cast<uint32_t>(facts.channels) : 0;
      usable_ = TtaFrameLength(rate_) != 0 && ttaChannels_ != 0;
      break;
    case Codec::Unknown:
      break;
  }
}

TrackCodec::~TrackCodec() = default;
TrackCodec::TrackCodec(TrackCodec&&) noexcept = default;
TrackCodec& TrackCodec::operator=(TrackCodec&&) noexcept = default;

std::optional<FrameLength> TrackCodec::FrameGrid() const {
  if (codec_ != Codec::Tta || !usable_) return std::nullopt;
  return FrameLength{TtaFrameLength(rate_), rate_};
}

void TrackCodec::Restart() {
  if (vorbis_) vorbis_->previous = vorbis_->shortBlock;
}

void TrackCodec::StreamStart() {
  if (vorbis_) vorbis_->previous = 0;
}

std::optional<FrameLength> TrackCodec::Next(std::span<const uint8_t> frame) {
  if (!usable_ || frame.empty()) return std::nullopt;
  switch (codec_) {
    case Codec::Opus: {
      if (frame.size() > 0x7FFFFFFF) return std::nullopt;
      const int samples = opus_packet_get_nb_samples(frame.data(), static_cast<opus_int32>(frame.size()), 48000);
      if (samples <= 0) return std::nullopt;
      return FrameLength{static_cast<uint64_t>(samples), 48000};
    }
    case Codec::Vorbis: {
      ogg_packet packet{};
      packet.packet = const_cast<unsigned char*>(frame.data());
      packet.bytes = static_cast<long>(frame.size());
      const long block = vorbis_packet_blocksize(&vorbis_->info, &packet);
      if (block <= 0) return std::nullopt;  // a header or not a Vorbis audio packet
      // A packet completes the overlap of its window with the one before; the
      // stream's first has none before it.
      const uint64_t samples = vorbis_->previous == 0 ? 0 : static_cast<uint64_t>(vorbis_->previous / 4 + block / 4);
      vorbis_->previous = block;
      return FrameLength{samples, rate_};
    }
    case Codec::Aac:
      return FrameLength{aacSamples_, rate_};
    case Codec::MpegAudio:
      return MpegAudioFrames(frame);
    case Codec::Flac:
      return FlacFrame(frame, rate_);
    case Codec::Ac3:
    case Codec::Eac3:
      return Ac3Frames(frame);
    case Codec::Pcm:
      return FrameLength{frame.size() / pcmFrameBytes_, rate_};
    case Codec::Alac:
      if (auto samples = AlacFrameSamples(frame, alacSamples_)) return FrameLength{*samples, rate_};
      return std::nullopt;
    case Codec::WavPack:
      if (auto samples = WavPackFrameSamples(frame)) return FrameLength{*samples, rate_};
      return std::nullopt;
    case Codec::Tta:
      if (auto samples = TtaFrameSamples(frame, rate_, ttaChannels_)) return FrameLength{*samples, rate_};
      return std::nullopt;
    case Codec::Unknown:
      break;
  }
  return std::nullopt;
}

std::optional<FrameLength> TrackCodec::Next(std::span<const uint8_t> head, uint64_t frameSize) {
  if (WantsWholeFrames() && head.size() != frameSize) return std::nullopt;
  if (codec_ != Codec::Pcm) return Next(head);
  if (!usable_ || frameSize == 0) return std::nullopt;
  return FrameLength{frameSize / pcmFrameBytes_, rate_};
}

}  // namespace codec
