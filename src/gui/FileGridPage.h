#pragma once
// A page showing one data set that lives in a file only (alerts, system parameters): its
// grid as texts from the store's grid function, and the file row to open and save it.
// The store reads into a copy and changes nothing on a failed read; the page then keeps
// what it showed and reports the reader's problems with their line numbers.
#include <QWidget>

#include <functional>
#include <string>
#include <vector>

#include "data/KrDataSetIo.h"
#include "data/KrDataShared.h"

class QLabel;
class QLineEdit;
class QTableView;

namespace kr::gui {

class MainWindow;

struct FileGridSet {
    const char* name;        // objects are named <name>File, <name>Open, <name>Save, <name>Grid
    const char* title;       // "SMS alerts", in messages
    KrDataSetKind kind;      // the store's file name of the set
    std::function<std::vector<std::string>()> headings;
    std::function<std::vector<std::vector<std::string>>()> rows;
    std::function<KrReadResult(const std::string&)> read;
    std::function<KrWriteResult(const std::string&)> write;
};

class FileGridPage final : public QWidget {
public:
    FileGridPage(MainWindow& window, FileGridSet set);
    void refresh();

private:
    void open();
    void save();

    MainWindow& w_;
    FileGridSet set_;
    QLineEdit* file_ = nullptr;
    QTableView* grid_ = nullptr;
    class Model;
    Model* model_ = nullptr;
    QLabel* status_ = nullptr;
};

// Headings of the system's grids hold CR LF between their lines.
QString gridHeading(const std::string& text);

}  // namespace kr::gui
