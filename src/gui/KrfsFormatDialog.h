#pragma once
// "Format krfs partition": the numeric and textual name, the number of storage pages and
// the maximum number of files a partition is formatted with. The dialog shows the fields of
// shell/SettingsForms.h; OK keeps them in the settings record (the shell's conversion
// gives the defaults for empty or unusable entries).
#include <QDialog>

#include "data/settings/KyRen.h"
#include "shell/Krfs.h"
#include "shell/SettingsForms.h"

class QLineEdit;

namespace kr::gui {

class KrfsFormatDialog final : public QDialog {
    Q_OBJECT
public:
    explicit KrfsFormatDialog(const shell::KrfsFormatFields& f, QWidget* parent = nullptr);
    shell::KrfsFormatFields fields() const;

private:
    QLineEdit *number_, *name_, *pages_, *files_;
};

// Runs the dialog on the record: true when OK was pressed (the record then holds the values).
bool editKrfsFormat(QWidget* parent, data::TKyRen& k);

// The format a record's values ask for.
shell::KrfsFormatRequest krfsFormatRequest(const data::TKyRen& k);

inline constexpr const char* kKrfsFormatNotConnected = "Not connected to Device, format krfs partition not possible.";
inline constexpr const char* kKrfsFormatNotStarted = "Format krfs partition failed.";
inline constexpr const char* kKrfsFormatFailed = "Device krfs formatting failed.";

}  // namespace kr::gui
