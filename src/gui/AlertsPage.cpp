#include "gui/AlertsPage.h"

#include "gui/FileGridPage.h"
#include "gui/MainWindow.h"

namespace kr::gui {

QWidget* makeAlertsPage(MainWindow& w) {
    KrAlerts& al = w.data().al;
    return new FileGridPage(
        w, {.name = "alerts",
            .title = "SMS alerts",
            .kind = KrDataSetKind::Alerts,
            .headings = [] { return KrAlerts::AlGridHeadings(); },
            .rows =
                [&al] {
                    std::vector<std::vector<std::string>> rows;
                    for (AlGridRow& r : al.AlStorageToAsg()) rows.push_back(std::move(r.cells));
                    return rows;
                },
            .read = [&al](const std::string& path) { return al.ReadAlFromFile(path); },
            .write = [&al](const std::string& path) { return al.WriteAlToFile(path); }});
}

}  // namespace kr::gui
