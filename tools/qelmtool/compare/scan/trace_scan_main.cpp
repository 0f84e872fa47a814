// qelm_trace_scan: writes the catalogue of the shell's trace formats, a C++ table read by
// qelmtool compare, from the device sources given. Run by the build whenever one of them changes.
//
//   qelm_trace_scan --out FILE --root DIR [--wide NAME] [--narrow NAME] [--text NAME]
//                   [--text8 NAME] -- SOURCE...
//
// --wide and --narrow name the UTF-16 and 8-bit trace routines (the format is their second
// argument), --text and --text8 the debug-output calls that write their first argument as it
// stands.
//
// Exit 1 with a message naming the file and line when a trace call's format is no string literal
// or when no trace call is found at all, so that the catalogue can never silently fall behind.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "qelmtool/compare/scan/trace_scan.h"

namespace {

namespace fs = std::filesystem;
using qelm::tool::scan::ScanRules;
using qelm::tool::scan::TraceCall;

// A C string literal of text; octal escapes of three digits cannot run into the next character.
std::string Literal(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(c);
    } else if (u < 0x20 || u >= 0x7F || c == '?') {
      char buf[8];
      std::snprintf(buf, sizeof(buf), "\\%03o", u);
      out += buf;
    } else {
      out.push_back(c);
    }
  }
  return out + "\"";
}

bool ReadText(const fs::path& file, std::string* text) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  *text = s.str();
  return true;
}

int Fail(const std::string& message) {
  std::fprintf(stderr, "qelm_trace_scan: %s\n", message.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  fs::path out;
  fs::path root;
  ScanRules rules;
  std::vector<fs::path> sources;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--") {
      for (++i; i < argc; ++i) sources.emplace_back(argv[i]);
    } else if (i + 1 < argc && a == "--out") {
      out = argv[++i];
    } else if (i + 1 < argc && a == "--root") {
      root = argv[++i];
    } else if (i + 1 < argc && a == "--wide") {
      rules.routines[argv[++i]] = {false, 1, true};
    } else if (i + 1 < argc && a == "--narrow") {
      rules.routines[argv[++i]] = {true, 1, true};
    } else if (i + 1 < argc && a == "--text") {
      rules.routines[argv[++i]] = {false, 0, false};
    } else if (i + 1 < argc && a == "--text8") {
      rules.routines[argv[++i]] = {true, 0, false};
    } else {
      return Fail(
          "usage: qelm_trace_scan --out FILE --root DIR [--wide NAME] [--narrow NAME] [--text "
          "NAME] [--text8 NAME] -- SOURCE...");
    }
  }
  if (out.empty() || rules.routines.empty())
    return Fail("--out and at least one routine name are required");

  std::string table;
  std::size_t count = 0;
  for (const fs::path& source : sources) {
    std::string text;
    if (!ReadText(source, &text)) return Fail("cannot read " + source.string());
    std::vector<TraceCall> calls;
    std::string error;
    if (!qelm::tool::scan::ScanTraceCalls(text, rules, &calls, &error))
      return Fail(source.string() + ": " + error);
    const std::string name =
        root.empty() ? source.generic_string()
                     : fs::absolute(source).lexically_relative(fs::absolute(root)).generic_string();
    for (const TraceCall& c : calls) {
      std::string args;
      for (std::size_t k = 0; k < c.args.size(); ++k) args += (k == 0 ? "" : "\n") + c.args[k];
      table += "    {" + Literal(name) + ", " + std::to_string(c.line) + ", " +
               (c.narrow ? "true" : "false") + ",\n     " + Literal(c.format) + ",\n     " +
               Literal(args) + "},\n";
      ++count;
    }
  }
  if (count == 0) return Fail("no trace call found in the sources given");

  const std::string file =
      "// Made by qelm_trace_scan from the shell's sources at build time; not to be edited.\n"
      "#include \"qelmtool/compare/trace_catalogue.h\"\n\n"
      "namespace qelm::tool {\n\n"
      "const TraceFormatEntry kShellTraceFormats[] = {\n" +
      table +
      "};\n"
      "const std::size_t kShellTraceFormatCount = " +
      std::to_string(count) +
      ";\n\n"
      "}  // namespace qelm::tool\n";
  std::string old;
  if (ReadText(out, &old) && old == file) return 0;  // unchanged: nothing to rebuild
  std::error_code ec;
  fs::create_directories(out.parent_path(), ec);
  std::ofstream o(out, std::ios::binary | std::ios::trunc);
  o << file;
  if (!o.flush()) return Fail("cannot write " + out.string());
  return 0;
}
