// The File menu's entries on a data set's page: New empties the set after the save-before
// question, Open asks that question before another file replaces the set, Save writes the
// set's file (Save As when it has none) and Save As asks for a name. The work is the
// shell's (shell/NewAll.h); a failed save says so and leaves the set modified.
#include "gui/DataSetModel.h"
#include "gui/DataSetPage.h"
#include "gui/FileDialogs.h"
#include "gui/PageContext.h"
#include "shell/FileSets.h"
#include "shell/NewAll.h"

namespace kr::gui {

namespace {
// The store set a page shows; none for a file-only set without one (the alerts).
std::optional<DataSetId> storeSetOfPage(const DataSetPage& p, bool fileOnly) {
    if (!fileOnly) return shell::dataSet(p.set()).id;
    if (p.fileKind() == DataSetId::SystemParameters) return DataSetId::SystemParameters;
    return std::nullopt;
}
}  // namespace

bool DataSetPage::canNew() const { return storeSetOfPage(*this, kind_.fileOnly != nullptr).has_value(); }

bool DataSetPage::fileModified() const {
    if (kind_.fileOnly) return kind_.fileOnly->modified(ctx_.store);
    return shell::setUnsaved(ctx_.store, shell::dataSet(kind_.set).id);
}

QString DataSetPage::currentFile() const { return QString::fromStdString(ctx_.store.fileName(fileKind())); }

bool DataSetPage::saveBeforeWith(const char* caption) {
    commit();
    if (!fileModified()) return true;
    const std::optional<DataSetId> s = storeSetOfPage(*this, kind_.fileOnly != nullptr);
    const char* question = s ? shell::dataSet(*s).unsavedQuestion : "There are unsaved items. Do you wish to save them?";
    switch (ctx_.dialogs.ask(question, caption, true)) {
        case shell::IShellUi::Answer::Yes: return fileSaveAs();
        case shell::IShellUi::Answer::No: return true;
        case shell::IShellUi::Answer::Cancel: return false;
    }
    return false;
}

// Asked before Open All or the window's close would drop the set's changes.
bool DataSetPage::saveBefore() { return saveBeforeWith("Confirm"); }

bool DataSetPage::fileNew() {
    const std::optional<DataSetId> s = storeSetOfPage(*this, kind_.fileOnly != nullptr);
    if (!s || !saveBeforeWith(shell::kSaveBeforeNew)) return false;
    shell::emptySet(ctx_.store, *s);
    emit ctx_.hub.dataSetChanged(changeId());
    return true;
}

bool DataSetPage::fileOpen() {
    if (!askSaveBefore()) return false;
    const std::optional<DataSetId> s = storeSetOfPage(*this, kind_.fileOnly != nullptr);
    const char* title = s && shell::dataSet(*s).openTitle ? shell::dataSet(*s).openTitle : "Open";
    const QString f = askOpenFile(ctx_, this, title, currentFile());
    if (f.isEmpty()) return false;
    // The question was asked; a No leaves the set modified, so it is not asked again.
    askedBeforeOpen_ = true;
    const bool ok = openFile(f);
    askedBeforeOpen_ = false;
    return ok;
}

bool DataSetPage::fileSave() {
    const QString f = currentFile();
    if (f.isEmpty()) return fileSaveAs();
    const std::optional<DataSetId> s = storeSetOfPage(*this, kind_.fileOnly != nullptr);
    if (!s) return saveFile(f);
    commit();
    const shell::SaveOutcome r = shell::saveSetTo(ctx_.store, *s, f.toStdString());
    if (!r.ok) ctx_.dialogs.message(r.error);
    return r.ok;
}

bool DataSetPage::fileSaveAs() {
    const std::optional<DataSetId> s = storeSetOfPage(*this, kind_.fileOnly != nullptr);
    const char* title = s ? shell::dataSet(*s).saveAsTitle : "Save As";
    QString f = askSaveFile(ctx_, this, title, currentFile(), s);
    if (f.isEmpty()) return false;
    // A bare name gets the set's extension (display messages and system parameters keep
    // the name as typed).
    if (!kind_.fileOnly && kind_.set != TransferSet::DisplayMessages) {
        const auto [topic, page] = pageOfSet(kind_.set);
        f = QString::fromStdString(
            shell::AddFilenameExtension(f.toStdString(), topic, page, ctx_.settings).string());
    }
    if (!s) return saveFile(f);
    commit();
    const shell::SaveOutcome r = shell::saveSetTo(ctx_.store, *s, f.toStdString());
    if (!r.ok) ctx_.dialogs.message(r.error);
    return r.ok;
}

}  // namespace kr::gui
