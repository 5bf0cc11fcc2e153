#pragma once
// The one rule by which every front end names a result: the package's save name, or the input's
// own name without its extension, made safe; never empty, a folder, hidden, or the input itself.
// Paths are UTF-8; '/', '\' and ':' all end a directory part, as on Windows.
#include <string>
#include <string_view>

#include "package/safe_name.h"  // FileNamePart, with which callers split paths too

namespace kestrane::frontend {

// Everything up to and including the last '/', '\' or ':'; empty when there is none.
std::string_view DirectoryPart(std::string_view path);

// The file name (no folder) a result gets by default. For a package: the safe file name of its
// save name (UTF-8, as converted from the sender's code page), else the input's. For an
// encrypted file: the input's file name without its extension (from its last '.', so ".ombx"
// leaves nothing), made safe. A name that the rule
// leaves empty becomes fallback ("decrypted" in the program's texts); one equal to the input's
// file name gets ".out" appended, so the input is never overwritten by its own result.
std::string ResultFileName(bool isPackage, std::string_view saveName, std::string_view inputPath,
                           std::string_view fallback);

}  // namespace kestrane::frontend
