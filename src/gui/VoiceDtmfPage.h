#pragma once
// Connect "Voice/DTMF": voice calls through the PC's GSM modem: the modem's identification,
// a number to dial, answer and hang-up buttons, the on-screen DTMF keypad and the audio
// levels. Every action is shell/VoiceCall.h; the page only shows where the call stands.
class QWidget;

namespace kr::gui {
struct PageContext;
QWidget* makeVoiceDtmfPage(PageContext& window);
}  // namespace kr::gui
