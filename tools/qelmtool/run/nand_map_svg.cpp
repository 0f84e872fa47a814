/*
 * Draws the map of a NAND as a standalone SVG picture: a grid of squares, one per block, with the
 * TOC and the OS image marked, and a legend and two caption lines below. NandMapSvg first works
 * out the heights of these parts from the number of blocks and block kinds, then appends the
 * elements to one string from top to bottom. CellX and CellY give the squares, the TOC label and
 * the OS bracket their shared grid. WriteNandMapSvg builds the same text and hands it to the file
 * writer as bytes.
 */
#include "qelmtool/run/nand_map_svg.h"

#include <algorithm>
#include <vector>

#include "common/file_bytes.h"
#include "common/text_format.h"
#include "nand/nand_geometry.h"

namespace qelm::tool {

namespace {

constexpr std::uint32_t kPerRow = 64;
constexpr int kCell = 12;       // side of a block's square
constexpr int kPitchX = 14;     // from one block to the next
constexpr int kPitchY = 22;     // from one row to the next: room for the OS image's bracket
constexpr int kLeft = 56;       // room for the row labels
constexpr int kTop = 52;        // the title and the TOC's label above the first row
constexpr int kLegendRow = 20;  // one legend entry per line

// Works character by character on the input, so the ampersands it writes are not escaped again.
// Text that already holds entities comes out with them shown literally.
std::string Escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

// Left edge of the block's square. Block 130 is column 2 of row 2, so x is 56 + 2 * 14 = 84 and
// CellY gives 52 + 2 * 22 = 96.
int CellX(std::uint32_t block) {
  return kLeft + static_cast<int>(block % kPerRow) * kPitchX;
}
int CellY(std::uint32_t block) {
  return kTop + static_cast<int>(block / kPerRow) * kPitchY;
}

}  // namespace

std::string NandMapSvg(const NandMap& map, const std::string& title, const std::string& tocFolder,
                       const std::vector<std::uint32_t>& changed) {
  (void)changed;
  // Rounds up so that a partly filled last row gets its room: 1024 blocks make 16 rows, 1025 make
  // 17.
  const std::uint32_t rows = (map.blocks + kPerRow - 1) / kPerRow;
  const int width = kLeft + static_cast<int>(kPerRow) * kPitchX + 16;
  const int mapBottom = kTop + static_cast<int>(rows) * kPitchY;
  const int legendTop = mapBottom + 16;
  // The legend has two entries to a row, and the + 1 gives an odd last entry a row of its own: 7
  // kinds would need 4 rows.
  const int captionTop = legendTop + static_cast<int>((kBlockKinds + 1) / 2) * kLegendRow + 12;
  const int height = captionTop + 2 * kLegendRow + 8;

  std::string s;
  s += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  s += Format(
      "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"%d\" height=\"%d\" "
      "viewBox=\"0 0 %d %d\" font-family=\"DejaVu Sans, Verdana, sans-serif\" "
      "font-size=\"12\">\n",
      width, height, width, height);
  s += "<title>" + Escaped(title) + "</title>\n";
  // SVG has no background of its own; without this the picture would be transparent.
  s += Format("<rect width=\"%d\" height=\"%d\" fill=\"#ffffff\"/>\n", width, height);
  s += Format("<text x=\"8\" y=\"20\" font-size=\"15\" font-weight=\"bold\">%s</text>\n",
              Escaped(title).c_str());

  // The row labels: the number of each row's first block.
  for (std::uint32_t r = 0; r < rows; ++r) {
    // The text ends 8 units left of the first square, so labels of different lengths line up on
    // the right. Its y is the baseline, 2 units above the square's lower edge.
    s += Format("<text x=\"%d\" y=\"%d\" text-anchor=\"end\" fill=\"#444444\">%u</text>\n",
                kLeft - 8, kTop + static_cast<int>(r) * kPitchY + kCell - 2, r * kPerRow);
  }

  // One square per block; a bad block is crossed out as well as coloured.
  s += "<g class=\"blocks\" stroke=\"#bbbbbb\" stroke-width=\"0.5\">\n";
  for (std::uint32_t b = 0; b < map.blocks; ++b) {
    const BlockKindInfo& k = KindInfo(map.kinds[b]);
    // The inner title element is what a browser shows as a tooltip over the square.
    s += Format(
        "<rect class=\"block\" data-block=\"%u\" data-kind=\"%c\" x=\"%d\" y=\"%d\" "
        "width=\"%d\" height=\"%d\" fill=\"%s\"><title>block %u: %s</title></rect>\n",
        b, k.symbol, CellX(b), CellY(b), kCell, kCell, k.colour, b, k.name);
    if (map.kinds[b] == BlockKind::kBad) {
      const int x = CellX(b);
      const int y = CellY(b);
      // Two diagonals kept 2 units inside the square: for a square at (x, y), from x + 2, y + 2 to
      // x + 10, y + 10, and the mirror image. They set their own stroke, as the group's thin grey
      // one would apply otherwise.
      s += Format(
          "<path class=\"bad-mark\" d=\"M%d %d L%d %d M%d %d L%d %d\" stroke=\"#ffffff\" "
          "stroke-width=\"2\"/>\n",
          x + 2, y + 2, x + kCell - 2, y + kCell - 2, x + kCell - 2, y + 2, x + 2, y + kCell - 2);
    }
  }
  s += "</g>\n";

  // The TOC's block named above it.
  if (map.blocks > nand::kTocBlock) {
    const int x = CellX(nand::kTocBlock) + kCell / 2;
    s += Format(
        "<g class=\"toc-label\"><line x1=\"%d\" y1=\"%d\" x2=\"%d\" y2=\"%d\" "
        "stroke=\"#e08214\" stroke-width=\"1.5\"/><text x=\"%d\" y=\"%d\" text-anchor=\"middle\" "
        "fill=\"#a35400\">TOC</text></g>\n",
        x, kTop - 12, x, kTop - 2, x, kTop - 15);
  }

  // The OS image's range, bad and reserved blocks inside it included, as a bracket under the
  // squares of each row it spans, named once at its start.
  if (!map.os.blocks.empty()) {
    // Taking the ends of the list as the range relies on its blocks being in rising order.
    const std::uint32_t first = map.os.blocks.front();
    const std::uint32_t last = map.os.blocks.back();
    s += "<g class=\"os-range\" stroke=\"#2166ac\" stroke-width=\"2\" fill=\"none\">\n";
    for (std::uint32_t b = first; b <= last;) {
      // Last block of b's row, or of the range if that comes first. A range of 6 to 150 gives
      // three brackets: 6 to 63, 64 to 127 and 128 to 150; b then becomes 151 and the loop ends.
      const std::uint32_t rowEnd = std::min(last, (b / kPerRow + 1) * kPerRow - 1);
      const int y = CellY(b) + kCell + 3;
      s += Format("<path d=\"M%d %d L%d %d L%d %d L%d %d\"/>\n", CellX(b), y - 2, CellX(b), y,
                  CellX(rowEnd) + kCell, y, CellX(rowEnd) + kCell, y - 2);
      b = rowEnd + 1;
    }
    s += "</g>\n";
    s += Format(
        "<text class=\"os-label\" x=\"%d\" y=\"%d\" fill=\"#2166ac\" font-size=\"10\">OS image "
        "%u..%u</text>\n",
        CellX(first), CellY(first) + kCell + 13, first, last);
  }

  // The legend, two columns.
  s += "<g class=\"legend\">\n";
  for (std::size_t k = 0; k < kBlockKinds; ++k) {
    // The index serves as the kind itself, so the values of BlockKind must run from 0 without
    // gaps, in the same order as map.counts.
    const BlockKindInfo& info = KindInfo(static_cast<BlockKind>(k));
    // Even kinds go left and odd ones right: kind 5 stands in the right column at x = 356, in the
    // third row.
    const int x = kLeft + static_cast<int>(k % 2) * 300;
    const int y = legendTop + static_cast<int>(k / 2) * kLegendRow;
    s += Format(
        "<rect x=\"%d\" y=\"%d\" width=\"%d\" height=\"%d\" fill=\"%s\" stroke=\"#bbbbbb\" "
        "stroke-width=\"0.5\"/>",
        x, y, kCell, kCell, info.colour);
    // Repeats the cross from the map, so that the legend's sample looks like the blocks it
    // explains.
    if (static_cast<BlockKind>(k) == BlockKind::kBad) {
      s += Format("<path d=\"M%d %d L%d %d M%d %d L%d %d\" stroke=\"#ffffff\" stroke-width=\"2\"/>",
                  x + 2, y + 2, x + kCell - 2, y + kCell - 2, x + kCell - 2, y + 2, x + 2,
                  y + kCell - 2);
    }
    s += Format("<text x=\"%d\" y=\"%d\">%c  %s: %u</text>\n", x + kCell + 8, y + kCell - 2,
                info.symbol, Escaped(info.name).c_str(), map.counts[k]);
  }
  s += "</g>\n";

  s += Format("<text class=\"caption\" x=\"8\" y=\"%d\">TOC: block %u, page %u</text>\n",
              captionTop, nand::kTocBlock, nand::kTocPage);
  // Escaped as a whole, because the line is made with tocFolder, a path that may hold characters
  // XML reserves.
  s += Format("<text class=\"caption\" x=\"8\" y=\"%d\">%s</text>\n", captionTop + kLegendRow,
              Escaped(OsImageLine(map, tocFolder)).c_str());
  s += "</svg>\n";
  return s;
}

bool WriteNandMapSvg(const NandMap& map, const std::filesystem::path& file,
                     const std::string& title, const std::string& tocFolder, std::string* error,
                     const std::vector<std::uint32_t>& changed) {
  const std::string svg = NandMapSvg(map, title, tocFolder, changed);
  return WriteBytesAtomically(file, std::vector<std::uint8_t>(svg.begin(), svg.end()), error);
}

}  // namespace qelm::tool
