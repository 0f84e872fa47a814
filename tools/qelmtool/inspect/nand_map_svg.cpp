#include "qelmtool/inspect/nand_map_svg.h"

#include <algorithm>
#include <set>

#include "common/file_bytes.h"
#include "common/text_format.h"
#include "nand/nand_geometry.h"
#include "qelmtool/inspect/markup_escape.h"

namespace qelm::tool {

namespace {

constexpr std::uint32_t kMaxColumns = 64;
// A device this small gets squares large enough for the number of each block inside.
constexpr std::uint32_t kNumberedBlocks = 128;
constexpr int kLegendRow = 20;  // one legend entry per line
constexpr int kLegendEntry = 250;
constexpr int kMinWidth = 560;  // room for the caption's lines
constexpr char kChangedColour[] = "#111111";

// One picture of one map or of a before/after pair, laid out for the device's size.
class Picture {
 public:
  Picture(std::uint32_t blocks, std::size_t bands)
      : bands_(static_cast<int>(bands)),
        columns_(std::max<std::uint32_t>(1, std::min(blocks, kMaxColumns))),
        rows_((blocks + columns_ - 1) / columns_),
        numbered_(blocks <= kNumberedBlocks),
        cell_(numbered_ ? 20 : 12),
        pitchX_(cell_ + 2),
        // The square and room under it for the OS image's bracket and name.
        band_(cell_ + (bands > 1 ? 16 : 14)),
        rowPitch_(bands_ * band_ + (bands_ > 1 ? 12 : 2)),
        left_(bands_ > 1 ? 100 : 56),
        top_(66),
        width_(std::max(left_ + static_cast<int>(columns_) * pitchX_ + 16, kMinWidth)) {}

  int CellX(std::uint32_t b) const { return left_ + static_cast<int>(b % columns_) * pitchX_; }
  int CellY(std::uint32_t b, int band) const {
    return top_ + static_cast<int>(b / columns_) * rowPitch_ + band * band_;
  }
  int MapBottom() const { return top_ + static_cast<int>(rows_) * rowPitch_; }
  int width() const { return width_; }
  int left() const { return left_; }
  int cell() const { return cell_; }
  bool numbered() const { return numbered_; }
  std::uint32_t columns() const { return columns_; }
  std::uint32_t rows() const { return rows_; }

  // The ruler over the columns: a tick per column, the number of every eighth (of each on a
  // narrow device), so that any block's number is its row's number plus its column's.
  std::string Ruler() const {
    std::string s = "<g class=\"ruler\" fill=\"#555555\" font-size=\"9\" text-anchor=\"middle\">\n";
    const int y = top_ - 6;
    const std::uint32_t every = columns_ <= 16 ? 1 : 8;
    for (std::uint32_t c = 0; c < columns_; ++c) {
      const int x = left_ + static_cast<int>(c) * pitchX_ + cell_ / 2;
      const bool labelled = c % every == 0;
      s += Format("<line x1=\"%d\" y1=\"%d\" x2=\"%d\" y2=\"%d\" stroke=\"#999999\"/>", x,
                  labelled ? y - 4 : y - 2, x, y);
      if (labelled) s += Format("<text x=\"%d\" y=\"%d\">%u</text>", x, y - 6, c);
      s += "\n";
    }
    s += "</g>\n";
    return s;
  }

  // The number of each row's first block, and with two bands their names.
  std::string RowLabels(const std::vector<std::string>& bandNames) const {
    std::string s = "<g class=\"row-labels\" fill=\"#444444\" text-anchor=\"end\">\n";
    for (std::uint32_t r = 0; r < rows_; ++r) {
      const std::uint32_t first = r * columns_;
      const int x = bands_ > 1 ? left_ - 52 : left_ - 8;
      s += Format("<text x=\"%d\" y=\"%d\">%u</text>\n", x, CellY(first, 0) + cell_ - 4, first);
      for (int band = 0; bands_ > 1 && band < bands_; ++band) {
        s += Format("<text x=\"%d\" y=\"%d\" font-size=\"10\" fill=\"#777777\">%s</text>\n",
                    left_ - 6, CellY(first, band) + cell_ - 5,
                    EscapeMarkup(bandNames[static_cast<std::size_t>(band)]).c_str());
      }
    }
    s += "</g>\n";
    return s;
  }

 private:
  int bands_;
  std::uint32_t columns_;
  std::uint32_t rows_;
  bool numbered_;
  int cell_;
  int pitchX_;
  int band_;
  int rowPitch_;
  int left_;
  int top_;
  int width_;
};

// Dark text on the light kinds, white on the dark ones.
const char* NumberColour(BlockKind k) {
  switch (k) {
    case BlockKind::kStepLoader:
    case BlockKind::kOsImage:
    case BlockKind::kBad:
    case BlockKind::kOther:
      return "#ffffff";
    default:
      return "#333333";
  }
}

std::string CrossOut(int x, int y, int cell) {
  return Format(
      "<path class=\"bad-mark\" d=\"M%d %d L%d %d M%d %d L%d %d\" stroke=\"#ffffff\" "
      "stroke-width=\"2\"/>\n",
      x + 2, y + 2, x + cell - 2, y + cell - 2, x + cell - 2, y + 2, x + 2, y + cell - 2);
}

// The squares of one map in one band of the rows.
std::string Blocks(const Picture& p, const NandMap& map, int band,
                   const std::set<std::uint32_t>& changed) {
  std::string s = Format(
      "<g class=\"blocks\" data-band=\"%d\" stroke=\"#bbbbbb\" "
      "stroke-width=\"0.5\">\n",
      band);
  std::string marks;
  for (std::uint32_t b = 0; b < map.blocks; ++b) {
    const BlockKindInfo& k = KindInfo(map.kinds[b]);
    const int x = p.CellX(b);
    const int y = p.CellY(b, band);
    const bool isChanged = changed.count(b) != 0;
    s += Format(
        "<rect class=\"block\" data-block=\"%u\" data-kind=\"%c\"%s x=\"%d\" y=\"%d\" "
        "width=\"%d\" height=\"%d\" fill=\"%s\"><title>block %u: %s%s</title></rect>\n",
        b, k.symbol, isChanged ? " data-changed=\"1\"" : "", x, y, p.cell(), p.cell(), k.colour, b,
        k.name, isChanged ? ", changed by the boot" : "");
    if (map.kinds[b] == BlockKind::kBad) marks += CrossOut(x, y, p.cell());
    if (p.numbered() && map.kinds[b] != BlockKind::kBad) {
      marks += Format(
          "<text class=\"block-number\" x=\"%d\" y=\"%d\" font-size=\"8\" text-anchor=\"middle\" "
          "fill=\"%s\">%u</text>\n",
          x + p.cell() / 2, y + p.cell() / 2 + 3, NumberColour(map.kinds[b]), b);
    }
    if (isChanged) {
      marks += Format(
          "<rect class=\"changed\" x=\"%d\" y=\"%d\" width=\"%d\" height=\"%d\" fill=\"none\" "
          "stroke=\"%s\" stroke-width=\"2\"/>\n",
          x - 1, y - 1, p.cell() + 2, p.cell() + 2, kChangedColour);
    }
  }
  s += "</g>\n" + marks;
  return s;
}

// The OS image's range, bad and reserved blocks inside it included, as a bracket under the
// squares of each row it spans, named once at its start.
std::string OsRange(const Picture& p, const NandMap& map, int band) {
  if (map.os.blocks.empty()) return {};
  const std::uint32_t first = map.os.blocks.front();
  const std::uint32_t last = map.os.blocks.back();
  std::string s = "<g class=\"os-range\" stroke=\"#2166ac\" stroke-width=\"2\" fill=\"none\">\n";
  for (std::uint32_t b = first; b <= last;) {
    const std::uint32_t rowEnd = std::min(last, (b / p.columns() + 1) * p.columns() - 1);
    const int y = p.CellY(b, band) + p.cell() + 3;
    s += Format("<path d=\"M%d %d L%d %d L%d %d L%d %d\"/>\n", p.CellX(b), y - 2, p.CellX(b), y,
                p.CellX(rowEnd) + p.cell(), y, p.CellX(rowEnd) + p.cell(), y - 2);
    b = rowEnd + 1;
  }
  s += "</g>\n";
  // The name sits under the bracket's first row, after its start, where the bracket leaves room.
  s += Format(
      "<text class=\"os-label\" x=\"%d\" y=\"%d\" fill=\"#2166ac\" font-size=\"9\">OS image "
      "%u..%u</text>\n",
      p.CellX(first) + 2, p.CellY(first, band) + p.cell() + 12, first, last);
  return s;
}

std::string TocLabel(const Picture& p, const NandMap& map) {
  if (map.blocks <= nand::kTocBlock) return {};
  const int x = p.CellX(nand::kTocBlock) + p.cell() / 2;
  const int top = 34;
  return Format(
      "<g class=\"toc-label\"><text x=\"%d\" y=\"%d\" text-anchor=\"middle\" "
      "fill=\"#a35400\" font-weight=\"bold\">TOC</text><line x1=\"%d\" y1=\"%d\" x2=\"%d\" "
      "y2=\"%d\" stroke=\"#e08214\" stroke-width=\"1.5\" stroke-dasharray=\"2 2\"/></g>\n",
      x, top, x, top + 3, x, top + 10);
}

struct LegendEntry {
  BlockKind kind;
  std::string text;
};

// The legend: the kinds some block has, then the outline of a changed block when there is one.
std::string Legend(const std::vector<LegendEntry>& entries, std::size_t changed, int left,
                   int width, int top, int* bottom) {
  const int perLine = std::max(1, (width - left) / kLegendEntry);
  std::string s = "<g class=\"legend\">\n";
  std::size_t n = 0;
  const auto at = [&](std::size_t i, int* x, int* y) {
    *x = left + static_cast<int>(i % static_cast<std::size_t>(perLine)) * kLegendEntry;
    *y = top + static_cast<int>(i / static_cast<std::size_t>(perLine)) * kLegendRow;
  };
  for (const LegendEntry& e : entries) {
    const BlockKindInfo& info = KindInfo(e.kind);
    int x = 0;
    int y = 0;
    at(n++, &x, &y);
    s += Format(
        "<rect x=\"%d\" y=\"%d\" width=\"12\" height=\"12\" fill=\"%s\" stroke=\"#bbbbbb\" "
        "stroke-width=\"0.5\"/>",
        x, y, info.colour);
    if (e.kind == BlockKind::kBad) {
      s += Format("<path d=\"M%d %d L%d %d M%d %d L%d %d\" stroke=\"#ffffff\" stroke-width=\"2\"/>",
                  x + 2, y + 2, x + 10, y + 10, x + 10, y + 2, x + 2, y + 10);
    }
    s +=
        Format("<text x=\"%d\" y=\"%d\">%s</text>\n", x + 20, y + 10, EscapeMarkup(e.text).c_str());
  }
  if (changed != 0) {
    int x = 0;
    int y = 0;
    at(n++, &x, &y);
    s += Format(
        "<rect x=\"%d\" y=\"%d\" width=\"12\" height=\"12\" fill=\"#ffffff\" stroke=\"%s\" "
        "stroke-width=\"2\"/><text x=\"%d\" y=\"%d\">changed by the boot: %zu</text>\n",
        x, y, kChangedColour, x + 20, y + 10, changed);
  }
  s += "</g>\n";
  *bottom = top + static_cast<int>((n + static_cast<std::size_t>(perLine) - 1) /
                                   static_cast<std::size_t>(perLine)) *
                      kLegendRow;
  return s;
}

std::string Head(int width, int height, const std::string& title) {
  std::string s;
  s += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  s += Format(
      "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"%d\" height=\"%d\" "
      "viewBox=\"0 0 %d %d\" font-family=\"DejaVu Sans, Verdana, sans-serif\" "
      "font-size=\"12\">\n",
      width, height, width, height);
  s += "<title>" + EscapeMarkup(title) + "</title>\n";
  s += Format("<rect width=\"%d\" height=\"%d\" fill=\"#ffffff\"/>\n", width, height);
  s += Format("<text x=\"8\" y=\"20\" font-size=\"15\" font-weight=\"bold\">%s</text>\n",
              EscapeMarkup(title).c_str());
  return s;
}

std::string Captions(const std::vector<std::string>& lines, int top) {
  std::string s;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    s += Format("<text class=\"caption\" x=\"8\" y=\"%d\">%s</text>\n",
                top + static_cast<int>(i) * kLegendRow, EscapeMarkup(lines[i]).c_str());
  }
  return s;
}

std::string BadBlocksLine(const NandMap& map) {
  std::vector<std::uint32_t> bad;
  for (std::uint32_t b = 0; b < map.blocks; ++b) {
    if (map.kinds[b] == BlockKind::kBad) bad.push_back(b);
  }
  return bad.empty() ? std::string() : "bad blocks: " + NumberRuns(bad);
}

// Draws one map (after empty) or a pair.
std::string Draw(const std::vector<const NandMap*>& maps, const std::vector<std::string>& names,
                 const std::vector<std::uint32_t>& changedList, const std::string& title,
                 const std::vector<std::string>& osLines) {
  const NandMap& first = *maps.front();
  const Picture p(first.blocks, maps.size());
  const std::set<std::uint32_t> changed(changedList.begin(), changedList.end());

  std::vector<LegendEntry> legend;
  for (std::size_t k = 0; k < kBlockKinds; ++k) {
    const auto kind = static_cast<BlockKind>(k);
    const BlockKindInfo& info = KindInfo(kind);
    if (maps.size() == 1) {
      if (first.counts[k] == 0) continue;
      legend.push_back({kind, Format("%c  %s: %u", info.symbol, info.name, first.counts[k])});
    } else {
      const std::uint32_t a = maps[0]->counts[k];
      const std::uint32_t b = maps[1]->counts[k];
      if (a == 0 && b == 0) continue;
      legend.push_back({kind, a == b
                                  ? Format("%c  %s: %u", info.symbol, info.name, a)
                                  : Format("%c  %s: %u, then %u", info.symbol, info.name, a, b)});
    }
  }

  std::string body = p.Ruler() + p.RowLabels(names) + TocLabel(p, first);
  for (std::size_t band = 0; band < maps.size(); ++band) {
    body += Blocks(p, *maps[band], static_cast<int>(band), changed);
    body += OsRange(p, *maps[band], static_cast<int>(band));
  }
  int legendBottom = 0;
  const std::string legendText =
      Legend(legend, changed.size(), p.left(), p.width(), p.MapBottom() + 14, &legendBottom);

  std::vector<std::string> captions;
  captions.push_back(Format("TOC: block %u, page %u", nand::kTocBlock, nand::kTocPage));
  for (const std::string& l : osLines) captions.push_back(l);
  const std::string bad = BadBlocksLine(*maps.back());
  if (!bad.empty()) captions.push_back(bad);
  if (!changed.empty()) captions.push_back("blocks the boot changed: " + NumberRuns(changedList));
  const int captionTop = legendBottom + 16;
  const int height = captionTop + static_cast<int>(captions.size()) * kLegendRow;

  return Head(p.width(), height, title) + body + legendText + Captions(captions, captionTop) +
         "</svg>\n";
}

}  // namespace

std::string NandMapSvg(const NandMap& map, const std::string& title, const std::string& tocFolder,
                       const std::vector<std::uint32_t>& changed) {
  return Draw({&map}, {}, changed, title, {OsImageLine(map, tocFolder)});
}

std::string NandMapPairSvg(const NandMap& before, const NandMap& after,
                           const std::vector<std::uint32_t>& changed, const std::string& title) {
  return Draw({&before, &after}, {"before", "after"}, changed, title,
              {"before: " + OsImageLine(before, ""), "after: " + OsImageLine(after, "")});
}

bool WriteNandMapSvg(const NandMap& map, const std::filesystem::path& file,
                     const std::string& title, const std::string& tocFolder, std::string* error,
                     const std::vector<std::uint32_t>& changed) {
  const std::string svg = NandMapSvg(map, title, tocFolder, changed);
  return WriteBytesAtomically(file, std::vector<std::uint8_t>(svg.begin(), svg.end()), error);
}

}  // namespace qelm::tool
