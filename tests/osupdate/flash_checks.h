// What the writer tests ask of a simulated device's flash after a run: page contents straight
// from nand.img, and the flash requests the run made as the event log records them.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/toc_page.h"
#include "nand/nand_geometry.h"
#include "nand/sector_info.h"
#include "support/device_fixture.h"
#include "support/event_query.h"
#include "support/fault_plan.h"

namespace qelm::osupdate::checks {

using qelm::testing::DeviceFixture;

inline std::vector<std::uint8_t> PageData(const DeviceFixture& dev, std::uint32_t page) {
  std::vector<std::uint8_t> raw = dev.ReadPage(page);
  raw.resize(nand::kPageDataSize);
  return raw;
}

inline nand::SectorInfo PageSpare(const DeviceFixture& dev, std::uint32_t page) {
  const std::vector<std::uint8_t> raw = dev.ReadPage(page);
  nand::SectorInfo si{};
  std::memcpy(&si, raw.data() + nand::kPageDataSize, sizeof si);
  return si;
}

inline bool SameSpare(const nand::SectorInfo& a, const nand::SectorInfo& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

// A raw page for DeviceFixture::WritePage: data, then the record.
inline std::vector<std::uint8_t> RawPage(const std::vector<std::uint8_t>& data,
                                         const nand::SectorInfo& si) {
  std::vector<std::uint8_t> raw(data);
  raw.resize(nand::kPageDataSize, 0xFF);
  raw.resize(nand::kPageTransferSize);
  std::memcpy(raw.data() + nand::kPageDataSize, &si, sizeof si);
  return raw;
}

inline bool AllErased(const DeviceFixture& dev, std::uint32_t page) {
  const std::vector<std::uint8_t> raw = dev.ReadPage(page);
  return std::all_of(raw.begin(), raw.end(), [](std::uint8_t b) { return b == 0xFF; });
}

// The 32-bit word a request carried, from the event's lower-case little-endian hex.
inline std::uint32_t InWord(const nlohmann::json& ioctl) {
  const std::string hex = ioctl.value("in", "");
  std::uint32_t v = 0;
  for (std::size_t i = 0; i + 1 < hex.size() && i < 8; i += 2)
    v |= static_cast<std::uint32_t>(std::stoul(hex.substr(i, 2), nullptr, 16)) << (4 * i);
  return v;
}

// Blocks whose erase the driver carried out, in order.
inline std::vector<std::uint32_t> ErasedBlocks(const std::vector<sim::Event>& events) {
  std::vector<std::uint32_t> out;
  for (const auto& j : qelm::testing::Ioctls(events, "IOCTL_FMD_ERASE_BLOCK"))
    if (j.value("ok", false)) out.push_back(InWord(j));
  return out;
}

// The words sent to a region flag, in order.
inline std::vector<std::uint32_t> FlagWords(const std::vector<sim::Event>& events,
                                            const std::string& code) {
  std::vector<std::uint32_t> out;
  for (const auto& j : qelm::testing::Ioctls(events, code)) out.push_back(InWord(j));
  return out;
}

inline int PagesWritten(const std::vector<sim::Event>& events) {
  const auto nand = qelm::testing::OfKind(events, "nand");
  return nand.empty() ? -1 : nand.back().value("pages_written", -1);
}

using qelm::testing::Fault;

inline toc::TocPage TocInFlash(const DeviceFixture& dev) {
  toc::TocPage page{};
  const std::vector<std::uint8_t> data = PageData(dev, nand::kTocPage);
  std::memcpy(&page, data.data(), sizeof page);
  return page;
}

}  // namespace qelm::osupdate::checks
