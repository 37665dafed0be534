#pragma once
// Applies a delta package: a binary patch in the BSDIFF40 format (the format of Debian's bsdiff/bspatch,
// three bzip2 streams: control triples, difference bytes, extra bytes) to an old package, writing the new
// package. The patch is untrusted input even after its checksum matched: every length and offset is
// checked against the sizes, and a bad patch ends in an error, never in a write outside the output.
#include <QString>

namespace Tarnivex::App::Updates {

struct PatchResult {
    bool Ok = false;
    QString Error; // French diagnostic text when !Ok
};

// Reads `oldPath` and `patchPath`, writes the whole new file to `newPath`, which is created with mode 0600
// and must not exist yet (nor be a link).
PatchResult ApplyBinaryPatch(const QString& oldPath, const QString& patchPath, const QString& newPath);

} // namespace Tarnivex::App::Updates
