// qelmtool init DIR: a new simulated device.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <iostream>
#include <memory>
#include <string>

#include "common/cli_parse.h"
#include "common/command_exit.h"
#include "qelmtool/commands/commands.h"
#include "sim/device_config.h"
#include "sim/device_init.h"

namespace qelm::tool {

namespace {

// Turns the command line into sim::InitOptions and creates a device folder from them. CmdInit
// parses the options, has ParseSerial and ParseMac turn the two text values into bytes, refuses
// options that contradict each other, and only then calls InitDevice, so a usage error creates
// nothing. Both parsers return false on malformed text and may have filled part of the output by
// then, so it is to be used only after true.
bool ParseSerial(const std::string& text, std::array<std::uint8_t, 10>* out) {
  if (text.size() != 10) return false;
  for (std::size_t i = 0; i < 10; ++i) {
    // Digits are stored by value, not as characters: '7' becomes 7.
    if (text[i] < '0' || text[i] > '9') return false;
    (*out)[i] = static_cast<std::uint8_t>(text[i] - '0');
  }
  return true;
}

// -1 marks a character that is no hex digit. Both cases are taken, so 'b' and 'B' give 11.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// AA:BB:CC:DD:EE:FF, the first octet first, as the device stores it.
bool ParseMac(const std::string& text, std::array<std::uint8_t, 6>* out) {
  // Six pairs and five colons make 17 characters. Octet i starts at 3 * i, so octet 2 is at 6 and
  // 7 with its colon at 8; A4 gives 10 * 16 + 4 = 164. The last octet has no colon after it, hence
  // the i < 5 test.
  if (text.size() != 17) return false;
  for (std::size_t i = 0; i < 6; ++i) {
    const int hi = HexDigit(text[3 * i]);
    const int lo = HexDigit(text[3 * i + 1]);
    if (hi < 0 || lo < 0 || (i < 5 && text[3 * i + 2] != ':')) return false;
    (*out)[i] = static_cast<std::uint8_t>(hi * 16 + lo);
  }
  return true;
}

struct InitArgs {
  std::string dir;
  std::uint32_t blocks = 512;
  bool noToc = false;
  std::string serial;
  std::string mac;
  bool bare = false;
  bool force = false;
};

int Run(const InitArgs& a) {
  sim::InitOptions options;
  options.blocks = a.blocks;
  options.toc = !a.noToc;
  options.bare = a.bare;
  options.force = a.force;
  if (!a.serial.empty()) {
    std::array<std::uint8_t, 10> digits{};
    if (!ParseSerial(a.serial, &digits)) {
      return Fail("init", "--serial takes exactly ten digits, not '" + a.serial + "'", kExitUsage);
    }
    options.serial = digits;
  }
  if (!a.mac.empty()) {
    std::array<std::uint8_t, 6> octets{};
    if (!ParseMac(a.mac, &octets)) {
      return Fail("init", "--mac takes AA:BB:CC:DD:EE:FF, not '" + a.mac + "'", kExitUsage);
    }
    options.mac = octets;
  }
  if ((options.serial || options.mac) && !options.toc) {
    return Fail("init", "--serial and --mac go into the TOC, which --no-toc leaves out",
                kExitUsage);
  }
  std::string error;
  if (!sim::InitDevice(a.dir, options, &error)) return Fail("init", error, kExitUsage);
  std::printf("created device %s: %u blocks, %s%s\n", a.dir.c_str(), a.blocks,
              options.toc ? "default TOC" : "no TOC", a.bare ? ", bare file system" : "");
  return 0;
}

}  // namespace

CommandRun SetUpInit(CLI::App& app) {
  app.description(
      "Creates a new simulated device in DIR: device.toml with the defaults, an erased "
      "nand.img holding the default TOC, and the device's file system under fs/.");
  auto a = std::make_shared<InitArgs>();
  app.add_option("DIR", a->dir, "the device folder to create")->required();
  app.add_option("--blocks", a->blocks, "NAND size in blocks of 64 pages (default 512)")
      ->check(WholeNumber(sim::kMinBlocks, sim::kMaxBlocks))
      ->type_name("N");
  app.add_flag("--no-toc", a->noToc, "leave block 5 erased: the device has no TOC");
  app.add_option("--serial", a->serial, "ten serial digits for the TOC's boot configuration")
      ->type_name("DIGITS");
  app.add_option("--mac", a->mac, "the MAC address for the TOC, AA:BB:CC:DD:EE:FF")
      ->type_name("MAC");
  app.add_flag("--bare", a->bare, "an empty file system: no folders, cues or programs");
  app.add_flag("--force", a->force, "make the device even when DIR is not empty");
  return [a] { return Run(*a); };
}

}  // namespace qelm::tool
