// How long a compressed audio frame plays, read from the frame itself: for
// the frames a muxer stored without BlockDuration or DefaultDuration. No Qt,
// no file access: the caller hands over the bytes it has read.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "matroska/track.h"

namespace codec {

// The facts of one Matroska TrackEntry that a frame's length depends on.
using ::TrackFacts;

// The bytes of a frame's start that every reader here needs: FLAC's longest
// frame header.
constexpr size_t kFrameHead = 16;

enum class Codec { Unknown, Opus, Vorbis, Aac, MpegAudio, Flac, Ac3, Eac3, Pcm, Alac, WavPack, Tta };

// A frame's length as a count of samples at a rate.
struct FrameLength {
  uint64_t samples = 0;
  uint32_t rate = 0;             // Hz, never 0
  uint64_t Nanoseconds() const;  // rounded to the nearest
  friend bool operator==(const FrameLength&, const FrameLength&) = default;
};

// Reads the length of the frames of one track, in the order they are stored
// (their decode order). Vorbis needs the previous packet of the same track:
// feed a track's frames in order through Next() and Restart() where the run
// of frames breaks (a seek, another Cluster not read). The first Vorbis packet
// after Restart() counts as if a short block came before it, as FFmpeg's
// Vorbis parser does; after StreamStart() it plays nothing (it only opens the
// first window); every other codec's frames stand alone.
class TrackCodec {
 public:
  explicit TrackCodec(const TrackFacts& facts);
  ~TrackCodec();
  TrackCodec(TrackCodec&&) noexcept;
  TrackCodec& operator=(TrackCodec&&) noexcept;

  Codec codec() const { return codec_; }
  // False for a codec this reader does not know, or headers it could not use
  // (no Vorbis headers, no sample rate for PCM or FLAC...).
  bool Usable() const { return usable_; }
  // A frame's length is told only by all of its bytes.
  bool WantsWholeFrames() const { return codec_ == Codec::Tta; }
  // The length every frame of the stream but its last has, from the stream's
  // start, where the codec fixes it (TTA); nothing for the rest.
  std::optional<FrameLength> FrameGrid() const;

  // The length of one frame (one frame of a lace), or nothing when the bytes
  // do not say it. A frame of several MPEG audio, AC-3 or E-AC-3 syncframes
  // counts them all.
  std::optional<FrameLength> Next(std::span<const uint8_t> frame);
  // The same from a frame's first bytes (`head`, kFrameHead of them are enough,
  // but for TTA, whose frames are read whole) and its whole size: a frame that
  // holds several syncframes counts those whose headers lie in `head`.
  std::optional<FrameLength> Next(std::span<const uint8_t> head, uint64_t frameSize);
  void Restart();
  // The next frame is the stream's first: a Vorbis decoder gives it no samples.
  void StreamStart();

 private:
  struct Vorbis;
  Codec codec_ = Codec::Unknown;
  bool usable_ = false;
  uint32_t rate_ = 0;           // the track's rate where the frames do not carry it
  uint32_t aacSamples_ = 1024;  // at rate_
  uint64_t pcmFrameBytes_ = 0;
  uint32_t alacSamples_ = 0;  // the cookie's frame length
  uint32_t ttaChannels_ = 0;
  std::unique_ptr<Vorbis> vorbis_;
};

// The hand-written frame readers, each bounds-checked on its own bytes (for
// the tests and the fuzz target).
struct AacConfig {
  uint32_t coreRate = 0;        // the AAC core's sampling rate
  uint32_t outputRate = 0;      // doubled when SBR is signalled
  uint32_t frameLength = 1024;  // 960 with frameLengthFlag
  bool sbr = false;
};
std::optional<AacConfig> ParseAudioSpecificConfig(std::span<const uint8_t> bytes);
std::optional<FrameLength> MpegAudioFrames(std::span<const uint8_t> frame);
// streamRate: the STREAMINFO rate, for a frame header that refers to it (0: none).
std::optional<FrameLength> FlacFrame(std::span<const uint8_t> frame, uint32_t streamRate);
std::optional<uint32_t> FlacStreamInfoRate(std::span<const uint8_t> codecPrivate);
std::optional<FrameLength> Ac3Frames(std::span<const uint8_t> frame);
// ALAC's cookie (ALACSpecificConfig, bare or in its 'alac' atom).
struct AlacConfig {
  uint32_t frameLength = 0;
  uint32_t sampleRate = 0;
};
std::optional<AlacConfig> ParseAlacCookie(std::span<const uint8_t> codecPrivate);
// A frame's samples: the count its header carries (a stream's last, short
// frame), else the cookie's frame length.
std::optional<uint64_t> AlacFrameSamples(std::span<const uint8_t> frame, uint32_t frameLength);
// A Matroska WavPack frame's samples: its first block's count (the block
// header as Matroska keeps it starts with it, little-endian).
std::optional<uint64_t> WavPackFrameSamples(std::span<const uint8_t> frame);
// TTA: every frame of a stream holds TtaFrameLength(rate) samples (1.045 s),
// but its last. A frame's own count is where its residuals, Rice codes whose
// parameters adapt as they go, meet the CRC-32 that ends the frame: the
// first count that reaches the byte before it, else the whole length.
uint32_t TtaFrameLength(uint32_t rate);
std::optional<uint64_t> TtaFrameSamples(std::span<const uint8_t> frame, uint32_t rate, uint32_t channels);
// Vorbis CodecPrivate: the three headers, Xiph-laced.
std::optional<std::vector<std::span<const uint8_t>>> SplitXiphHeaders(std::span<const uint8_t> codecPrivate);

}  // namespace codec
