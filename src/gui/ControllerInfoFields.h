#pragma once
// The controller's identity in the window's status strip: its DFSEC1 line, product model
// number and flash serial number, each shown once the controller has reported it on the
// present connection (shell::IdentityView), with a button that asks for the first two.
class QWidget;

namespace kr::gui {

struct PageContext;

QWidget* makeControllerInfoFields(PageContext& context);

}  // namespace kr::gui
