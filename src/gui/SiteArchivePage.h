#pragma once
// The Connect topic's "Site archive" page: the visits of a controller's files (the serial
// number typed, or the one the connection logs in with), the record differences of any two,
// Restore of a visit's files and Sync of the base folder with its remote. The work is the
// shell's site archive; this page only shows it.
class QWidget;

namespace kr::gui {

struct PageContext;

// Its place in the Connect topic, after Journaling.
inline constexpr int kConnectArchivePage = 6;

QWidget* makeSiteArchivePage(PageContext& context);

}  // namespace kr::gui
