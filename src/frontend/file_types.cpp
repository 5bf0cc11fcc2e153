/*
 * Decides whether a file name ends in a type from a fixed list of types that run something when
 * opened. TypeOf returns the matched entry and RunsSomething only tests it for non-empty.
 */
#include "frontend/file_types.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>

namespace kestrane::frontend {
namespace {

// Kept sorted: looked up by binary search.
constexpr std::array<std::string_view, 78> kRunsSomething = {
    "ade",         "adp",
    "app",         "appinstaller",
    "application", "appref-ms",
    "appx",        "appxbundle",
    "bat",         "cer",
    "chm",         "cmd",
    "com",         "command",
    "cpl",         "crt",
    "desktop",     "diagcab",
    "docm",        "dotm",
    "exe",         "gadget",
    "hlp",         "hta",
    "htm",         "html",
    "img",         "inf",
    "ins",         "iso",
    "jar",         "js",
    "jse",         "library-ms",
    "lnk",         "mht",
    "mhtml",       "msc",
    "msh",         "msi",
    "msix",        "msixbundle",
    "msp",         "mst",
    "msu",         "pif",
    "potm",        "ppam",
    "ppsm",        "pptm",
    "ps1",         "psc1",
    "reg",         "scf",
    "scr",         "sct",
    "search-ms",   "settingcontent-ms",
    "sh",          "shs",
    "sldm",        "svg",
    "url",         "vb",
    "vbe",         "vbs",
    "vhd",         "vhdx",
    "webloc",      "ws",
    "wsc",         "wsf",
    "wsh",         "xhtml",
    "xlam",        "xll",
    "xlsm",        "xltm",
};

}  // namespace

std::string_view TypeOf(std::string_view fileName) {
  // Trailing dots and spaces are ignored; a name made only of them, or empty, has no type. For
  // example, "Setup.EXE. " keeps "Setup.EXE" and gives "exe".
  const std::size_t end = fileName.find_last_not_of(". ");
  if (end == std::string_view::npos) return {};
  const std::string_view name = fileName.substr(0, end + 1);
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return {};
  // The type is copied so it can be lowered; passing each char through unsigned char keeps UTF-8
  // bytes out of tolower's negative range.
  std::string type(name.substr(dot + 1));
  for (char& c : type) c = char(std::tolower(static_cast<unsigned char>(c)));
  // The binary search needs kRunsSomething sorted; a lower bound that is not equal means the type
  // is absent.
  const auto at = std::lower_bound(kRunsSomething.begin(), kRunsSomething.end(), type);
  // The view returned points into the static list, not into fileName, so it outlives the argument.
  return at != kRunsSomething.end() && *at == type ? *at : std::string_view();
}

bool RunsSomething(std::string_view fileName) { return !TypeOf(fileName).empty(); }

}  // namespace kestrane::frontend
