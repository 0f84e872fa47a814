// Puts a starting state onto a device folder: a copy of the search's template device (provisioned,
// running an OS image from an earlier update), then what the state says. Removal folders that
// this shell left are made by the shell itself, in boots before the state's own, so that they
// carry whatever mark the shell gives its removal folders.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "reliability/reliability_support.h"
#include "search/start_state.h"

namespace qelm::search {

namespace fs = std::filesystem;

// The device every state starts from, made once per run.
struct Template {
  fs::path dir;
  reliability::OsImage oldOs;  // on the flash and in the TOC
  reliability::Bytes oldBootloader;
};

[[nodiscard]] bool MakeTemplate(const fs::path& dir, Template* out, std::string* error);

// The images of a state as the flash holds them once written, in the state's order.
std::vector<reliability::OsImage> OsImagesOf(const StartState& state);
std::vector<reliability::Bytes> BootloadersOf(const StartState& state);

// The device of the state in dir (replaced when it exists). False with a message when the state
// could not be made, which is the search's own failure, not the shell's.
[[nodiscard]] bool BuildState(const StartState& state, const Template& base, const fs::path& dir,
                              std::string* error);

}  // namespace qelm::search
