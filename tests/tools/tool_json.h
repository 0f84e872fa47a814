// The one JSON document a qelmtool run wrote on stdout.
#pragma once

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/tool_run.h"

namespace qelm::testing {

// The document, or a discarded value (and a failed test) when stdout is not one.
inline nlohmann::json Json(const ToolResult& r) {
  nlohmann::json j = nlohmann::json::parse(r.out, nullptr, false);
  EXPECT_FALSE(j.is_discarded()) << r.out;
  return j;
}

}  // namespace qelm::testing
