#pragma once
// The settings dialogs: each shows the fields of shell/SettingsForms.h and gives them back;
// the conversions to and from the settings record are the shell's. editXxx() fill a dialog
// from the record, run it modally and, on OK, collect into the record.
#include <QDialog>

#include <memory>
#include <string>
#include <vector>

#include "data/settings/KyRen.h"
#include "shell/SettingsForms.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QRadioButton;
class QSlider;
class QSpinBox;
class QTimer;

namespace kr::gui {

class AppSettingsDialog final : public QDialog {
public:
    explicit AppSettingsDialog(const shell::AppDialogFields& f, QWidget* parent = nullptr);
    shell::AppDialogFields fields() const;

private:
    QCheckBox *splash_, *uploadAll_, *downloadAll_, *terminalDebug_, *smsShowOnly_, *httpTest_, *strip_, *beep_;
    QComboBox* theme_;
    QLineEdit *chars_, *delay_;
};

class ModemSettingsDialog final : public QDialog {
public:
    explicit ModemSettingsDialog(const shell::ModemDialogFields& f, QWidget* parent = nullptr);
    shell::ModemDialogFields fields() const;

private:
    QSlider *dtmf_, *dial_, *answer_, *volume_;
    QCheckBox *dtmfAll_, *speedCap_, *noEc_, *smsReconfig_;
    QComboBox* type_;
    QGroupBox* volumeGroup_;
};

class FilesSettingsDialog final : public QDialog {
public:
    explicit FilesSettingsDialog(const shell::FilesDialogFields& f, QWidget* parent = nullptr);
    shell::FilesDialogFields fields() const;
    // The compare tool note is shown while no such file exists.
    bool compareToolMissing() const;

private:
    void checkTool();
    QCheckBox *remember_, *storeLogins_, *clearNoCn_, *hidePass_, *openBase_, *saveBase_, *esave71_, *basePathUse_,
        *journaling_;
    QLineEdit *suffix_[shell::kFilesDialogMembers], *ext_[shell::kFilesDialogMembers];
    QLineEdit *lone_, *local_, *remote_, *tool_, *switches_, *jnSub_, *jnSuffix_, *jnExt_;
    QPlainTextEdit* bases_;
    QLabel* toolNote_;
    QTimer* toolTimer_;
};

class ManufacturingSettingsDialog final : public QDialog {
public:
    explicit ManufacturingSettingsDialog(const shell::ManufacturingDialogFields& f, QWidget* parent = nullptr);
    shell::ManufacturingDialogFields fields() const;

private:
    QLineEdit *port_, *within_, *latency_, *start_, *every_;
    QComboBox *baud_, *parity_, *data_, *stop_;
    QCheckBox *useTime_, *utc_, *setPc_, *efile_, *runFile_, *serial_, *timeDate_, *debug_, *pass_, *fail_,
        *attention_, *din_;
    QRadioButton *within0_, *always_;
};

class PrintPreviewSettingsDialog final : public QDialog {
public:
    explicit PrintPreviewSettingsDialog(const shell::PrintPreviewGeometry& g, QWidget* parent = nullptr);
    shell::PrintPreviewGeometry fields() const;

private:
    QSpinBox *left_, *top_, *width_, *height_;
};

enum class SettingsDialogKind { App, Modem, Files, Manufacturing, PrintPreview };

// A settings dialog filled from the record, and its OK taken into the record (false, having
// said why, when the record refused what was entered: the dialog keeps it for correction).
// The Settings menu runs them as dialogs; the Preferences topic shows them as its pages.
std::unique_ptr<QDialog> makeSettingsDialog(SettingsDialogKind kind, const data::TKyRen& k,
                                            const std::vector<std::string>& basePaths, QWidget* parent = nullptr);
bool applySettingsDialog(SettingsDialogKind kind, const QDialog& d, data::TKyRen& k,
                         std::vector<std::string>& basePaths, QWidget* parent);

// Runs a dialog on the record: true when OK changed the record.
bool editSettings(SettingsDialogKind kind, QWidget* parent, data::TKyRen& k, std::vector<std::string>& basePaths);
bool editAppSettings(QWidget* parent, data::TKyRen& k);
bool editModemSettings(QWidget* parent, data::TKyRen& k);
bool editFilesSettings(QWidget* parent, data::TKyRen& k, std::vector<std::string>& basePaths);
bool editManufacturingSettings(QWidget* parent, data::TKyRen& k);
bool editPrintPreviewSettings(QWidget* parent, data::TKyRen& k);

}  // namespace kr::gui
