/*
 * Builds a complete wave file in memory, header first and then one byte per sample of a sine tone.
 * The sizes in the header are worked out from the sample count before any sample is written, so
 * the two must stay in step.
 */
#include "sim/cue_sound.h"

#include <cmath>

namespace qelm::sim {

namespace {

// Lowest byte first, as RIFF requires: 8000 becomes 40 1F 00 00 in hex.
void Put32(std::vector<std::uint8_t>& v, std::uint32_t x) {
  for (int i = 0; i < 4; ++i) v.push_back(static_cast<std::uint8_t>(x >> (8 * i)));
}
void Put16(std::vector<std::uint8_t>& v, std::uint16_t x) {
  v.push_back(static_cast<std::uint8_t>(x));
  v.push_back(static_cast<std::uint8_t>(x >> 8));
}
void PutTag(std::vector<std::uint8_t>& v, const char* tag) {
  for (int i = 0; i < 4; ++i) v.push_back(static_cast<std::uint8_t>(tag[i]));
}

}  // namespace

std::vector<std::uint8_t> MakeCueWav(unsigned frequencyHz, unsigned milliseconds) {
  constexpr std::uint32_t kRate = 8000;
  const std::uint32_t samples = kRate * milliseconds / 1000;
  std::vector<std::uint8_t> v;
  PutTag(v, "RIFF");
  // Counts the bytes after this field: 4 for WAVE, 24 for the fmt chunk and 8 for the data header.
  // 250 ms gives 2000 samples and a size of 2036.
  Put32(v, 36 + samples + samples % 2);
  PutTag(v, "WAVE");
  PutTag(v, "fmt ");
  Put32(v, 16);
  Put16(v, 1);  // PCM
  Put16(v, 1);  // mono
  Put32(v, kRate);
  Put32(v, kRate);  // bytes per second
  Put16(v, 1);      // block align
  Put16(v, 8);      // bits per sample
  PutTag(v, "data");
  Put32(v, samples);
  for (std::uint32_t i = 0; i < samples; ++i) {
    const double s = std::sin(2.0 * 3.14159265358979 * frequencyHz * i / kRate);
    // 8-bit PCM is unsigned with silence at 128, so the tone swings between 80 and 176.
    v.push_back(static_cast<std::uint8_t>(128 + std::lround(48.0 * s)));
  }
  if (samples % 2 != 0) v.push_back(0);  // RIFF chunks are padded to even length
  return v;
}

}  // namespace qelm::sim
