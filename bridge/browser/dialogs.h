// Dialogs, the clipboard, the drop list and the screenshot (bridge/browser/dialog_operations.cpp).
//
// Threads: the GTK main thread of the browser process.
#pragma once

#include <string>
#include <vector>

#include "bridge/common/answer_text.h"
#include "bridge/common/area_rows.h"

typedef struct _GdkPixbuf GdkPixbuf;

namespace wd::bridge::dialogs {

#define JVAPI_AREA_dialogs JVAPI_THIS_AREA
#include "bridge/common/area_rows.def"
#undef JVAPI_AREA_dialogs

// Puts the file `FileList` on the clipboard, to be copied (`bCopy`) or moved. Always "".
std::string CutOrCopyFiles(const std::string& FileList, bool bCopy);
// The file-information objects of the clipboard's files, and its picture as a JPEG object.
Json clipboardFilesInfo(const std::vector<std::string>& files, bool withContent);
Json clipboardImageInfo(GdkPixbuf* picture);

}  // namespace wd::bridge::dialogs
