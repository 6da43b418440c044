/*
 * Builds five settings dialogs from shell field structs, reads them back into the same structs,
 * and runs them against the settings record. Each constructor seeds widgets from its struct and
 * keeps pointers to them, and its fields() reads those pointers back. makeSettingsDialog converts
 * the record into the struct for a kind and builds the dialog. applySettingsDialog takes an
 * accepted dialog's fields into the record and may refuse them. editSettings repeats exec() on the
 * same dialog until an apply succeeds or the user cancels, and the edit wrappers fix the kind.
 */
#include "gui/SettingsDialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

#include <memory>

#include "shell/Topics.h"

namespace kr::gui {

namespace {

// Conversions between std::string and QString, used wherever a field struct's string meets a
// widget's text.
QString q(const std::string& s) { return QString::fromStdString(s); }
std::string s(const QString& t) { return t.toStdString(); }

// Widgets here are made without a parent; adding them to a layout that sits on the dialog
// reparents them, so the dialog deletes them with itself.
QCheckBox* check(const char* text, bool on) {
    auto* c = new QCheckBox(text);
    c->setChecked(on);
    return c;
}

// A positive maxLength also cuts a longer starting text: a 25-character strip list shown with
// limit 20 keeps its first 20, and fields() hands those 20 back. Zero leaves Qt's default limit.
QLineEdit* edit(const std::string& text, int maxLength = 0) {
    auto* e = new QLineEdit(q(text));
    if (maxLength > 0) e->setMaxLength(maxLength);
    return e;
}

// Items go in array order, so a combo index equals the array index; the struct stores that index
// and fields() returns currentIndex() unchanged. N comes from the array, so the item count follows
// the table.
template <std::size_t N>
QComboBox* list(const char* const (&items)[N], int index) {
    auto* c = new QComboBox;
    for (const char* i : items) c->addItem(i);
    c->setCurrentIndex(index);
    return c;
}

// Ticks every single step; the modem volume slider widens the tick spacing to 10 after creation.
QSlider* slider(int min, int max, int value) {
    auto* sl = new QSlider(Qt::Horizontal);
    sl->setRange(min, max);
    sl->setTickPosition(QSlider::TicksBelow);
    sl->setTickInterval(1);
    sl->setValue(value);
    return sl;
}

// OK and Cancel under the dialog's layout.
void addButtons(QDialog* d, QBoxLayout* layout) {
    auto* b = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    QObject::connect(b, &QDialogButtonBox::accepted, d, &QDialog::accept);
    QObject::connect(b, &QDialogButtonBox::rejected, d, &QDialog::reject);
    layout->addWidget(b);
}

}  // namespace

// ---- application ----

AppSettingsDialog::AppSettingsDialog(const shell::AppDialogFields& f, QWidget* parent) : QDialog(parent) {
    // Each widget pointer is stored as it is added, by the assignment inside addRow, and fields()
    // reads the same pointers back; a control added without storing its pointer would never reach
    // the record.
    setWindowTitle("Configure application");
    setObjectName("appSettings");
    auto* v = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    v->addLayout(form);
    form->addRow(splash_ = check("Show splash screen", f.showSplash));
    form->addRow("Theme:", theme_ = list(shell::kThemeNames, f.theme));
    form->addRow(uploadAll_ = check("Show upload all button", f.uploadAll));
    form->addRow(downloadAll_ = check("Show download all button", f.downloadAll));
    form->addRow(terminalDebug_ = check("Connect port directly to terminal", f.terminalDebug));
    form->addRow(smsShowOnly_ = check("Show SMS instead of sending", f.smsShowOnly));
    form->addRow(httpTest_ = check("Use HTTP server to test path to Ky-Ren-link", f.httpTest));
    form->addRow(strip_ = check("Strip characters from telephone numbers copied and pasted in", f.stripPasted));
    form->addRow("Characters to strip:", chars_ = edit(f.charsToStrip, 20));
    auto* delayRow = new QHBoxLayout;
    delayRow->addWidget(delay_ = edit(f.upDnDelay, 3));
    // The validator only limits typing to whole numbers 0..999 within the 3-character box; the
    // starting text is not checked, and fields() passes the text on as a string, empty included.
    // It is parented to the box, which deletes it.
    delay_->setValidator(new QIntValidator(0, 999, delay_));
    delayRow->addWidget(new QLabel("sec"));
    form->addRow("Upload/download response wait time:", delayRow);
    form->addRow(beep_ = check("Play beep on Data over IP login", f.loginBeep));
    addButtons(this, v);
}

// Built only from the widgets, so any member of the struct not set here keeps its default rather
// than the value the dialog started with.
shell::AppDialogFields AppSettingsDialog::fields() const {
    shell::AppDialogFields f;
    f.showSplash = splash_->isChecked();
    f.theme = theme_->currentIndex();
    f.uploadAll = uploadAll_->isChecked();
    f.downloadAll = downloadAll_->isChecked();
    f.terminalDebug = terminalDebug_->isChecked();
    f.smsShowOnly = smsShowOnly_->isChecked();
    f.httpTest = httpTest_->isChecked();
    f.stripPasted = strip_->isChecked();
    f.charsToStrip = s(chars_->text());
    f.upDnDelay = s(delay_->text());
    f.loginBeep = beep_->isChecked();
    return f;
}

// ---- modem ----

ModemSettingsDialog::ModemSettingsDialog(const shell::ModemDialogFields& f, QWidget* parent) : QDialog(parent) {
    setWindowTitle("Configure modem");
    setObjectName("modemSettings");
    auto* v = new QVBoxLayout(this);
    auto* land = new QGroupBox("Landline modem");
    auto* lf = new QFormLayout(land);
    // The DTMF and dial sliders hold positions 0..4, not milliseconds or seconds; fields() returns
    // the position as it is, whatever range the label names.
    lf->addRow("Login DTMF tones duration (milliseconds) 50 .. 250", dtmf_ = slider(0, 4, f.dtmfPos));
    lf->addRow(dtmfAll_ = check("Use this duration for dialling", f.dtmfAll));
    lf->addRow("Modem dial complete wait time (seconds) 5 .. 25", dial_ = slider(0, 4, f.dialCompletePos));
    // Answer delay uses positions 1..20, the same span its label gives.
    lf->addRow("Landline panel answer delay time (seconds) 1 .. 20", answer_ = slider(1, 20, f.answerDelayPos));
    // In a check box text && shows as a single ampersand, so this label reads AT&G; the doubled
    // backslash in the next label is C++ escaping that shows as AT\N0.
    lf->addRow(speedCap_ = check("Cap line speed to 2400 with AT&&G command", f.lineSpeedCap));
    lf->addRow(noEc_ = check("Disable error correction with AT\\N0 command", f.disableErrorCorrect));
    v->addWidget(land);
    auto* gsm = new QGroupBox("Mobile modem");
    auto* gf = new QFormLayout(gsm);
    // Index 1 is SIM800, the value the volume visibility test below compares against; reordering
    // this table would break that test.
    static constexpr const char* kTypes[] = {"Generic", "SIM800"};
    gf->addRow("Modem type:", type_ = list(kTypes, f.modemType));
    volumeGroup_ = new QGroupBox(" SIM800 volume control ");
    auto* vl = new QVBoxLayout(volumeGroup_);
    vl->addWidget(volume_ = slider(0, 100, f.volume));
    // Steps stay 1 over 0..100; only the tick marks are spaced at 10.
    volume_->setTickInterval(10);
    gf->addRow(volumeGroup_);
    gf->addRow(smsReconfig_ = check("Re-initialise modem SMS with every text sent", f.smsReconfig));
    v->addWidget(gsm);
    // The volume applies to the SIM800 only.
    auto showVolume = [this] { volumeGroup_->setVisible(type_->currentIndex() == 1); };
    // currentIndexChanged re-runs the test on each change, and the direct call after it sets the
    // visibility for the starting type, since connecting alone does not fire.
    connect(type_, &QComboBox::currentIndexChanged, this, showVolume);
    showVolume();
    addButtons(this, v);
}

shell::ModemDialogFields ModemSettingsDialog::fields() const {
    shell::ModemDialogFields f;
    f.dtmfPos = dtmf_->value();
    f.dtmfAll = dtmfAll_->isChecked();
    f.dialCompletePos = dial_->value();
    f.answerDelayPos = answer_->value();
    f.lineSpeedCap = speedCap_->isChecked();
    f.disableErrorCorrect = noEc_->isChecked();
    f.modemType = type_->currentIndex();
    // The volume is read even while its group is hidden, so the struct always carries the slider's
    // value whatever the modem type.
    f.volume = volume_->value();
    f.smsReconfig = smsReconfig_->isChecked();
    return f;
}

// ---- files ----

FilesSettingsDialog::FilesSettingsDialog(const shell::FilesDialogFields& f, QWidget* parent) : QDialog(parent) {
    setWindowTitle("Configure files");
    setObjectName("filesSettings");
    auto* v = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    v->addLayout(top);

    auto* left = new QVBoxLayout;
    top->addLayout(left);
    left->addWidget(remember_ = check("Remember last used phone No. and login", f.loginRemember));
    left->addWidget(storeLogins_ = check("Store phone No and login in connect file", f.storeLogins));
    left->addWidget(clearNoCn_ = check("Clear phone No and login if Open All cannot find \"Connect and login\" file",
                                       f.clearNoCn));
    left->addWidget(hidePass_ = check("Hide passcode characters", f.hidePasscode));
    auto* names = new QGroupBox("File names");
    auto* grid = new QGridLayout(names);
    // One grid row per member: label, suffix box, a literal dot, extension box. i indexes the
    // widget arrays and the label table, n the struct's containers, which take a size_t.
    for (int i = 0; i < shell::kFilesDialogMembers; ++i) {
        const auto n = static_cast<std::size_t>(i);
        grid->addWidget(new QLabel(shell::kFilesDialogMemberLabels[i]), i, 0);
        grid->addWidget(suffix_[i] = edit(f.suffix[n], 8), i, 1);
        grid->addWidget(new QLabel("."), i, 2);
        grid->addWidget(ext_[i] = edit(f.extension[n], 8), i, 3);
    }
    left->addWidget(names);
    left->addWidget(openBase_ = check("\"Open all\" base file name is serial/login", f.openBaseIsLogin));
    left->addWidget(saveBase_ = check("Serial/login is \"Save all\" base file name", f.saveLoginAsBase));
    left->addWidget(esave71_ = check("Show \"Save As...\" for System Info menu", f.termEsave71));
    auto* loneRow = new QFormLayout;
    // Limited to one character; a longer starting value is cut to its first character.
    loneRow->addRow("Blank field lone character (normally *):", lone_ = edit(f.loneBlankChar, 1));
    left->addLayout(loneRow);

    auto* right = new QVBoxLayout;
    top->addLayout(right);
    auto* verify = new QGroupBox("Verify");
    auto* vf = new QFormLayout(verify);
    vf->addRow("Local temporary file:", local_ = edit(f.verifyLocal));
    vf->addRow("Remote temporary file:", remote_ = edit(f.verifyRemote));
    vf->addRow("Tool path and file:", tool_ = edit(f.toolPath));
    vf->addRow("Command line options:", switches_ = edit(f.toolSwitches));
    toolNote_ = new QLabel("Compare tool not found. Modify tool file/path or click here to download Winmerge");
    toolNote_->setWordWrap(true);
    vf->addRow(toolNote_);
    right->addWidget(verify);
    auto* base = new QGroupBox("Base folders");
    auto* bf = new QVBoxLayout(base);
    bf->addWidget(new QLabel("Base folders:"));
    bf->addWidget(bases_ = new QPlainTextEdit(q(f.basePaths)));
    bases_->setObjectName("basePaths");
    bf->addWidget(basePathUse_ =
                      check("Start in BASEFOLDER(S)\\SERIALNUMFOLDER when opening and saving files", f.basePathUse));
    right->addWidget(base);
    auto* jn = new QGroupBox("Journal");
    auto* jf = new QFormLayout(jn);
    jf->addRow(journaling_ = check("Enable journaling", f.journalingUse));
    jf->addRow("Journaling sub folder", jnSub_ = edit(f.jnSubFolder));
    auto* jrow = new QHBoxLayout;
    jrow->addWidget(jnSuffix_ = edit(f.jnSuffix, 8));
    jrow->addWidget(new QLabel("."));
    jrow->addWidget(jnExt_ = edit(f.jnExtension, 8));
    jf->addRow("Journal: SERIALNUM", jrow);
    right->addWidget(jn);

    // The tool is looked for when shown and 3 s after the path was last changed.
    toolTimer_ = new QTimer(this);
    toolTimer_->setSingleShot(true);
    toolTimer_->setInterval(3000);
    connect(toolTimer_, &QTimer::timeout, this, &FilesSettingsDialog::checkTool);
    // Each text change restarts the single-shot 3000 ms timer, so checkTool runs once, 3 s after
    // the last keystroke; qOverload<> picks the argument-less start(), dropping textChanged's
    // string.
    connect(tool_, &QLineEdit::textChanged, toolTimer_, qOverload<>(&QTimer::start));
    // The direct call shows or hides the note for the starting path at once.
    checkTool();
    addButtons(this, v);
}

// Missing when the box is empty or the path is not an existing regular file: a folder path, or a
// relative name not found from the current working directory, both count as missing.
bool FilesSettingsDialog::compareToolMissing() const {
    const QFileInfo fi(tool_->text());
    return tool_->text().isEmpty() || !fi.isFile();
}

void FilesSettingsDialog::checkTool() { toolNote_->setVisible(compareToolMissing()); }

shell::FilesDialogFields FilesSettingsDialog::fields() const {
    shell::FilesDialogFields f;
    f.loginRemember = remember_->isChecked();
    f.storeLogins = storeLogins_->isChecked();
    f.clearNoCn = clearNoCn_->isChecked();
    f.hidePasscode = hidePass_->isChecked();
    for (int i = 0; i < shell::kFilesDialogMembers; ++i) {
        // Copies back by the same index the constructor used, keeping each suffix paired with its
        // extension.
        f.suffix[static_cast<std::size_t>(i)] = s(suffix_[i]->text());
        f.extension[static_cast<std::size_t>(i)] = s(ext_[i]->text());
    }
    f.openBaseIsLogin = openBase_->isChecked();
    f.saveLoginAsBase = saveBase_->isChecked();
    f.termEsave71 = esave71_->isChecked();
    f.loneBlankChar = s(lone_->text());
    f.verifyLocal = s(local_->text());
    f.verifyRemote = s(remote_->text());
    f.toolPath = s(tool_->text());
    f.toolSwitches = s(switches_->text());
    // The whole text, line breaks included, goes out as one string.
    f.basePaths = s(bases_->toPlainText());
    f.basePathUse = basePathUse_->isChecked();
    f.journalingUse = journaling_->isChecked();
    f.jnSubFolder = s(jnSub_->text());
    f.jnSuffix = s(jnSuffix_->text());
    f.jnExtension = s(jnExt_->text());
    return f;
}

// ---- manufacturing ----

ManufacturingSettingsDialog::ManufacturingSettingsDialog(const shell::ManufacturingDialogFields& f, QWidget* parent)
    : QDialog(parent) {
    setWindowTitle("Configure manufacturing");
    setObjectName("manufacturingSettings");
    auto* v = new QVBoxLayout(this);
    auto* gps = new QGroupBox("GPS");
    auto* gf = new QFormLayout(gps);
    gf->addRow("Port:", port_ = edit(f.gpsPort));
    gf->addRow("Baud:", baud_ = list(shell::kBaudNames, f.gpsBaud));
    gf->addRow("Parity:", parity_ = list(shell::kParityNames, f.gpsParity));
    gf->addRow("Data:", data_ = list(shell::kDataBitNames, f.gpsData));
    gf->addRow("Stop:", stop_ = list(shell::kStopBitNames, f.gpsStop));
    gf->addRow(useTime_ = check("Use GPS time/date to set Ky-Ren RTC", f.useTimeDate));
    gf->addRow(utc_ = check("Convert UTC to local time", f.utcToLocal));
    auto* withinRow = new QHBoxLayout;
    // Both radio buttons end up inside the GPS group box, so Qt makes them exclusive: checking one
    // unchecks the other.
    withinRow->addWidget(within0_ = new QRadioButton("When GPS time is within PC clock time by +/- mins:"));
    withinRow->addWidget(within_ = edit(f.withinMins, 4));
    gf->addRow(withinRow);
    gf->addRow(always_ = new QRadioButton("Always"));
    (f.alwaysUse ? always_ : within0_)->setChecked(true);
    auto within = [this] { within_->setEnabled(within0_->isChecked()); };
    // toggled fires on both check and uncheck, so choosing Always also disables the minutes box;
    // the call after it sets the starting state, which the connect alone would not.
    connect(within0_, &QRadioButton::toggled, this, within);
    within();
    gf->addRow(setPc_ = check("Use GPS to set PC clock on manufacturing start when GPS can see satellites", f.setPcTime));
    v->addWidget(gps);
    auto* steps = new QGroupBox("Steps");
    auto* sf = new QFormLayout(steps);
    auto* latRow = new QHBoxLayout;
    latRow->addWidget(new QLabel("Add"));
    latRow->addWidget(latency_ = edit(f.latencySecs, 4));
    latRow->addWidget(new QLabel("seconds to time when setting the clock"));
    sf->addRow(latRow);
    sf->addRow(efile_ = check("Program and Execute E file", f.stepEfile));
    sf->addRow(runFile_ = check("Program RUN file", f.stepRunFile));
    sf->addRow(serial_ = check("Login and set Serial Number", f.stepSerial));
    sf->addRow(timeDate_ = check("Login and set Time and Date", f.stepTimeDate));
    sf->addRow(debug_ = check("Show chip programmer commands", f.debugExtCmd));
    sf->addRow(pass_ = check("Play sound on manufacturing Pass", f.audioPass));
    sf->addRow(fail_ = check("Play sound on manufacturing Fail", f.audioFail));
    auto* attRow = new QHBoxLayout;
    attRow->addWidget(attention_ = check("Play attention beeps after", f.audioAttention));
    attRow->addWidget(start_ = edit(f.attentionStart, 4));
    attRow->addWidget(new QLabel("seconds, then every"));
    attRow->addWidget(every_ = edit(f.attentionEvery, 4));
    attRow->addWidget(new QLabel("seconds"));
    sf->addRow(attRow);
    sf->addRow(din_ = check("Enable DIN relay test button on relays tab", f.testDinRelay));
    v->addWidget(steps);
    addButtons(this, v);
}

shell::ManufacturingDialogFields ManufacturingSettingsDialog::fields() const {
    shell::ManufacturingDialogFields f;
    f.gpsPort = s(port_->text());
    f.gpsBaud = baud_->currentIndex();
    f.gpsParity = parity_->currentIndex();
    f.gpsData = data_->currentIndex();
    f.gpsStop = stop_->currentIndex();
    f.useTimeDate = useTime_->isChecked();
    f.utcToLocal = utc_->isChecked();
    // Only the Always button is read, unchecked meaning the within-minutes choice; the minutes
    // text is collected even while its box is disabled.
    f.alwaysUse = always_->isChecked();
    f.withinMins = s(within_->text());
    f.setPcTime = setPc_->isChecked();
    f.latencySecs = s(latency_->text());
    f.stepEfile = efile_->isChecked();
    f.stepRunFile = runFile_->isChecked();
    f.stepSerial = serial_->isChecked();
    f.stepTimeDate = timeDate_->isChecked();
    f.debugExtCmd = debug_->isChecked();
    f.audioPass = pass_->isChecked();
    f.audioFail = fail_->isChecked();
    f.audioAttention = attention_->isChecked();
    f.attentionStart = s(start_->text());
    f.attentionEvery = s(every_->text());
    f.testDinRelay = din_->isChecked();
    return f;
}

// ---- print preview ----

PrintPreviewSettingsDialog::PrintPreviewSettingsDialog(const shell::PrintPreviewGeometry& g, QWidget* parent)
    : QDialog(parent) {
    setWindowTitle("Print preview");
    setObjectName("printPreviewSettings");
    auto* v = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    v->addLayout(form);
    // A spin box clamps to its range, so a stored value beyond ±10000 shows and comes back on OK
    // as the nearest bound.
    auto spin = [](int value) {
        auto* sp = new QSpinBox;
        sp->setRange(-10000, 10000);
        sp->setValue(value);
        return sp;
    };
    form->addRow("Left:", left_ = spin(g.left));
    form->addRow("Top:", top_ = spin(g.top));
    form->addRow("Width:", width_ = spin(g.width));
    form->addRow("Height:", height_ = spin(g.height));
    // Raising the minimum after setValue clamps a negative starting width or height to 0: a stored
    // height of -20 shows and saves as 0.
    width_->setMinimum(0);
    height_->setMinimum(0);
    addButtons(this, v);
}

shell::PrintPreviewGeometry PrintPreviewSettingsDialog::fields() const {
    // Aggregate initialization fills members in declaration order, so this list relies on the
    // struct declaring left, top, width, height in that order.
    return {left_->value(), top_->value(), width_->value(), height_->value()};
}

// ---- running them ----

std::unique_ptr<QDialog> makeSettingsDialog(SettingsDialogKind kind, const data::TKyRen& k,
                                            const std::vector<std::string>& basePaths, QWidget* parent) {
    // Converts the record into the kind's field struct and builds the matching dialog; only Files
    // takes basePaths.
    switch (kind) {
        case SettingsDialogKind::App: return std::make_unique<AppSettingsDialog>(shell::SettingsToAppDialog(k), parent);
        case SettingsDialogKind::Modem:
            return std::make_unique<ModemSettingsDialog>(shell::SettingsToModemDialog(k), parent);
        case SettingsDialogKind::Files:
            return std::make_unique<FilesSettingsDialog>(shell::SettingsToFilesDialog(k, basePaths), parent);
        case SettingsDialogKind::Manufacturing:
            return std::make_unique<ManufacturingSettingsDialog>(shell::SettingsToManufacturingDialog(k), parent);
        case SettingsDialogKind::PrintPreview:
            return std::make_unique<PrintPreviewSettingsDialog>(shell::SettingsToPrintPreview(k), parent);
    }
    // Reached only for a value outside the enumerators, since every enumerator returns above.
    return nullptr;
}

bool applySettingsDialog(SettingsDialogKind kind, const QDialog& d, data::TKyRen& k,
                         std::vector<std::string>& basePaths, QWidget* parent) {
    // Casts back by kind, so d must have come from makeSettingsDialog with the same kind:
    // static_cast does not check the dynamic type.
    switch (kind) {
        case SettingsDialogKind::App:
            // A true result from the App conversion brings up the theme message; the dialog counts
            // as applied either way.
            if (shell::AppDialogToSettings(static_cast<const AppSettingsDialog&>(d).fields(), k))
                QMessageBox::information(parent, "Configure application", shell::kThemeChanged);
            return true;
        case SettingsDialogKind::Modem:
            shell::ModemDialogToSettings(static_cast<const ModemSettingsDialog&>(d).fields(), k);
            return true;
        case SettingsDialogKind::Files: {
            const shell::FilesDialogResult r =
                shell::FilesDialogToSettings(static_cast<const FilesSettingsDialog&>(d).fields(), k, basePaths);
            // An empty error means the record took the values; otherwise the message is shown and
            // false sends editSettings back to exec() with the entries intact.
            if (r.error.empty()) return true;
            QMessageBox::warning(parent, "Configure files", q(r.error));
            return false;
        }
        case SettingsDialogKind::Manufacturing:
            shell::ManufacturingDialogToSettings(static_cast<const ManufacturingSettingsDialog&>(d).fields(), k);
            return true;
        case SettingsDialogKind::PrintPreview:
            shell::PrintPreviewToSettings(static_cast<const PrintPreviewSettingsDialog&>(d).fields(), k);
            return true;
    }
    // As in makeSettingsDialog, reached only for a value outside the enumerators.
    return false;
}

bool editSettings(SettingsDialogKind kind, QWidget* parent, data::TKyRen& k, std::vector<std::string>& basePaths) {
    // The unique_ptr deletes the dialog on return even though it also has a parent; the loop
    // reuses this one object, which is why typed entries survive a refusal.
    const std::unique_ptr<QDialog> d = makeSettingsDialog(kind, k, basePaths, parent);
    // A refused collection keeps the dialog open with what the user typed.
    while (d->exec() == QDialog::Accepted)
        if (applySettingsDialog(kind, *d, k, basePaths, parent)) return true;
    // Reached on Cancel or close, including after one or more refused entries.
    return false;
}

bool editAppSettings(QWidget* parent, data::TKyRen& k) {
    // Only the Files kind reads or writes basePaths, so the other kinds pass an empty throwaway
    // vector.
    std::vector<std::string> none;
    return editSettings(SettingsDialogKind::App, parent, k, none);
}
bool editModemSettings(QWidget* parent, data::TKyRen& k) {
    std::vector<std::string> none;
    return editSettings(SettingsDialogKind::Modem, parent, k, none);
}
bool editFilesSettings(QWidget* parent, data::TKyRen& k, std::vector<std::string>& basePaths) {
    return editSettings(SettingsDialogKind::Files, parent, k, basePaths);
}
bool editManufacturingSettings(QWidget* parent, data::TKyRen& k) {
    std::vector<std::string> none;
    return editSettings(SettingsDialogKind::Manufacturing, parent, k, none);
}
bool editPrintPreviewSettings(QWidget* parent, data::TKyRen& k) {
    std::vector<std::string> none;
    return editSettings(SettingsDialogKind::PrintPreview, parent, k, none);
}

}  // namespace kr::gui
