#include "gui/SystemParamsPage.h"

#include "gui/FileGridPage.h"
#include "gui/MainWindow.h"

namespace kr::gui {

QWidget* makeSystemParamsPage(MainWindow& w) {
    KrSystemParams& sp = w.data().sp;
    return new FileGridPage(w, {.name = "sysParams",
                                .title = "system parameters",
                                .kind = KrDataSetKind::SystemParameters,
                                .headings = [] { return KrSystemParams::SpGridHeadings(); },
                                .rows = [&sp] { return sp.SpStorageToAsg(); },
                                .read = [&sp](const std::string& path) { return sp.ReadSpFromFile(path); },
                                .write = [&sp](const std::string& path) { return sp.WriteSpToFile(path); }});
}

}  // namespace kr::gui
