#include "cli/probe.h"

#include "cli/cli.h"
#include "cli/names.h"

namespace kestrane::cli {

frontend::InputProbe ProbeInput(Stream& input, const std::string& path) {
  frontend::InputProbe probe = frontend::ProbeInput(input);
  if (probe.IsPackage && !probe.HeaderReadable)
    throw CliError(ExitBadInput, "'" + Printable(path) +
                                     "' is a package whose header is damaged (its strings cannot "
                                     "be read, or they run into the end of the file); nothing "
                                     "was decrypted");
  return probe;
}

}  // namespace kestrane::cli
