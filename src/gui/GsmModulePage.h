#pragma once
// Engineering "GSM module": the controller's GSM module through its pass-through: the
// module terminal, a folder listing, a camera picture fetched and shown, uploads of a
// picture, a wav file or a module firmware, and deleting a module file.
class QWidget;

namespace kr::gui {
struct PageContext;
QWidget* makeGsmModulePage(PageContext& context);
}  // namespace kr::gui
