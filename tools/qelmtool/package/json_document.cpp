/*
 * Builds the opening members of a result; ordered_json keeps insertion order, so the order of the
 * assignments is the order in the output.
 */
#include "qelmtool/package/json_document.h"

namespace qelm::tool {

nlohmann::ordered_json JsonDocument(const std::string& command, bool fault) {
  nlohmann::ordered_json j;
  j["schema_version"] = kJsonSchemaVersion;
  j["command"] = command;
  j["verdict"] = fault ? "fault" : "ok";
  return j;
}

nlohmann::ordered_json JsonDocument(const std::string& command,
                                    const nlohmann::ordered_json& body) {
  nlohmann::ordered_json j;
  j["schema_version"] = kJsonSchemaVersion;
  j["command"] = command;
  // A body key already set above replaces that value but keeps its place.
  for (const auto& [key, value] : body.items()) j[key] = value;
  return j;
}

}  // namespace qelm::tool
