// The client's stateless helper routines: date, GUID and MD5 texts, program-folder paths,
// running a command and capturing its output, readable sizes and durations, base-64 text of
// files and pictures, the command line as an entity, ending processes, special folders.
//
// Threads: every routine may run on any thread. A waiting RunCommand blocks its thread and
// runs no main loop meanwhile: from the GTK main thread, run it on a worker. The texts are
// UTF-8; "8-bit" results hold bytes as they came.
#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "core/entity/ent_clas.h"
#include "platform/base/glib_ptr.h"
#include "platform/os/messages.h"

namespace wd::core {

// Today's local date as "yyyy-mm".
std::string CurrentMonthText();

// The local time as 17 digits: year, month, day, hour (00-23), minutes, seconds, milliseconds.
std::string TimeStampText();

// A new random GUID in registry form: "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper case.
std::string NewGuidText();

// MD5 of the text's UTF-16 code units, each taken as one byte: a unit below 128 as itself,
// any other as '?'. 32 upper-case hexadecimal digits.
std::string Md5Hex(std::string_view text);
std::string Md5HexText(std::string_view text);

using PixbufPtr = base::GObjectPtr<GdkPixbuf>;

// The program's pictures are GResources under this prefix, stored with lower-case names.
inline constexpr std::string_view kResourcePrefix = "/wendrel/res/";

// The PNG picture stored as resource kResourcePrefix + name (the name compares without
// regard to ASCII case). Throws wd::base::Error "Resource <name> not found" when there is
// none, and wd::base::Error when it is no readable PNG.
PixbufPtr LoadPngResource(std::string_view name);

// The program's folder with a trailing "/": the folder of /proc/self/exe, unless SetExeDir
// named another (the web-process extension runs inside WebKit's executable and learns the
// folder from its initialization data).
std::string ExeDir();
// `folder` empty: back to the executable's folder. A missing trailing "/" is added.
void SetExeDir(std::string_view folder);
// Where a download's temporary file in any folder is noted while it is written
// (base::PendingFile), so that the next start removes what a killed run left:
// <program folder>res/local/parts.
std::string PartNotesFolder();
// The full path of this process's executable (links resolved); SetExeDir does not change it.
// Throws wd::base::Error when it cannot be read.
std::string ExecutablePath();

// The process's current folder with a trailing "/". Throws wd::base::Error when it is gone.
std::string CurrentDirSlash();

// Exit code that RunCommand answers for a program it did not wait for.
inline constexpr int kStillActive = 259;
inline constexpr std::chrono::milliseconds kRunCommandTimeLimit{std::chrono::minutes(5)};

// Runs a command line: it is split into program and arguments the way a shell splits words
// (quotes and backslashes), but no shell runs it; the program is searched in PATH.
// `showWindow` is accepted and has no effect. `workingFolder` empty: ExeDir without its "/".
// With `wait`: stdout and stderr are captured into `output` (bytes as they came, NUL bytes
// left out) while the program runs; the result is its exit code (128 + signal when a signal
// ended it). `pumpWhileWaiting` is accepted and has no effect: running the main loop inside
// the call would run other handlers under the caller (the program never nests main loops).
// When `timeLimit` passes, the program and its process group are killed, `output` holds what
// came until then and the result is -1.
// Without `wait`: the program is started detached, `output` becomes empty and the result
// is kStillActive. A command that cannot be parsed or started answers -1 and leaves
// `output` as it was.
int RunCommand(std::string_view commandLine, std::string& output, uint16_t showWindow, bool wait,
               bool pumpWhileWaiting, std::string_view workingFolder = {},
               std::chrono::milliseconds timeLimit = kRunCommandTimeLimit);

// "512 byte", "1.50 Kb", "2.25 Mb", "1.00 Gb": two decimals with '.', rounded half away
// from zero. Negative counts stay in bytes.
std::string SizeText(int64_t count);

// "hh:mm:ss" with at least two digits per part; hours are not capped. Zero or negative
// gives "00:00:00".
std::string SecondsText(int64_t seconds);

// Standard base-64 (RFC 4648, padded) of the file's bytes, one line. Throws
// wd::base::FileError when the file cannot be read.
std::string FileBase64(const std::string& fileName);
// The same as FileBase64 for every file: pictures are encoded as stored, unconverted.
std::string ImageBase64(const std::string& fileName);
// Standard base-64 (RFC 4648, padded) of `bytes`, one line.
std::string BytesBase64(std::string_view bytes);
// The picture saved in the gdk-pixbuf format `format` ("png", "ico", "jpeg", "bmp", ...);
// a "jpeg" at `jpegQuality` (0-100) when that is given. Throws wd::base::Error when it
// cannot be saved so.
std::string PictureBytes(GdkPixbuf* picture, std::string_view format, int jpegQuality = -1);
// Base-64 of PictureBytes(picture, format).
std::string GraphicBase64(GdkPixbuf* picture, std::string_view format);

// The file's size in bytes. Throws wd::base::FileError when it cannot be opened or is no
// regular file.
int64_t FileSize64(const std::string& fileName);

// The text without any CR or LF.
std::string StripCRLF(std::string_view text);

// Each argument that splits at "=" into exactly two parts sets the text property named by
// the first part (case-insensitive, a later one replaces an earlier one); every other
// argument, and an empty name, stores nothing. `args` are the program's arguments without
// the program name.
void ParamsToEntity(std::span<const std::string> args, TEntClas& entity);

// Kills (SIGKILL) every process of our user whose program file is `programPath` (after
// resolving links), except the calling process. A process of another program with the same
// file name is never touched. True when the last kill attempted succeeded; false when
// nothing matched or the path does not exist.
bool KillProcessesByExeName(const std::string& programPath);
// The same for the first such process only: true when it was ended.
bool KillProcessByExeName(const std::string& programPath);

// The folder of a special-folder kind: 1 desktop, 4 startup (the XDG autostart folder).
// Kind 3 (favourites) has no folder on the XDG desktop, nor do kind 2 (control panel) and
// kind 5 (network), nor any other kind: they give the empty text. `owner` is not used.
std::string ShellFolderPath(os::Handle owner, int kind);

}  // namespace wd::core
