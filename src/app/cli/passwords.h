#pragma once
// Passwords for the commands: from a file, from standard input or typed on the terminal, and
// their keys by the rule every front end shares (frontend/password.h).
#include <string>

#include "app/cli/args.h"
#include "base/secure_wipe.h"
#include "package/codepage.h"

namespace kestrane::cli {

struct PasswordSource {
  std::string File;        // --password-file: its bytes less one trailing line break
  bool FromStdin = false;  // --password-stdin: one line
};

// --password-file and --password-stdin; throws CliError (usage) when both are given.
PasswordSource PasswordOptions(const ParsedArgs& parsed, const std::string& command);
// --codepage, or the default; throws CliError (usage) for one this tool does not know.
CodePage CodePageOption(const ParsedArgs& parsed, const std::string& command);

// Fills password with the text typed (or the bytes of a file). On the terminal, confirm asks
// twice. Throws CliError when no password can be had.
void ObtainPassword(const PasswordSource& source, bool confirm, const std::string& command,
                    SecretString& password);

// UTF-8 text (a header string typed on the command line) in the code page; invalid UTF-8 is
// taken as it is. Throws CliError naming what for a character the code page cannot hold.
std::string ToCodePage(const std::string& text, CodePage codePage, const std::string& what);

// "Windows-1252" or "ISO 8859-1 (28591)", for messages.
std::string CodePageName(CodePage codePage);

}  // namespace kestrane::cli
