// One row per page of the window built in its own files (see PageRegistry.h).
#include "gui/PageRegistry.h"

#include "gui/DataSetPages.h"
#include "gui/JournalPage.h"
#include "shell/Topics.h"

namespace kr::gui {

namespace {
constexpr PageEntry kPages[] = {
    // {shell::TOPIC_..., page, &makeSomethingPage},
    {shell::TOPIC_CONNECT, shell::kConnectJournalingPage, &makeJournalPage},
    {shell::TOPIC_PHONE, 0, &makeCallPointsPage},
    {shell::TOPIC_PHONE, 1, &makeIncomingPage},
    {shell::TOPIC_TONES, 0, &makeEntryCodesPage},
    {shell::TOPIC_PERIODS, 0, &makeTimePeriodsPage},
    {shell::TOPIC_PERIODS, 1, &makeClockPage},
    {shell::TOPIC_FUNCTIONS, 0, &makeMessagesPage},
    {shell::TOPIC_NONE, -1, nullptr},
};
}  // namespace

std::span<const PageEntry> registeredPages() { return kPages; }

}  // namespace kr::gui
