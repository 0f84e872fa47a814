// The objects behind the handles of the host platform.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "sim/device_model.h"
#include "sim/platform/handle_table.h"

namespace qelm::host {

struct FileObject final : HandleObject {
  ~FileObject() override {
    if (fd >= 0) ::close(fd);
  }
  int fd = -1;
  int mode = 0;  // O_RDONLY or O_RDWR, for opening the file again where it has moved
  std::filesystem::path host;
  std::string key;      // comparable device path
  std::string display;  // device path as opened
  std::uint32_t access = 0;
  std::uint32_t share = 0;
};

struct DriverObject final : HandleObject {
  std::unique_ptr<sim::DriverChannel> channel;
};

struct SearchObject final : HandleObject {
  std::vector<pf::FindData> entries;
  std::size_t next = 0;
};

struct StoreObject final : HandleObject {};

struct PartitionSearchObject final : HandleObject {
  std::size_t next = 1;
};

struct ProcessObject final : HandleObject {};

constexpr unsigned kFileOrDriver = (1u << static_cast<unsigned>(HandleKind::kFile)) |
                                   (1u << static_cast<unsigned>(HandleKind::kDriver));
constexpr unsigned kCloseHandleKinds =
    kFileOrDriver | (1u << static_cast<unsigned>(HandleKind::kProcess));

}  // namespace qelm::host
