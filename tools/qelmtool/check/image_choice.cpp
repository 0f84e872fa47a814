/*
 * Lists the files that match an image pattern, lets the shell's own search pick one, and then
 * explains that pick in words. The explanation is worked out separately from the names and their
 * selection tags and never influences the choice. Two warnings can follow: a tie, when another
 * match has the same tag, and a disagreement, when natural ordering of the names would favour
 * another file. With no match the result stays empty, and with a single match neither warning is
 * considered.
 */
#include "qelmtool/check/image_choice.h"

#include "sim/device_text.h"

#include "common/text_format.h"
#include "osupdate/newest_image.h"
#include "platform/handles.h"
#include "qelmtool/package/name_order.h"
#include "sim/text_convert.h"

namespace qelm::tool {

namespace {

// Stops at the terminator or at kMaxPath, whichever comes first, so a name that fills the whole
// array is not read past its end.
std::u16string NameOf(const FindData& entry) {
  std::size_t n = 0;
  while (n < kMaxPath && entry.name[n] != 0) ++n;
  return std::u16string(entry.name, n);
}

// What follows the first underscore: the part of a name a person reads as its version.
std::u16string VersionPart(const std::u16string& name) {
  // Without an underscore the whole name counts, so such files can still be compared. The
  // extension stays in: X7nk_r10.bin gives r10.bin.
  const std::size_t underscore = name.find(u'_');
  return underscore == std::u16string::npos ? name : name.substr(underscore + 1);
}

// Printable ASCII is shown with its code, as in '9' (0x39). Anything else gets only the code,
// since control or non-ASCII characters could not be told apart in the output.
std::string CharacterText(char16_t c) {
  if (c >= 0x20 && c < 0x7F) return Format("'%c' (0x%02X)", static_cast<char>(c), c);
  return Format("0x%04X", c);
}

// Why the shell's comparison puts winner above loser, in one clause.
std::string WhyGreater(const std::u16string& winner, const std::u16string& loser) {
  // Expects winner to be equal to or greater than loser and does not check it. For r9 against r10
  // the first difference is at index 1, reported as character 2, where '9' (0x39) beats '1'
  // (0x31), although 10 is the larger number.
  const std::string w = sim::Utf16ToUtf8(winner);
  const std::string l = sim::Utf16ToUtf8(loser);
  if (winner == loser) {
    return "the tags are equal ('" + w + "'), so the file the directory search returns first stays";
  }
  std::size_t i = 0;
  while (i < winner.size() && i < loser.size() && winner[i] == loser[i]) ++i;
  if (i == loser.size()) {
    return "'" + w + "' > '" + l + "': '" + l + "' is the shorter one and a prefix of it";
  }
  return Format("'%s' > '%s': at character %zu %s is greater than %s", w.c_str(), l.c_str(), i + 1,
                CharacterText(winner[i]).c_str(), CharacterText(loser[i]).c_str());
}

}  // namespace

std::string SecondImage(const std::string& unused, const std::string& chosen, const char* kind) {
  return unused + " is a second " + kind + " in the package: the device writes " + chosen +
         " and deletes " + unused + " unwritten; leave one " + kind + " in the package";
}

std::string TagOf(const std::string& fileName) {
  const std::u16string name = sim::Utf8ToUtf16(fileName);
  return sim::Utf16ToUtf8(sim::ViewOf(osupdate::SelectionTag(sim::SpanOf(name))));
}

ImageChoice ChooseImage(Context& ctx, const std::u16string& folder, const std::u16string& pattern) {
  ImageChoice choice;
  PathBuffer buffer;
  if (!buffer.Assign(folder.c_str(), pattern.c_str())) return choice;

  std::vector<std::u16string> names;
  {
    // The block ends the listing search before the shell starts its own over the same folder. The
    // first name comes from opening the search, hence the do-while, and names holds at least one
    // entry afterwards.
    FindData entry;
    Search search(ctx.pf, ctx.pf.findFirstFile(buffer.c_str(), &entry));
    if (!search.valid()) return choice;
    do {
      names.push_back(NameOf(entry));
    } while (ctx.pf.findNextFile(search.get(), &entry) != 0);
  }
  for (const std::u16string& n : names) choice.names.push_back(sim::Utf16ToUtf8(n));

  // The buffer still holds the search pattern here and is overwritten with the path of the chosen
  // file.
  osupdate::FindNewestImage(ctx, buffer, folder.c_str());
  choice.devicePath = sim::ViewOf(buffer);
  const std::u16string chosen = choice.devicePath.substr(choice.devicePath.rfind(u'\\') + 1);
  choice.chosen = sim::Utf16ToUtf8(chosen);
  if (names.size() == 1) {
    choice.explanation.push_back(choice.chosen + " is the only match");
    return choice;
  }

  const std::u16string chosenTag(sim::ViewOf(osupdate::SelectionTag(sim::SpanOf(chosen))));
  choice.explanation.push_back(
      Format("%zu matches; the shell takes the one whose tag (up to 6 characters after the first "
             "underscore) is greatest, comparing character by character:",
             names.size()));
  for (const std::u16string& n : names) {
    const std::u16string tag(sim::ViewOf(osupdate::SelectionTag(sim::SpanOf(n))));
    const std::string line = "  " + sim::Utf16ToUtf8(n) + "  tag '" + sim::Utf16ToUtf8(tag) + "'";
    if (n == chosen) {
      choice.explanation.push_back(line + "  <- chosen");
    } else {
      choice.explanation.push_back(line + "  (" + WhyGreater(chosenTag, tag) + ")");
    }
  }

  // One other file with the chosen tag is enough for the warning, so the search stops at the
  // first.
  for (const std::u16string& n : names) {
    if (n != chosen && sim::ViewOf(osupdate::SelectionTag(sim::SpanOf(n))) == chosenTag) {
      choice.tie = sim::Utf16ToUtf8(n) + " and " + choice.chosen + " have the same tag '" +
                   sim::Utf16ToUtf8(chosenTag) +
                   "': the device takes whichever its directory lists first, which need not be "
                   "the one chosen here; give them tags that differ within 6 characters";
      break;
    }
  }

  // The name a person would take for the newest: the unique greatest in natural order.
  const std::u16string* newest = &names.front();
  // Tells whether the greatest so far stands alone. For versions r2, r2, r3 it turns false at the
  // second r2 and true again at r3. If the greatest version is shared, neither file is clearly the
  // newest and no disagreement is reported.
  bool unique = true;
  for (std::size_t i = 1; i < names.size(); ++i) {
    const int c = NaturalCompare(VersionPart(names[i]), VersionPart(*newest));
    if (c > 0) {
      newest = &names[i];
      unique = true;
    } else if (c == 0) {
      unique = false;
    }
  }
  if (unique && *newest != chosen) {
    const std::u16string newestTag(sim::ViewOf(osupdate::SelectionTag(sim::SpanOf(*newest))));
    choice.disagreement =
        sim::Utf16ToUtf8(*newest) + " looks newer than " + choice.chosen +
        ", but the device would choose " + choice.chosen + " (" + WhyGreater(chosenTag, newestTag) +
        "); give the tags equal width (r02, r10), keep them within 6 characters, or leave only "
        "one file of the kind in the folder";
  }
  return choice;
}

}  // namespace qelm::tool
