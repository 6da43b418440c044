#pragma once
// The file dialogs of the File menu's entries: the toolkit's own dialog (so its folder and
// filter are what the window sets), starting in the folder of the file the page shows, or
// else in the folder of the serial number the window knows, found under the base folders.
// The window's own entries ask with the page context it gives its pages.
#include <QString>

#include <optional>
#include <string>

#include "data/DataSetId.h"

class QWidget;

namespace kr::gui {

struct PageContext;

inline constexpr const char* kTextFilesFilter = "Text files (*.txt);;All files (*)";

// The serial number the window knows: the store's, else the login's.
std::string knownSerial(PageContext& w);
// The folder a dialog starts in for a page showing `currentFile` (empty when none).
QString startFolder(PageContext& w, const QString& currentFile);
// An existing file to open, or empty when the user cancelled. A page with no file yet first
// gets the quick-file window of the known serial number's folder, when there is one.
QString askOpenFile(PageContext& w, QWidget* parent, const QString& title, const QString& currentFile,
                    const QString& filter = kTextFilesFilter);
// A name to save under, or empty when the user cancelled. Overwriting is confirmed. The
// dialog starts where shell::saveAsPlan says (the site's folder when base folders are
// used), with `member`'s name in the site's file set proposed, and lists names and sizes.
QString askSaveFile(PageContext& w, QWidget* parent, const QString& title, const QString& currentFile,
                    std::optional<DataSetId> member = {});

}  // namespace kr::gui
