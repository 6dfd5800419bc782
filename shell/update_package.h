// The update package: a ZIP archive in the program folder whose entries replace or add files
// of the program folder.
//
// The archive is checked whole before anything is written: an entry whose name is absolute,
// holds a ".." component, a NUL or a drive prefix, a symbolic link entry, or a path that would
// pass through a symbolic link or a file already in the folder, refuses the whole update.
// Every file is first written to a temporary file beside its target (sizes and CRCs checked
// by the unpacking), and only when all are complete are they renamed over their targets. The
// archive is deleted only after that.
//
// Threads: any thread; nothing shared.
#pragma once

#include <string>

namespace wd::shell {

// Unpacks `folder` + `zipName` into `folder` (stored sub-folders kept, existing files
// replaced) and deletes the archive. Answers false when there is no archive. Throws
// wd::base::Error when the archive is refused, damaged or cannot be unpacked; the folder then
// holds no file of the update and the archive stays.
bool ExtractUpdatePackage(const std::string& folder, const std::string& zipName);

}  // namespace wd::shell
