// The update package: a ZIP archive in the program folder whose entries replace or add files
// of the program folder.
//
// The archive is checked whole before anything is written: an entry whose name is absolute,
// holds a ".." component, a NUL or a drive prefix, a symbolic link entry, or a path that would
// pass through a symbolic link or a file already in the folder, refuses the whole update.
// Every file is first written to a temporary file beside its target (sizes and CRCs checked
// by the unpacking), and only when all are complete are they renamed over their targets. The
// archive is deleted only after that. Before anything is written, the sizes its directory
// declares must stay within a bound and fit the free space of the folder's file system; an
// entry that unpacks to more than it declares is damage.
//
// An archive that is refused or damaged is renamed to zipName + ".refused" (replacing an
// older one), so the next start does not try it again.
//
// Threads: any thread; nothing shared.
#pragma once

#include <cstdint>
#include <string>

namespace wd::shell {

struct UpdateLimits {
  // The most that all files of an archive may hold unpacked.
  uint64_t maxUnpackedBytes = uint64_t{256} << 20;
  // What must stay free on the folder's file system once they are unpacked.
  uint64_t spareBytes = uint64_t{64} << 20;
};

// Unpacks `folder` + `zipName` into `folder` (stored sub-folders kept, existing files
// replaced) and deletes the archive. Answers false when there is no archive. Throws
// wd::base::Error when the archive is refused, damaged or cannot be unpacked; the folder then
// holds no file of the update. A refused or damaged archive has been moved aside (the
// message says why); after any other failure (a file that cannot be written) it stays.
bool ExtractUpdatePackage(const std::string& folder, const std::string& zipName,
                          const UpdateLimits& limits = {});

}  // namespace wd::shell
