// What each fact of the platform probe stands for: what the simulation does there and what a
// device that answers otherwise changes for the shell. Facts of the device's own state (its
// drivers, flash, partition, boot key) are what a device folder has to model rather than ways of
// the platform, and are told apart.
#pragma once

#include <string>

namespace qelm::tool {

enum class FactKind {
  kPlatform,     // a way of the platform, which the simulation models
  kDeviceState,  // the device's own state, which a device folder models
  kNotCompared,  // about the probe itself, or a fact only one side can observe
};

struct FactNote {
  FactKind kind = FactKind::kPlatform;
  std::string topic;       // a few words naming the group of facts
  std::string simulation;  // what the simulation does
  std::string shell;       // what a device that answers otherwise changes for the shell
};

// The note of the group key belongs to; a general one for a key no group names.
const FactNote& NoteFor(const std::string& key);

}  // namespace qelm::tool
