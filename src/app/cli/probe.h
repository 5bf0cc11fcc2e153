#pragma once
// What `kestrane info` shows of its input: the shared header probe, and whether a result of it
// can be verified.
#include <cstdint>
#include <string>

#include "engine/decrypt_stream.h"
#include "engine/stream.h"
#include "frontend/probe.h"

namespace kestrane::cli {

using InputKind = frontend::InputProbe;

// The shared header probe, with the tool's refusal of a package it cannot decrypt: throws
// CliError (damaged input) when a package's end is missing, its header cannot be read or its
// payload would end before it starts.
InputKind ProbeInput(Stream& input, const std::string& path);

// What the encrypted stream of the input says of itself; the input's position is kept.
StreamInfo InspectPayload(Stream& input, const InputKind& kind);

// Why a result of this stream cannot be verified (no digest trailer was found); empty when it can.
std::string VerificationGap(const StreamInfo& stream);
// What the end of the stream shows of its digest trailer, in words.
std::string TrailerText(const StreamInfo& stream);

}  // namespace kestrane::cli
