#include "qelmtool/inspect/nand_map_json.h"

#include "nand/nand_geometry.h"

namespace qelm::tool {

namespace {

using nlohmann::ordered_json;

}  // namespace

ordered_json NandMapJson(const NandMap& map, const std::string& device,
                         const std::string& tocFolder) {
  ordered_json j;
  j["verdict"] = MapShowsFault(map) ? "fault" : "ok";
  j["device"] = device;
  j["blocks"] = map.blocks;
  j["pages_per_block"] = nand::kPagesPerBlock;
  std::string symbols;
  ordered_json bad = ordered_json::array();
  for (std::uint32_t b = 0; b < map.blocks; ++b) {
    symbols.push_back(KindInfo(map.kinds[b]).symbol);
    if (map.kinds[b] == BlockKind::kBad) bad.push_back(b);
  }
  j["map"] = symbols;
  ordered_json legend = ordered_json::array();
  for (std::size_t k = 0; k < kBlockKinds; ++k) {
    const BlockKindInfo& info = KindInfo(static_cast<BlockKind>(k));
    legend.push_back(
        {{"symbol", std::string(1, info.symbol)}, {"kind", info.name}, {"count", map.counts[k]}});
  }
  j["legend"] = legend;
  j["bad_blocks"] = bad;
  j["toc_block"] = nand::kTocBlock;
  ordered_json os;
  os["known"] = map.os.known;
  os["ttl_sectors"] = map.os.known ? ordered_json(map.os.ttlSectors) : nullptr;
  os["blocks_needed"] = map.os.wanted;
  os["blocks"] = map.os.blocks;
  os["passed_over"] = map.os.skipped;
  os["fits"] = map.os.blocks.size() >= map.os.wanted;
  os["holding_data"] = map.Count(BlockKind::kOsImage);
  os["summary"] = OsImageLine(map, tocFolder);
  j["os_image"] = os;
  return j;
}

bool NandMapFromJson(const ordered_json& j, NandMap* map, std::string* device, std::string* error) {
  try {
    NandMap m;
    *device = j.at("device").get<std::string>();
    m.blocks = j.at("blocks").get<std::uint32_t>();
    const std::string symbols = j.at("map").get<std::string>();
    if (symbols.size() != m.blocks) {
      *error = "a NAND map whose symbols do not match its count of blocks";
      return false;
    }
    for (const char c : symbols) {
      std::size_t k = 0;
      while (k < kBlockKinds && KindInfo(static_cast<BlockKind>(k)).symbol != c) ++k;
      if (k == kBlockKinds) {
        *error = std::string("a NAND map with the unknown symbol '") + c + "'";
        return false;
      }
      m.kinds.push_back(static_cast<BlockKind>(k));
      ++m.counts[k];
    }
    const ordered_json& os = j.at("os_image");
    m.os.known = os.at("known").get<bool>();
    m.os.ttlSectors = m.os.known ? os.at("ttl_sectors").get<std::uint32_t>() : 0;
    m.os.wanted = os.at("blocks_needed").get<std::uint32_t>();
    m.os.blocks = os.at("blocks").get<std::vector<std::uint32_t>>();
    // The picture brackets the image from its first block to its last, row by row: blocks that
    // fall back or leave the device would have it draw rows the device does not have.
    for (std::size_t i = 0; i < m.os.blocks.size(); ++i) {
      if (m.os.blocks[i] >= m.blocks || (i > 0 && m.os.blocks[i] <= m.os.blocks[i - 1])) {
        *error = "a NAND map whose OS image does not lie in rising blocks of the device";
        return false;
      }
    }
    m.os.skipped = os.at("passed_over").get<std::uint32_t>();
    *map = std::move(m);
  } catch (const std::exception& e) {
    *error = std::string("an incomplete NAND map: ") + e.what();
    return false;
  }
  return true;
}

}  // namespace qelm::tool
