// One row per page of the window built in its own files (see PageRegistry.h).
#include "gui/PageRegistry.h"

#include "gui/JournalPage.h"
#include "shell/Topics.h"

namespace kr::gui {

namespace {
constexpr PageEntry kPages[] = {
    // {shell::TOPIC_..., page, &makeSomethingPage},
    {shell::TOPIC_CONNECT, shell::kConnectJournalingPage, &makeJournalPage},
    {shell::TOPIC_NONE, -1, nullptr},
};
}  // namespace

std::span<const PageEntry> registeredPages() { return kPages; }

}  // namespace kr::gui
