// The one shape every --json result of qelmtool has: an object that begins with the version of
// the contract, the command that wrote it and its verdict, with every key in snake_case as in the
// device's own events.jsonl. The schemas of docs/schemas/ describe each command's object.
#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace qelm::tool {

// Raised when a key of a result is renamed, removed or changes its meaning; a new key leaves it as
// it is. CHANGELOG.md tells what each version changed.
inline constexpr int kJsonSchemaVersion = 1;

// {"schema_version": 1, "command": command, "verdict": "ok" or "fault"}, for the command's
// members to follow.
nlohmann::ordered_json JsonDocument(const std::string& command, bool fault);

// The same for a structure that other results carry too (a TOC, a NAND map) and that holds its
// own verdict: schema_version and command, then the structure's members in their order.
nlohmann::ordered_json JsonDocument(const std::string& command, const nlohmann::ordered_json& body);

}  // namespace qelm::tool
