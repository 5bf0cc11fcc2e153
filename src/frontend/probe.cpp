#include "frontend/probe.h"

namespace kestrane::frontend {

InputProbe ProbeInput(Stream& input) {
  InputProbe probe;
  const std::int64_t size = input.Size();
  probe.PayloadSize = size;
  probe.End = size;
  const PackageLocation where = LocatePackage(input);
  if (where.Found == PackageFound::None) return probe;
  const std::int64_t offset = where.HeaderOffset;
  probe.IsPackage = true;
  probe.Container = where.Found;
  probe.End = where.End;
  probe.HeaderOffset = offset;
  probe.Flags = where.Flags;
  input.Seek(offset);
  // A package whose end is missing shows what its header says, but is not decrypted.
  if (where.Found != PackageFound::Cut && ReadPackageHeader(input, probe.Header)) {
    probe.PayloadOffset = input.Position();
    const std::int64_t payloadSize = where.End - probe.PayloadOffset - 4;
    probe.HeaderReadable = payloadSize >= 0;
    probe.PayloadSize = payloadSize < 0 ? 0 : payloadSize;
    return probe;
  }
  // A damaged header still shows what can be read of it, each string on its own.
  probe.HeaderReadable = false;
  probe.PayloadSize = 0;
  TPackageHeader& h = probe.Header;
  h.Flags = where.Flags;
  input.Seek(offset);
  if (!ReadSender(input, h.Sender)) h.Sender.clear();
  input.Seek(offset);
  if (!ReadSubject(input, h.Subject)) h.Subject.clear();
  input.Seek(offset);
  if (!ReadSaveName(input, h.SaveName)) h.SaveName.clear();
  return probe;
}

}  // namespace kestrane::frontend
