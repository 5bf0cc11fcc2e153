#pragma once
// The shared header probe, with the tool's refusal of a package it cannot decrypt.
#include <string>

#include "engine/stream.h"
#include "frontend/probe.h"

namespace kestrane::cli {

// Throws CliError (damaged input) for a package whose header cannot be read or whose payload
// would end before it starts.
frontend::InputProbe ProbeInput(Stream& input, const std::string& path);

}  // namespace kestrane::cli
