// Frame headers read by hand, where no Debian library answers "how many
// samples": every read is checked against the frame's own bytes.
#include <array>
#include <vector>

#include "measure/codec/codec.h"

namespace codec {

namespace {

// MSB-first bit reader that reports running out instead of reading past.
class Bits {
 public:
  explicit Bits(std::span<const uint8_t> bytes) : bytes_(bytes) {}
  std::optional<uint32_t> Read(unsigned count) {
    if (count > 32 || pos_ + count > bytes_.size() * 8) return std::nullopt;
    uint32_t value = 0;
    for (unsigned i = 0; i < count; ++i, ++pos_)
      value = (value << 1) | ((static_cast<uint32_t>(bytes_[pos_ / 8]) >> (7 - pos_ % 8)) & 1u);
    return value;
  }
  size_t Left() const { return bytes_.size() * 8 - pos_; }

 private:
  std::span<const uint8_t> bytes_;
  size_t pos_ = 0;
};

// ISO/IEC 14496-3 samplingFrequencyIndex.
constexpr std::array<uint32_t, 13> kAacRates = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                                22050, 16000, 12000, 11025, 8000,  7350};

std::optional<uint32_t> AacObjectType(Bits& b) {
  auto type = b.Read(5);
  if (type && *type == 31) {
    auto ext = b.Read(6);
    if (!ext) return std::nullopt;
    return 32 + *ext;
  }
  return type;
}

std::optional<uint32_t> AacRate(Bits& b) {
  auto index = b.Read(4);
  if (!index) return std::nullopt;
  if (*index == 15) return b.Read(24);
  if (*index >= kAacRates.size()) return std::nullopt;
  return kAacRates[*index];
}

constexpr uint32_t kAacSbr = 5, kAacPs = 29;

// Explicit, hierarchical SBR signalling: the extension's rate, then the core's
// object type, which it gives.
std::optional<uint32_t> ReadExplicitSbr(Bits& b, AacConfig& config) {
  auto extRate = AacRate(b);
  auto type = AacObjectType(b);
  if (!extRate || !type || *extRate == 0) return std::nullopt;
  config.sbr = true;
  config.outputRate = *extRate;
  return type;
}

// The object types whose config is a GASpecificConfig.
bool CarriesGaConfig(uint32_t type) {
  static constexpr uint32_t kGa[] = {1, 2, 3, 4, 6, 7, 17, 19, 20, 21, 22, 23};
  bool ga = false;
  for (uint32_t t : kGa) ga = ga || type == t;
  return ga;
}

// Steps over the rest of a GASpecificConfig after its frameLengthFlag, up to
// and with epConfig; false when the bytes end before.
bool SkipGaConfig(Bits& b, uint32_t type) {
  auto dependsOnCore = b.Read(1);
  if (!dependsOnCore || (*dependsOnCore && !b.Read(14))) return false;
  auto extensionFlag = b.Read(1);
  if (!extensionFlag) return false;
  if ((type == 6 || type == 20) && !b.Read(3)) return false;
  if (*extensionFlag) {
    if (type == 22 && !b.Read(16)) return false;
    if ((type == 17 || type == 19 || type == 20 || type == 23) && !b.Read(3)) return false;
    if (!b.Read(1)) return false;
  }
  return !(type >= 17 && type <= 27) || b.Read(2).has_value();  // epConfig
}

// Backward-compatible SBR signalling: syncExtensionType 0x2b7.
void ReadSyncExtension(Bits& b, AacConfig& config) {
  if (b.Left() < 16 || b.Read(11) != 0x2b7u) return;
  auto extType = AacObjectType(b);
  if (extType != kAacSbr || b.Read(1) != 1u) return;
  auto extRate = AacRate(b);
  if (extRate && *extRate != 0) {
    config.sbr = true;
    config.outputRate = *extRate;
  }
}

}  // namespace

// AudioSpecificConfig up to the frame length and the SBR signalling; a
// program_config_element (channelConfiguration 0) ends the read before the
// backward-compatible SBR extension, which then counts as absent.
std::optional<AacConfig> ParseAudioSpecificConfig(std::span<const uint8_t> bytes) {
  Bits b(bytes);
  auto type = AacObjectType(b);
  auto rate = AacRate(b);
  auto channels = b.Read(4);
  if (!type || !rate || !channels || *rate == 0) return std::nullopt;
  AacConfig config;
  config.coreRate = config.outputRate = *rate;
  if (*type == kAacSbr || *type == kAacPs) {
    type = ReadExplicitSbr(b, config);
    if (!type) return std::nullopt;
  }
  // GASpecificConfig's first bit, for the object types that carry one.
  if (!CarriesGaConfig(*type)) return config;
  auto frameLengthFlag = b.Read(1);
  if (!frameLengthFlag) return std::nullopt;
  config.frameLength = *frameLengthFlag ? 960 : 1024;
  if (config.sbr || *channels == 0) return config;
  if (SkipGaConfig(b, *type)) ReadSyncExtension(b, config);
  return config;
}

namespace {

struct MpegHeader {
  uint32_t samples, rate, bytes;  // bytes 0: free format, length unknown
};

std::optional<MpegHeader> ReadMpegHeader(std::span<const uint8_t> f) {
  if (f.size() < 4 || f[0] != 0xFF || (f[1] & 0xE0) != 0xE0) return std::nullopt;
  const unsigned version = (f[1] >> 3) & 3;  // 0: 2.5, 1: reserved, 2: 2, 3: 1
  const unsigned layer = (f[1] >> 1) & 3;    // 1: III, 2: II, 3: I
  const unsigned bitrateIndex = f[2] >> 4;
  const unsigned rateIndex = (f[2] >> 2) & 3;
  const unsigned padding = (f[2] >> 1) & 1;
  if (version == 1 || layer == 0 || bitrateIndex == 15 || rateIndex == 3) return std::nullopt;
  static constexpr uint32_t kRates[3] = {44100, 48000, 32000};
  const uint32_t rate = kRates[rateIndex] >> (version == 3 ? 0 : version == 2 ? 1 : 2);
  const bool mpeg1 = version == 3;
  const uint32_t samples = layer == 3 ? 384 : (layer == 2 || mpeg1) ? 1152 : 576;
  // Bit rates in kbit/s by [MPEG-1 or not][layer I, II, III][index].
  static constexpr uint16_t kKbps[2][3][15] = {{{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
                                                {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
                                                {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}},
                                               {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
                                                {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
                                                {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}}};
  const uint32_t bitrate = kKbps[mpeg1 ? 1 : 0][3 - layer][bitrateIndex] * 1000u;
  uint32_t bytes = 0;
  if (bitrate != 0) {
    // Frame length: samples / 8 bytes per bit per second, in slots of 4 bytes
    // for layer I, plus the padding slot.
    bytes = layer == 3 ? (12 * bitrate / rate + padding) * 4 : samples / 8 * bitrate / rate + padding;
  }
  return MpegHeader{samples, rate, bytes};
}

}  // namespace

// Counts the MPEG audio frames that follow each other from the first byte;
// a frame that lies only partly in the bytes still counts (its header says
// its length).
std::optional<FrameLength> MpegAudioFrames(std::span<const uint8_t> frame) {
  auto first = ReadMpegHeader(frame);
  if (!first) return std::nullopt;
  FrameLength length{first->samples, first->rate};
  size_t pos = first->bytes;
  while (first->bytes != 0 && pos < frame.size()) {
    auto next = ReadMpegHeader(frame.subspan(pos));
    if (!next || next->rate != first->rate || next->bytes == 0) break;
    length.samples += next->samples;
    pos += next->bytes;
  }
  return length;
}

namespace {

// FLAC's CRC-8 (polynomial x^8 + x^2 + x + 1) over a frame header.
uint8_t Crc8(std::span<const uint8_t> bytes) {
  uint8_t crc = 0;
  for (uint8_t byte : bytes) {
    crc ^= byte;
    for (int i = 0; i < 8; ++i) crc = static_cast<uint8_t>((crc & 0x80) ? (crc << 1) ^ 0x07 : crc << 1);
  }
  return crc;
}

// The frame or sample number, coded like UTF-8 in 1 to 7 bytes from `pos`:
// the position behind it.
std::optional<size_t> SkipCodedNumber(std::span<const uint8_t> f, size_t pos) {
  const uint8_t lead = f[pos];
  size_t extra = 0;
  if (lead >= 0x80) {
    if (lead == 0xFF || (lead & 0xC0) == 0x80) return std::nullopt;
    while (lead & (0x40 >> extra)) ++extra;
  }
  pos += 1 + extra;
  if (pos > f.size()) return std::nullopt;
  for (size_t i = pos - extra; i < pos; ++i)
    if ((f[i] & 0xC0) != 0x80) return std::nullopt;
  return pos;
}

// The block size in samples; codes 6 and 7 keep it at `pos` (8 or 16 bits, less one).
std::optional<uint64_t> FlacBlockSize(std::span<const uint8_t> f, unsigned sizeCode, size_t& pos) {
  if (sizeCode == 1) return 192;
  if (sizeCode <= 5) return 576u << (sizeCode - 2);
  if (sizeCode >= 8) return 256u << (sizeCode - 8);
  const size_t n = sizeCode == 6 ? 1 : 2;
  if (pos + n > f.size()) return std::nullopt;
  const uint32_t samples = (n == 1 ? uint32_t{f[pos]} : static_cast<uint32_t>(f[pos] << 8 | f[pos + 1])) + 1u;
  pos += n;
  return samples;
}

// The sample rate: from the table, the stream's (code 0), or kept at `pos`
// (codes 12 to 14); 0 when none is known.
std::optional<uint32_t> FlacRate(std::span<const uint8_t> f, unsigned rateCode, uint32_t streamRate, size_t& pos) {
  static constexpr uint32_t kRates[12] = {0,     88200, 176400, 192000, 8000,  16000,
                                          22050, 24000, 32000,  44100,  48000, 96000};
  if (rateCode == 0) return streamRate;
  if (rateCode < 12) return kRates[rateCode];
  const size_t n = rateCode == 12 ? 1 : 2;
  if (pos + n > f.size()) return std::nullopt;
  const uint32_t v = n == 1 ? f[pos] : static_cast<uint32_t>(f[pos] << 8 | f[pos + 1]);
  pos += n;
  return rateCode == 12 ? v * 1000 : rateCode == 13 ? v : v * 10;
}

}  // namespace

std::optional<FrameLength> FlacFrame(std::span<const uint8_t> f, uint32_t streamRate) {
  if (f.size() < 5 || f[0] != 0xFF || (f[1] & 0xFE) != 0xF8) return std::nullopt;
  const unsigned sizeCode = f[2] >> 4;
  const unsigned rateCode = f[2] & 0xF;
  if (sizeCode == 0 || rateCode == 15) return std::nullopt;
  const auto numberEnd = SkipCodedNumber(f, 4);
  if (!numberEnd) return std::nullopt;
  size_t pos = *numberEnd;
  const auto samples = FlacBlockSize(f, sizeCode, pos);
  if (!samples) return std::nullopt;
  const auto rate = FlacRate(f, rateCode, streamRate, pos);
  if (!rate || pos >= f.size() || Crc8(f.first(pos)) != f[pos] || *rate == 0) return std::nullopt;
  return FrameLength{*samples, *rate};
}

std::optional<uint32_t> FlacStreamInfoRate(std::span<const uint8_t> p) {
  // "fLaC", a metadata block header (type 0 = STREAMINFO, 24-bit length 34),
  // then min/max block size (2+2), min/max frame size (3+3) and 20 bits of
  // sample rate. Some muxers leave out the "fLaC".
  size_t at = p.size() >= 4 && p[0] == 'f' && p[1] == 'L' && p[2] == 'a' && p[3] == 'C' ? 4 : 0;
  if (p.size() < at + 4 + 13 || (p[at] & 0x7F) != 0) return std::nullopt;
  const size_t s = at + 4 + 10;
  const uint32_t rate = static_cast<uint32_t>(p[s] << 12 | p[s + 1] << 4 | p[s + 2] >> 4);
  if (rate == 0) return std::nullopt;
  return rate;
}

namespace {

struct Ac3Header {
  uint32_t samples, rate, bytes;
  bool counts;  // false for an E-AC-3 dependent substream or another program
};

std::optional<Ac3Header> ReadAc3Header(std::span<const uint8_t> f) {
  if (f.size() < 6 || f[0] != 0x0B || f[1] != 0x77) return std::nullopt;
  const unsigned bsid = f[5] >> 3;
  static constexpr uint32_t kRates[3] = {48000, 44100, 32000};
  if (bsid <= 10) {  // AC-3; 9 and 10 are its half and quarter rates
    const unsigned fscod = f[4] >> 6, frmsizecod = f[4] & 0x3F;
    if (fscod == 3 || frmsizecod >= 38) return std::nullopt;
    static constexpr uint16_t kKbps[19] = {32,  40,  48,  56,  64,  80,  96,  112, 128, 160,
                                           192, 224, 256, 320, 384, 448, 512, 576, 640};
    const uint32_t kbps = kKbps[frmsizecod / 2];
    // 16-bit words per syncframe of 1536 samples.
    const uint32_t words = fscod == 0 ? kbps * 2 : fscod == 2 ? kbps * 3 : kbps * 96000 / 44100 + (frmsizecod & 1);
    const unsigned shift = bsid > 8 ? bsid - 8 : 0;
    return Ac3Header{1536, kRates[fscod] >> shift, words * 2, true};
  }
  if (bsid > 16) return std::nullopt;
  // E-AC-3: strmtyp(2) substreamid(3) frmsiz(11) fscod(2) fscod2/numblkscod(2).
  const unsigned strmtyp = f[2] >> 6, substreamid = (f[2] >> 3) & 7;
  const uint32_t frmsiz = static_cast<uint32_t>((f[2] & 7) << 8 | f[3]);
  const unsigned fscod = f[4] >> 6, code2 = (f[4] >> 4) & 3;
  if (strmtyp == 3) return std::nullopt;
  uint32_t rate = 0, blocks = 6;
  if (fscod == 3) {
    if (code2 == 3) return std::nullopt;
    rate = kRates[code2] / 2;
  } else {
    static constexpr uint32_t kBlocks[4] = {1, 2, 3, 6};
    rate = kRates[fscod];
    blocks = kBlocks[code2];
  }
  return Ac3Header{256 * blocks, rate, (frmsiz + 1) * 2, strmtyp != 1 && substreamid == 0};
}

}  // namespace

// Every syncframe in the bytes counts once: an E-AC-3 frame may carry
// dependent substreams (more channels of the same time) after its own.
std::optional<FrameLength> Ac3Frames(std::span<const uint8_t> frame) {
  auto first = ReadAc3Header(frame);
  if (!first || !first->counts) return std::nullopt;
  FrameLength length{first->samples, first->rate};
  size_t pos = first->bytes;
  while (pos < frame.size()) {
    auto next = ReadAc3Header(frame.subspan(pos));
    if (!next || next->rate != first->rate) break;
    if (next->counts) length.samples += next->samples;
    pos += next->bytes;
  }
  return length;
}

std::optional<AlacConfig> ParseAlacCookie(std::span<const uint8_t> p) {
  constexpr size_t kConfig = 24, kAtomHead = 12;
  if (p.size() >= kAtomHead + kConfig && p[4] == 'a' && p[5] == 'l' && p[6] == 'a' && p[7] == 'c')
    p = p.subspan(kAtomHead);
  if (p.size() < kConfig) return std::nullopt;
  const auto be32 = [&](size_t at) {
    return uint32_t{p[at]} << 24 | uint32_t{p[at + 1]} << 16 | uint32_t{p[at + 2]} << 8 | p[at + 3];
  };
  AlacConfig c{be32(0), be32(20)};
  if (c.frameLength == 0) return std::nullopt;
  return c;
}

std::optional<uint64_t> AlacFrameSamples(std::span<const uint8_t> f, uint32_t frameLength) {
  // The first element: its tag (3 bits: a single, pair or LFE channel
  // element), 4 bits of instance, 12 unused, then the "has size" flag, the
  // shift (2 bits), the escape flag and, with the flag, the 32-bit count.
  constexpr size_t kHead = 7;
  if (f.size() < kHead) return std::nullopt;
  const unsigned tag = f[0] >> 5;
  if (tag != 0 && tag != 1 && tag != 3) return std::nullopt;
  if (!((f[2] >> 4) & 1)) return frameLength;
  const uint32_t count = uint32_t{f[2] & 1u} << 31 | uint32_t{f[3]} << 23 | uint32_t{f[4]} << 15 | uint32_t{f[5]} << 7 |
                         uint32_t{f[6]} >> 1;
  // FFmpeg refuses a count of none or beyond the frame length.
  if (count == 0 || count > frameLength) return std::nullopt;
  return count;
}

std::optional<uint64_t> WavPackFrameSamples(std::span<const uint8_t> f) {
  constexpr uint32_t kMaxSamples = 150000;  // FFmpeg's decoder refuses a block of more
  if (f.size() < 4) return std::nullopt;
  const uint32_t samples = uint32_t{f[0]} | uint32_t{f[1]} << 8 | uint32_t{f[2]} << 16 | uint32_t{f[3]} << 24;
  if (samples == 0 || samples > kMaxSamples) return std::nullopt;
  return samples;
}

namespace {

// TTA's adaptive Rice state of one channel, as every frame starts it.
struct TtaRice {
  uint32_t k0 = 10, k1 = 10;
  uint32_t sum0 = 1u << 14, sum1 = 1u << 14;
};

// 2^(k+4), the bound a sum is held to; k never passes 27 (a sum is 32 bits).
uint64_t TtaBound(uint32_t k) { return uint64_t{1} << (k + 4); }

// LSB-first bits, as TTA writes them.
class LsbBits {
 public:
  LsbBits(std::span<const uint8_t> bytes, uint64_t endBit) : bytes_(bytes), end_(endBit) {}
  std::optional<uint32_t> Bit() {
    if (pos_ >= end_) return std::nullopt;
    const uint32_t bit = (static_cast<uint32_t>(bytes_[static_cast<size_t>(pos_ / 8)]) >> (pos_ % 8)) & 1u;
    ++pos_;
    return bit;
  }
  std::optional<uint32_t> Read(uint32_t count) {
    if (end_ - pos_ < count) return std::nullopt;
    uint32_t value = 0;
    for (uint32_t i = 0; i < count; ++i) value |= *Bit() << i;
    return value;
  }
  uint64_t Pos() const { return pos_; }

 private:
  std::span<const uint8_t> bytes_;
  uint64_t end_;
  uint64_t pos_ = 0;
};

// Steps over one residual: a unary count (ones ended by a zero), then k bits;
// the sums it adds to move k as the decoder moves it. False where the bits
// run out or k passes what a decoder takes.
bool SkipTtaResidual(LsbBits& bits, TtaRice& r) {
  constexpr uint32_t kMaxK = 25;
  uint32_t unary = 0;
  for (;;) {
    const auto bit = bits.Bit();
    if (!bit) return false;
    if (*bit == 0) break;
    ++unary;
  }
  const bool deep = unary != 0;
  const uint32_t k = deep ? r.k1 : r.k0;
  if (deep) --unary;
  if (k > kMaxK) return false;
  const auto low = bits.Read(k);
  if (!low) return false;
  // Unsigned and wrapping, as the decoder's own arithmetic.
  uint32_t value = (unary << k) + *low;
  if (deep) {
    r.sum1 += value - (r.sum1 >> 4);
    if (r.k1 > 0 && r.sum1 < TtaBound(r.k1))
      --r.k1;
    else if (r.sum1 > TtaBound(r.k1 + 1))
      ++r.k1;
    value += 1u << r.k0;
  }
  r.sum0 += value - (r.sum0 >> 4);
  if (r.k0 > 0 && r.sum0 < TtaBound(r.k0))
    --r.k0;
  else if (r.sum0 > TtaBound(r.k0 + 1))
    ++r.k0;
  return true;
}

}  // namespace

uint32_t TtaFrameLength(uint32_t rate) { return static_cast<uint32_t>(uint64_t{rate} * 256 / 245); }

std::optional<uint64_t> TtaFrameSamples(std::span<const uint8_t> f, uint32_t rate, uint32_t channels) {
  constexpr uint64_t kCrcBytes = 4;
  const uint64_t full = TtaFrameLength(rate);
  constexpr uint32_t kMaxChannels = 64;
  if (full == 0 || channels == 0 || channels > kMaxChannels || f.size() <= kCrcBytes) return std::nullopt;
  // The residuals end at the byte before the CRC-32: a frame of fewer samples
  // (a stream's last) is one whose residuals reach that byte early.
  const uint64_t dataBytes = f.size() - kCrcBytes;
  LsbBits bits(f, dataBytes * 8);
  std::vector<TtaRice> rice(channels);
  std::optional<uint64_t> shorter;
  for (uint64_t i = 1; i <= full; ++i) {
    for (uint32_t c = 0; c < channels; ++c) {
      if (!SkipTtaResidual(bits, rice[c])) return shorter;
    }
    if (!shorter && i < full && (bits.Pos() + 7) / 8 == dataBytes) shorter = i;
  }
  // Every sample of a whole frame fits before its CRC-32.
  return full;
}

std::optional<std::vector<std::span<const uint8_t>>> SplitXiphHeaders(std::span<const uint8_t> p) {
  // Count of packets - 1, then each length but the last as runs of 255 plus a
  // final byte below 255; the last packet takes the rest.
  if (p.empty()) return std::nullopt;
  const size_t count = size_t{p[0]} + 1;
  size_t pos = 1;
  std::vector<size_t> sizes;
  for (size_t i = 0; i + 1 < count; ++i) {
    size_t size = 0;
    for (;;) {
      if (pos >= p.size()) return std::nullopt;
      const uint8_t byte = p[pos++];
      size += byte;
      if (byte != 255) break;
    }
    sizes.push_back(size);
  }
  std::vector<std::span<const uint8_t>> packets;
  for (size_t size : sizes) {
    if (size > p.size() - pos) return std::nullopt;
    packets.push_back(p.subspan(pos, size));
    pos += size;
  }
  packets.push_back(p.subspan(pos));
  return packets;
}

}  // namespace codec
