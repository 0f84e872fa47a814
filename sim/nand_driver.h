// "DSK1:": the flash driver over nand.img, with the rules of real NAND enforced. Page transfers
// are counted for the nand summary; every other code is recorded as an ioctl event.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "sim/driver.h"

namespace qelm::sim {

class Device;

enum class NandRegion { kEboot = 0, kToc = 1, kNk = 2 };

class NandDriver final : public Driver {
 public:
  explicit NandDriver(Device& device) : dev_(device) {}

  [[nodiscard]] const char* name() const override;
  [[nodiscard]] bool present() const override;
  [[nodiscard]] std::optional<std::int64_t> FaultArg(const ControlCall& call) const override;
  ControlResult Control(const ControlCall& call,
                        std::optional<std::uint32_t> injectedError) override;

  [[nodiscard]] std::uint64_t pagesRead() const { return pagesRead_; }
  [[nodiscard]] std::uint64_t pagesWritten() const { return pagesWritten_; }
  [[nodiscard]] std::uint64_t blocksErased() const { return blocksErased_; }
  [[nodiscard]] std::uint32_t flag(NandRegion r) const { return flags_[static_cast<int>(r)]; }
  // One violation for every region flag still set to UNLOCK_MARKER.
  void ReportFlagsLeftSet();

  static NandRegion RegionOf(std::uint32_t block);

 private:
  ControlResult Transfer(const ControlCall& call, bool write,
                         std::optional<std::uint32_t> injected);
  ControlResult Erase(const ControlCall& call, std::optional<std::uint32_t> injected);
  ControlResult Other(const ControlCall& call, std::optional<std::uint32_t> injected);
  // Whether the block's region flag is set; when it is not, a violation naming the operation
  // describe() gives. The description is made only then: a write is made for every page of an
  // image, and building it each time cost as much as the write.
  template <class Describe>
  bool Unlocked(std::uint32_t block, Describe describe);

  Device& dev_;
  std::uint32_t flags_[3] = {0, 0, 0};
  std::uint64_t pagesRead_ = 0;
  std::uint64_t pagesWritten_ = 0;
  std::uint64_t blocksErased_ = 0;
};

}  // namespace qelm::sim
