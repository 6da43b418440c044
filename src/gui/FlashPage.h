#pragma once
// Engineering "Flash Memory": the flash table (loaded from and saved to a table file),
// writing its rows to the controller and reading them back with per-row progress and
// result colours, and the S files, over shell/Flash.h and shell/FlashRunner.h.
class QWidget;

namespace kr::gui {
struct PageContext;
QWidget* makeFlashPage(PageContext& context);
}  // namespace kr::gui
