// The objects behind the handles of the host platform.
#pragma once

#include <unistd.h>

#include <algorithm>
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
  // Small reads (a loader reads each record's header word by word) are served from a few KiB
  // read ahead, one system call for many. The descriptor's position is then ahead of the
  // handle's by what is still unread in the buffer; Rewind puts it back and empties the buffer,
  // before anything that uses the position or changes the file.
  static constexpr std::uint32_t kAhead = 4096;
  void Rewind() {
    if (aheadLen > aheadPos) ::lseek(fd, -static_cast<off_t>(aheadLen - aheadPos), SEEK_CUR);
    aheadPos = aheadLen = 0;
  }
  std::unique_ptr<unsigned char[]> ahead;
  std::uint32_t aheadPos = 0;
  std::uint32_t aheadLen = 0;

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

// What a search found, listed when it started. An entry is kept small (a folder may hold tens
// of thousands) and turned into the platform's record when it is handed out.
struct SearchObject final : HandleObject {
  struct Entry {
    std::u16string name;
    std::uint32_t attributes = 0;
    std::uint64_t size = 0;
  };
  void Fill(std::size_t i, FindData* d) const {
    *d = FindData{};
    d->attributes = entries[i].attributes;
    d->sizeHigh = static_cast<std::uint32_t>(entries[i].size >> 32);
    d->sizeLow = static_cast<std::uint32_t>(entries[i].size);
    std::copy(entries[i].name.begin(), entries[i].name.end(), d->name);
  }
  std::vector<Entry> entries;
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
