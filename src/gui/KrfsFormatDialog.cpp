/*
 * Edits the four fields of a krfs partition format as plain text. editKrfsFormat() fills the
 * dialog from the settings, runs it modally and writes the fields back only on OK.
 * krfsFormatRequest() reads the numeric settings straight into a request.
 */
#include "gui/KrfsFormatDialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace kr::gui {

namespace {
// The maximum length limits typing, for example 31 characters for the partition name.
QLineEdit* field(const char* name, const std::string& text, int maxLength) {
    auto* e = new QLineEdit(QString::fromStdString(text));
    e->setObjectName(name);
    e->setMaxLength(maxLength);
    return e;
}
std::string text(const QLineEdit* e) { return e->text().toStdString(); }
}  // namespace

KrfsFormatDialog::KrfsFormatDialog(const shell::KrfsFormatFields& f, QWidget* parent) : QDialog(parent) {
    setWindowTitle("Format krfs partition");
    setObjectName("krfsFormatDialog");
    auto* l = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    number_ = field("krfsFmtNumber", f.partNum, 5);
    name_ = field("krfsFmtName", f.partName, 31);
    pages_ = field("krfsFmtPages", f.pages, 7);
    files_ = field("krfsFmtFiles", f.dirEntries, 5);
    form->addRow("Numeric name:", number_);
    form->addRow("Textual name:", name_);
    form->addRow("Number of storage pages:", pages_);
    form->addRow("Max number of files:", files_);
    l->addLayout(form);
    auto* note = new QLabel("Formatting erases every file in the partition.");
    note->setWordWrap(true);
    l->addWidget(note);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    l->addWidget(buttons);
}

shell::KrfsFormatFields KrfsFormatDialog::fields() const {
    // The order must match KrfsFormatFields: number, name, pages, files.
    return {text(number_), text(name_), text(pages_), text(files_)};
}

bool editKrfsFormat(QWidget* parent, data::TKyRen& k) {
    KrfsFormatDialog d(shell::SettingsToKrfsFormatDialog(k), parent);
    // A cancelled dialog leaves the settings untouched.
    if (d.exec() != QDialog::Accepted) return false;
    shell::KrfsFormatDialogToSettings(d.fields(), k);
    return true;
}

// This reads the settings and not the dialog, so it reflects a dialog's values only after
// editKrfsFormat() has accepted them.
shell::KrfsFormatRequest krfsFormatRequest(const data::TKyRen& k) {
    shell::KrfsFormatRequest r;
    r.partition = k.nKRcommFmtKrfsPartNum;
    r.name = k.sKRcommFmtKrfsPartName;
    r.pages = k.nKRcommFmtKrfsPartPages;
    r.maxFiles = k.nKRcommFmtKrfsPartDirEnts;
    return r;
}

}  // namespace kr::gui
