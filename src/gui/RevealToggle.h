#pragma once
// A passcode field's show/hide switch: an eye at the field's end that shows the passcode as
// typed or hides it behind dots, one click each way.
class QLineEdit;

namespace kr::gui {

void addRevealToggle(QLineEdit* field);
// Hides or shows the field's text (the settings' choice), the switch following.
void setTextHidden(QLineEdit* field, bool hidden);

}  // namespace kr::gui
