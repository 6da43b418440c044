#pragma once
// A data set's page: its grid (a DataSetModel over the toolkit-free grid), the first
// invalid cell's hint, record operations, copy and paste through the system clipboard in
// the set's text form, open and save of its file with the save-before question, and the
// transfer buttons of the set wired to the shell's orchestrator. Transfer buttons are
// usable only while the window allows transfers; nothing is edited while one runs. Grids
// with a search bar show it as their setting says; "Search" shows or hides it.
#include <QWidget>

#include <functional>
#include <memory>

#include "data/DataGrid.h"
#include "gui/FilePage.h"
#include "data/KrDataSetIo.h"
#include "data/KrDataShared.h"
#include "data/settings/KyRen.h"
#include "shell/Orchestrator.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QTableView;
class QHBoxLayout;
class QVBoxLayout;

namespace kr {
class TKrData;
}

namespace kr::gui {

struct PageContext;
class DataSetModel;

// A set kept only in a file (alerts, system parameters): its page has no transfer buttons
// and reaches the store through these.
struct FileOnlySet {
    DataSetId kind;  // the store's file name of the set
    const char* name;    // the page is named "dataset_<name>"
    const char* title;   // "alerts", in messages
    KrReadResult (*read)(TKrData&, const std::string& path);
    KrWriteResult (*write)(TKrData&, const std::string& path);
    bool (*modified)(TKrData&);
    // A line above the grid about what it holds (an empty set, a sample); "" for none.
    std::string (*note)(TKrData&) = nullptr;
};

struct DataSetPageKind {
    TransferSet set;
    std::unique_ptr<KrDataGrid> (*makeGrid)(TKrData& store);
    bool verify = false;
    bool bulkErase = false;
    const char* subRowButton = nullptr;  // "Add dial", ...; none when the set has no sub-rows
    const char* openCaption = nullptr;   // the save-before question, when the set has one
    const FileOnlySet* fileOnly = nullptr;  // a set without transfers (`set` is not used then)
    // The setting that shows the grid's search bar; none: the grid has no search bar.
    bool data::TKyRen::*searchBar = nullptr;
};

class DataSetPage : public QWidget, public FilePage {
    Q_OBJECT
public:
    DataSetPage(PageContext& context, const DataSetPageKind& kind);
    ~DataSetPage() override;

    DataSetModel& model() { return *model_; }
    QTableView& view() { return *view_; }
    KrDataGrid& grid() { return *grid_; }
    TransferSet set() const { return kind_.set; }
    // The store's file name slot of the set, and the value dataSetChanged carries for it.
    DataSetId fileKind() const;
    int changeId() const;
    QString hintText() const;

    // The page's actions (its buttons run them; tests call them).
    bool openFile(const QString& path);
    bool saveFile(const QString& path);

    // ---- the File menu (DataSetFilePage.cpp) ----
    bool canNew() const override;
    bool canOpen() const override { return true; }
    bool canSave() const override { return true; }
    const QAbstractItemModel* printModel() const override;
    bool fileNew() override;
    bool fileOpen() override;
    bool fileSave() override;
    bool fileSaveAs() override;
    void commitEdits() override { commit(); }
    bool fileModified() const override;
    bool saveBefore() override;
    QString currentFile() const override;
    bool upload();
    bool download();
    bool verify();
    bool bulkErase();
    bool insertRecord();
    bool insertSubRow();
    bool deleteRow();
    bool moveRecord(int delta);
    bool copyRows();
    int pasteRows();
    // Shows the first invalid cell; false when there is one.
    bool check();

protected:
    // Pages with more than a grid add their controls here.
    QHBoxLayout* extraRow() { return extra_; }
    // Before a transfer or a save: the page's own state into the store.
    virtual void commit() {}
    // Per-transfer details (display bank and panel).
    virtual shell::SetOptions transferOptions() const { return {}; }
    PageContext& ctx_;

private:
    QPushButton* button(QHBoxLayout* row, const char* name, const QString& text, std::function<void()> action);
    void transfersUsable(bool usable);
    void addSearchBar(QVBoxLayout* layout, QHBoxLayout* files);
    bool askSaveBefore();
    // The save-before question titled `caption` (DataSetFilePage.cpp).
    bool saveBeforeWith(const char* caption);
    bool askedBeforeOpen_ = false;
    // What Check last put in the status line about a problem; taken off once the problem is
    // mended or the set saved.
    std::string problemStatus_;
    void clearProblemStatus();
    int currentRow() const;
    void onOpen();
    void onSave();

    DataSetPageKind kind_;
    std::unique_ptr<KrDataGrid> grid_;
    DataSetModel* model_ = nullptr;
    QTableView* view_ = nullptr;
    QLabel* hint_ = nullptr;
    QLabel* note_ = nullptr;  // the file-only set's note, when it has one
    QProgressBar* progress_ = nullptr;
    QHBoxLayout* extra_ = nullptr;
    std::vector<QPushButton*> transferButtons_, editButtons_;
    bool transfersUsable_ = false;
};

// The topic and page that show a set; {-1, -1} for none.
std::pair<int, int> pageOfSet(TransferSet set);

// The value dataSetChanged carries for a set kept only in a file.
inline int fileOnlyChangeId(DataSetId kind) { return 100 + static_cast<int>(kind); }

// Whether a set in the store holds changes not yet saved or sent.
bool dataSetModified(TKrData& store, TransferSet set);

}  // namespace kr::gui
