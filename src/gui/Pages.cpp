// One row per page of the window built in its own files (see PageRegistry.h).
#include "gui/PageRegistry.h"

#include "gui/ActivityLogPage.h"
#include "gui/AlertsPage.h"
#include "gui/CanBusPage.h"
#include "gui/CanKeysPage.h"
#include "gui/CanModulePages.h"
#include "gui/ClockUnitsPage.h"
#include "gui/DataSetPages.h"
#include "gui/DtagConfigPage.h"
#include "gui/FlashPage.h"
#include "gui/GateInterrogatorPage.h"
#include "gui/GenerateFilesPage.h"
#include "gui/GsmModulePage.h"
#include "gui/JournalPage.h"
#include "gui/SiteArchivePage.h"
#include "gui/KrfsPage.h"
#include "gui/ManufacturingPage.h"
#include "gui/NetScanPage.h"
#include "gui/ProductionStatsPage.h"
#include "gui/RelayMonitorPage.h"
#include "gui/SystemParamsPage.h"
#include "gui/VoiceDtmfPage.h"
#include "shell/Topics.h"

namespace kr::gui {

namespace {
// Each row pairs a topic with a page index inside that topic and the factory that builds the page.
// Rows are not in topic order, and the page indices mix literals with named constants. Adding a
// page means adding one row with its own factory. The last row is built through the nullptr_t
// constructor, so it has TOPIC_NONE, page -1 and a null make.
constexpr PageEntry kPages[] = {
    // {shell::TOPIC_..., page, &makeSomethingPage},
    {shell::TOPIC_ENGINEERING, 0, &makeCanBusPage},
    {shell::TOPIC_ENGINEERING, 1, &makeCanKeysPage},  // "Buttons/Keys"
    {shell::TOPIC_ENGINEERING, 2, &makeBacklightPage},    // "Backlight"
    {shell::TOPIC_ENGINEERING, 3, &makeAudioRoutePage},   // "Audio Route"
    {shell::TOPIC_ENGINEERING, 4, &makeRelaysPage},       // "Relays"
    {shell::TOPIC_ENGINEERING, 10, &makeRfidPage},        // "Quorvox RFID"
    {shell::TOPIC_ENGINEERING, shell::kEngKrfsPage, &makeKrfsPage},
    {shell::TOPIC_ENGINEERING, shell::kEngDtagConfigPage, &makeDtagConfigPage},
    {shell::TOPIC_ENGINEERING, 5, &makeFlashPage},
    {shell::TOPIC_ENGINEERING, 6, &makeGsmModulePage},
    {shell::TOPIC_ENGINEERING, shell::kEngManufacturingPage, &makeManufacturingPage},
    {shell::TOPIC_ENGINEERING, shell::kEngGenerateFilesPage, &makeGenerateFilesPage},
    {shell::TOPIC_ENGINEERING, 12, &makeProductionStatsPage},  // "Production statistics"
    {shell::TOPIC_TONES, 1, &makeRelayMonitorPage},
    {shell::TOPIC_INPUTS, 0, &makeGateInterrogatorPage},  // "Inputs Grid View"
    {shell::TOPIC_ALERTS, 0, &makeAlertsPage},
    {shell::TOPIC_FUNCTIONS, 1, &makeSystemParamsPage},
    {shell::TOPIC_PERIODS, 2, &makeActivityLogPage},
    {shell::TOPIC_PHONE, 0, &makeCallPointsPage},
    {shell::TOPIC_PHONE, 1, &makeIncomingPage},
    {shell::TOPIC_TONES, 0, &makeEntryCodesPage},
    {shell::TOPIC_PERIODS, 0, &makeTimePeriodsPage},
    {shell::TOPIC_PERIODS, 1, &makeClockPage},
    {shell::TOPIC_PERIODS, shell::kPeriodsClockUnitsPage, &makeClockUnitsPage},
    {shell::TOPIC_FUNCTIONS, 0, &makeMessagesPage},
    {shell::TOPIC_CONNECT, shell::kConnectJournalingPage, &makeJournalPage},
    {shell::TOPIC_CONNECT, kConnectArchivePage, &makeSiteArchivePage},
    {shell::TOPIC_CONNECT, 2, &makeVoiceDtmfPage},  // "Voice/DTMF"
    {shell::TOPIC_CONNECT, shell::kConnectNetScanPage, &makeNetScanPage},
    {shell::TOPIC_NONE, -1, nullptr},
};
}  // namespace

// The span covers the whole array, the TOPIC_NONE row included, so a caller walking it meets one
// entry whose make is null. The array is constexpr with static storage, so the span stays valid
// for the whole run of the program.
std::span<const PageEntry> registeredPages() { return kPages; }

}  // namespace kr::gui
