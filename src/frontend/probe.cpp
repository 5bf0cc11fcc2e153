#include "frontend/probe.h"

namespace kestrane::frontend {

InputProbe ProbeInput(Stream& input) {
  InputProbe probe;
  const std::int64_t size = input.Size();
  probe.PayloadSize = size;
  TPackageFlags flags = DefaultFlags;
  std::int64_t offset = 0;
  if (size < 4 || !LocateHeader(input, offset, flags)) return probe;
  probe.IsPackage = true;
  probe.HeaderOffset = offset;
  probe.Flags = flags;
  input.Seek(offset);
  if (ReadPackageHeader(input, probe.Header)) {
    probe.PayloadOffset = input.Position();
    const std::int64_t payloadSize = size - probe.PayloadOffset - 4;
    probe.HeaderReadable = payloadSize >= 0;
    probe.PayloadSize = payloadSize < 0 ? 0 : payloadSize;
    return probe;
  }
  // A damaged header still shows what can be read of it, each string on its own.
  probe.HeaderReadable = false;
  probe.PayloadSize = 0;
  TPackageHeader& h = probe.Header;
  h.Flags = flags;
  input.Seek(offset);
  if (!ReadSender(input, h.Sender)) h.Sender.clear();
  input.Seek(offset);
  if (!ReadSubject(input, h.Subject)) h.Subject.clear();
  input.Seek(offset);
  if (!ReadSaveName(input, h.SaveName)) h.SaveName.clear();
  return probe;
}

}  // namespace kestrane::frontend
