#pragma once
// The one list of file types whose opening runs a program, installs something, mounts a disk or
// fetches another place: every front end warns before a result of such a type is opened.
#include <string_view>

namespace kestrane::frontend {

// True when fileName (UTF-8, no folder) ends in such a type. Windows drops trailing dots and
// spaces when it opens a name, and compares types without regard to case, so this does too.
bool RunsSomething(std::string_view fileName);

// The type RunsSomething matched, lower case and without its dot; empty when it matched none.
std::string_view TypeOf(std::string_view fileName);

}  // namespace kestrane::frontend
