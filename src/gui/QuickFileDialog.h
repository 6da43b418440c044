#pragma once
// The quick-file window: a serial number typed (or given) is looked up under the base
// folders and the files of its folder are listed with their data set; a click picks one.
#include <QDialog>

#include <filesystem>
#include <string>
#include <vector>

#include "data/settings/KyRen.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QTableWidget;
class QTimer;

namespace kr::gui {

class QuickFileDialog final : public QDialog {
public:
    // Results beyond Accepted and Rejected.
    static constexpr int kFullSelector = 2;

    QuickFileDialog(const std::string& title, const data::TKyRen& k, std::vector<std::string> bases,
                    const std::string& serial, int topic, int page, QWidget* parent = nullptr);
    std::string serial() const;
    const std::vector<std::filesystem::path>& folders() const { return folders_; }
    std::filesystem::path folder() const;          // the folder listed (empty: none)
    std::filesystem::path selected() const { return selected_; }
    int rowCount() const;
    // Picks the listed file of that name, as a click does (the window closes with OK).
    bool pick(const QString& fileName);

private:
    void search();
    void list();

    const data::TKyRen& k_;
    std::vector<std::string> bases_;
    int topic_, page_;
    std::vector<std::filesystem::path> folders_;
    std::filesystem::path selected_;
    QLineEdit* serial_;
    QComboBox* folderBox_;
    QLabel* folderLabel_;
    QTableWidget* grid_;
    QTimer* debounce_;
};

}  // namespace kr::gui
