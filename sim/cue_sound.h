// Short valid .wav files for the cues of a new device.
#pragma once

#include <cstdint>
#include <vector>

namespace qelm::sim {

// A RIFF/WAVE file: 8 kHz, 8-bit mono PCM, a tone of the given pitch for the given time.
std::vector<std::uint8_t> MakeCueWav(unsigned frequencyHz, unsigned milliseconds);

}  // namespace qelm::sim
