#pragma once
// The Engineering page "Display Tag Config": the display tag sequence (shell/DtagSequence.h)
// with its settings (first call point, first tag panel and index, button code, time-out, and
// per panel the tag count, the real-panel box and the offset), its progress line, picture and
// information lines, the tag being offered, and the Start, Next and Cancel buttons. The
// settings are kept in folder DtagConfig of the settings store.
class QWidget;

namespace kr::gui {

struct PageContext;

QWidget* makeDtagConfigPage(PageContext& context);

}  // namespace kr::gui
