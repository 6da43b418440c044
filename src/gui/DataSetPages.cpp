// The grid pages of the data sets: call points and incoming calls (Phone), access tones,
// entry codes and special functions (Tones/Codes), time periods (Periods) and display
// messages with their LCD preview (Functions).
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>

#include "data/CallPointsGrid.h"
#include "data/DataSetGrids.h"
#include "data/KrData.h"
#include "gui/DataSetModel.h"
#include "gui/DataSetPage.h"
#include "gui/PageContext.h"
#include "shell/DataSets.h"
#include "shell/SettingsConv.h"
#include "shell/Topics.h"

namespace kr::gui {

namespace {

// Picks the set out of the store through the pointer-to-member `member`, so each page kind below
// can name its set as `&TKrData::cp` and so on and share this one template.
template <class G, class Set>
std::unique_ptr<KrDataGrid> gridOf(Set TKrData::*member, TKrData& d) {
    return std::make_unique<G>(d.*member);
}

// Call points turn on Verify, bulk erase, the "Add dial" sub-row button, a save-before question on
// open and a search bar that their own setting controls.
const DataSetPageKind kCallPoints{
    .set = TransferSet::CallPoints,
    .makeGrid = [](TKrData& d) { return gridOf<CallPointsGrid>(&TKrData::cp, d); },
    .verify = true,
    .bulkErase = true,
    .subRowButton = "Add dial",
    .openCaption = "Save Call Points before open?",
    .searchBar = &data::TKyRen::bKRcommTSsearchCallPoints,
};
// Incoming calls have the same parts as call points, but their sub-rows are relay operations.
const DataSetPageKind kIncoming{
    .set = TransferSet::IncomingNumbers,
    .makeGrid = [](TKrData& d) { return gridOf<IncomingGrid>(&TKrData::ic, d); },
    .verify = true,
    .bulkErase = true,
    .subRowButton = "Add relay operation",
    .openCaption = "Save Incoming Calls before open?",
    .searchBar = &data::TKyRen::bKRcommTSsearchIncomingCalls,
};
// Entry codes have no Verify button, since `verify` keeps its default of false. Their sub-rows and
// save-before caption are worded as relay operations.
const DataSetPageKind kEntryCodes{
    .set = TransferSet::EntryCodes,
    .makeGrid = [](TKrData& d) { return gridOf<EntryCodesGrid>(&TKrData::ec, d); },
    .bulkErase = true,
    .subRowButton = "Add relay operation",
    .openCaption = "Save Relay Operations before open?",
    .searchBar = &data::TKyRen::bKRcommTSsearchRelayOperations,
};
// Time periods have no sub-row button and no save-before caption, so neither of these is offered
// on their page.
const DataSetPageKind kTimePeriods{
    .set = TransferSet::TimePeriods,
    .makeGrid = [](TKrData& d) { return gridOf<TimePeriodsGrid>(&TKrData::tp, d); },
    .bulkErase = true,
    .searchBar = &data::TKyRen::bKRcommTSsearchTimePeriods,
};
// Display messages set only the set and the grid: no Verify, bulk erase, sub-rows, save-before
// question or search bar. Their extra controls come from MessagesPage.
const DataSetPageKind kMessages{
    .set = TransferSet::DisplayMessages,
    .makeGrid = [](TKrData& d) { return gridOf<DisplayMessagesGrid>(&TKrData::dm, d); },
};

// The LCD sizes and the display bank each uses.
struct LcdSize {
    // Shown in the LCD combo box.
    const char* name;
    // `bank` is the display bank that transferOptions sends. `lines` and `columns` give the shape
    // of the preview.
    int bank, lines, columns;
};
// A row's position here is the index stored in nKRcommLCDCsizeIndex. showPreview and
// transferOptions clamp the index to 0..3, which is this table's last index, so a new entry also
// needs those clamps. For example, index 2 gives bank 31 and a preview of 2 lines of 16 columns.
constexpr LcdSize kLcdSizes[] = {{"Standard LCD 4L x 20C", 13, 4, 20},
                                 {"COG LCD 1L x 16C", 30, 1, 16},
                                 {"COG LCD 2L x 16C", 31, 2, 16},
                                 {"COG LCD 3L x 16C", 32, 3, 16}};
// The preview's colours: letters, background.
struct LcdColour {
    const char* name;
    // CSS colour strings that showColours puts into the preview's style sheet.
    const char *text, *back;
};
// A row's position is the index stored in nKRcommLCDCcolourIndex. showColours clamps the index to
// 0..1.
constexpr LcdColour kLcdColours[] = {{"White letters on blue", "#ffffff", "#1c3fa8"},
                                     {"Black letters on white", "#000000", "#ffffff"}};

// Display messages: the editor's rows, a text box for the selected message and the LCD
// preview of it as the panel's display will show it. The LCD size, its colours, the panel
// and "Upload changed messages only" are settings: a change is stored at once.
class MessagesPage final : public DataSetPage {
public:
    // Each combo box starts at the index held in the settings, checked by shell::listIndexOr
    // against the list's size with 0 as its last argument. Every later change is written straight
    // back to ctx_.settings by the connections below.
    explicit MessagesPage(PageContext& w) : DataSetPage(w, kMessages) {
        const data::TKyRen& k = w.settings;
        lcd_ = new QComboBox;
        lcd_->setObjectName("lcdSize");
        for (const LcdSize& s : kLcdSizes) lcd_->addItem(s.name);
        lcd_->setCurrentIndex(shell::listIndexOr(k.nKRcommLCDCsizeIndex, static_cast<int>(std::size(kLcdSizes)), 0));
        colour_ = new QComboBox;
        colour_->setObjectName("lcdColour");
        for (const LcdColour& c : kLcdColours) colour_->addItem(c.name);
        colour_->setCurrentIndex(shell::listIndexOr(k.nKRcommLCDCcolourIndex, static_cast<int>(std::size(kLcdColours)), 0));
        panel_ = new QComboBox;
        panel_->setObjectName("panel");
        panel_->addItem("0 Hub or single panel");
        // Entry p of the combo box is panel p, so the combo's index is the panel number that
        // transferOptions sends. QString::arg fills both %1 marks with the same p, so p = 2 gives
        // "2 Satellite panel 2".
        for (int p = 1; p < KrDisplayMessages::kPanels; ++p) panel_->addItem(QString("%1 Satellite panel %1").arg(p));
        panel_->setCurrentIndex(shell::listIndexOr(k.nKRcommDispMsgPanel, KrDisplayMessages::kPanels, 0));
        changedOnly_ = new QCheckBox("Upload changed messages only");
        changedOnly_->setObjectName("uploadChangedOnly");
        changedOnly_->setChecked(k.bKRcommDispMsgUploadMerge);
        editor_ = new QPlainTextEdit;
        editor_->setObjectName("messageText");
        editor_->setMaximumHeight(110);
        preview_ = new QLabel;
        preview_->setObjectName("lcdPreview");
        // A fixed-pitch font makes each character one column wide, like the LCD, so the padded
        // preview lines up. It is 3 points larger than the system size.
        QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        mono.setPointSize(mono.pointSize() + 3);
        preview_->setFont(mono);
        editor_->setFont(mono);
        auto* options = new QFormLayout;
        options->addRow("LCD:", lcd_);
        options->addRow("Colours:", colour_);
        options->addRow("Panel:", panel_);
        options->addRow(changedOnly_);
        extraRow()->addLayout(options);
        extraRow()->addWidget(editor_, 1);
        extraRow()->addWidget(preview_);
        // The editor follows the current row of the view. It reloads after a model reset as well,
        // because the current index may then point at different text.
        connect(view().selectionModel(), &QItemSelectionModel::currentChanged, this, [this] { showSelected(); });
        connect(&model(), &QAbstractItemModel::modelReset, this, [this] { showSelected(); });
        // A new size only changes the preview's shape, so only showPreview runs. The colours are
        // left as they are.
        connect(lcd_, &QComboBox::currentIndexChanged, this, [this](int i) {
            ctx_.settings.nKRcommLCDCsizeIndex = i;
            showPreview();
        });
        connect(colour_, &QComboBox::currentIndexChanged, this, [this](int i) {
            ctx_.settings.nKRcommLCDCcolourIndex = i;
            showColours();
        });
        connect(panel_, &QComboBox::currentIndexChanged, this, [this](int i) { ctx_.settings.nKRcommDispMsgPanel = i; });
        connect(changedOnly_, &QCheckBox::toggled, this, [this](bool on) { ctx_.settings.bKRcommDispMsgUploadMerge = on; });
        // While showSelected loads a row, loading_ stops the row's own text from being written
        // straight back as an edit. Otherwise each keystroke sends the whole editor text into the
        // TEXT column of the current row through the model.
        connect(editor_, &QPlainTextEdit::textChanged, this, [this] {
            if (loading_) return;
            const QModelIndex i = view().currentIndex();
            if (i.isValid()) model().setData(model().index(i.row(), DisplayMessagesGrid::TEXT), editor_->toPlainText(), Qt::EditRole);
            showPreview();
        });
        // The panel and "changed only" belong to the transfers: usable when they are.
        connect(&w.hub, &PageHub::transferControlsEnabled, this, [this](bool on) {
            panel_->setEnabled(on);
            changedOnly_->setEnabled(on);
        });
        // Starts disabled, until the hub's transferControlsEnabled signal turns these controls on.
        panel_->setEnabled(false);
        changedOnly_->setEnabled(false);
        // Colours go first so the first preview is drawn in the chosen colours. showSelected then
        // fills the editor and the preview.
        showColours();
        showSelected();
    }

    // The preview exactly as it is shown: the padded lines joined by newlines.
    QString previewText() const { return preview_->text(); }

protected:
    // Runs before a transfer or a save. The grid's apply() runs first, then the model reloads so
    // that its rows match the grid afterwards.
    void commit() override {
        static_cast<DisplayMessagesGrid&>(grid()).apply();
        model().reload();
    }
    // The bank comes from the chosen LCD size, clamped like the preview. For example, "COG LCD 1L
    // x 16C" at index 1 sends bank 30. The panel is the combo's index.
    shell::SetOptions transferOptions() const override {
        shell::SetOptions o;
        o.dmBank = kLcdSizes[std::clamp(lcd_->currentIndex(), 0, 3)].bank;
        o.dmPanel = panel_->currentIndex();
        o.changedOnly = changedOnly_->isChecked();
        return o;
    }

private:
    // Reads the message from the grid's TEXT cell of the current row, or clears the editor when
    // there is no current row. loading_ stays set only around setPlainText, whose textChanged
    // signal would otherwise write the text back.
    void showSelected() {
        const QModelIndex i = view().currentIndex();
        loading_ = true;
        editor_->setPlainText(i.isValid() ? gridText(grid().cellText(i.row(), DisplayMessagesGrid::TEXT)) : QString());
        loading_ = false;
        showPreview();
    }
    // Each display line cut or padded to the LCD's width.
    void showPreview() {
        // Lines past s.lines are dropped, and missing lines are shown blank. On "COG LCD 1L x
        // 16C", the text "Hello\nWorld" shows only "Hello" followed by 11 spaces.
        const LcdSize& s = kLcdSizes[std::clamp(lcd_->currentIndex(), 0, 3)];
        const QStringList lines = editor_->toPlainText().split('\n');
        QStringList shown;
        for (int l = 0; l < s.lines; ++l)
            shown << (l < lines.size() ? lines[l] : QString()).left(s.columns).leftJustified(s.columns, ' ');
        preview_->setText(shown.join('\n'));
    }
    // `arg(c.back, c.text)` fills %1 with the background and %2 with the letter colour.
    void showColours() {
        const LcdColour& c = kLcdColours[std::clamp(colour_->currentIndex(), 0, 1)];
        preview_->setStyleSheet(QString("background: %1; color: %2; padding: 8px; border: 3px solid #333;").arg(c.back, c.text));
    }

    QComboBox *lcd_ = nullptr, *colour_ = nullptr, *panel_ = nullptr;
    QCheckBox* changedOnly_ = nullptr;
    QPlainTextEdit* editor_ = nullptr;
    QLabel* preview_ = nullptr;
    // True only while showSelected loads the editor.
    bool loading_ = false;
};

// Call points: the site name the title lines of the store's files and uploads carry, and,
// while display tags are in use, the tag button that edits a tagged call point's two lines.
class CallPointsPage final : public DataSetPage {
public:
    // The site name lives in the store, not in the page. showStore copies it into the line edit
    // whenever any data set changes.
    explicit CallPointsPage(PageContext& w) : DataSetPage(w, kCallPoints) {
        site_ = new QLineEdit;
        site_->setObjectName("siteName");
        // The store holds the site name: what is typed is what the next save or upload writes.
        connect(site_, &QLineEdit::textEdited, this, [this](const QString& t) { ctx_.store.setSiteName(t.toStdString()); });
        tag_ = new QPushButton("Display tag...");
        tag_->setObjectName("displayTag");
        connect(tag_, &QPushButton::clicked, this, [this] { editTag(); });
        // Display tags in use: a call-point upload first sends the tags' display messages,
        // and the files carry the tag columns. Ticked by what a download or an opened file
        // holds.
        dtagAuto_ = new QCheckBox("Display tags multi line auto handling (only\nenable when handling display tag panels)");
        dtagAuto_->setObjectName("dtagAuto");
        dtagAuto_->setChecked(w.settings.bKRcommDtagIPEauto);
        // One tick updates three places: the setting, the working store and the remote copy.
        // showStore then shows or hides the tag button to match.
        connect(dtagAuto_, &QCheckBox::toggled, this, [this](bool on) {
            ctx_.settings.bKRcommDtagIPEauto = on;
            ctx_.store.DtagIPEenable = on;
            ctx_.remote.DtagIPEenable = on;
            showStore();
        });
        extraRow()->addWidget(new QLabel("Site name:"));
        extraRow()->addWidget(site_, 1);
        extraRow()->addWidget(tag_);
        extraRow()->addWidget(dtagAuto_);
        // Only a change to this page's own set decides whether display tags are in use. The site
        // name and the tag button are refreshed for every set, because a change to any set may
        // carry a new site name.
        connect(&w.hub, &PageHub::dataSetChanged, this, [this](int set) {
            if (set == changeId()) takeDtagUse();
            showStore();
        });
        showStore();
    }

private:
    void showStore() {
        const TKrData& d = ctx_.store;
        // Compares first, so the text the user typed is not set back onto the field, which would
        // move the cursor. setText does not emit textEdited, so this does not loop into the store.
        if (site_->text().toStdString() != d.SiteName()) site_->setText(QString::fromStdString(d.SiteName()));
        // The tag button shows while tags are enabled, or while the call points hold tag columns
        // that were read.
        tag_->setVisible(d.DtagIPEenable || d.cp.dtagColumnsRead());
    }
    // Call points just read or downloaded (held, none edited yet) tell whether display
    // tags are in use; an edit or an emptied set leaves the box as it is.
    void takeDtagUse() {
        const KrCallPoints& cp = ctx_.store.cp;
        // setChecked emits toggled when the state changes, so the handler above also updates the
        // settings, both stores and the tag button.
        if (cp.MaxCpIndex() > 0 && !cp.IsCpModified()) dtagAuto_->setChecked(cp.dtagColumnsRead());
    }
    void editTag() {
        const QModelIndex at = view().currentIndex();
        // With no current row, the record is -1. The lookup below is still made, and its validity
        // checks decide whether the dialog is shown.
        const int record = at.isValid() ? grid().rowRef(at.row()).record : -1;
        KrCallPoints& cp = ctx_.store.cp;
        const TCpData r = cp.GetCpDataFromIdx(record, false);
        if (!r.bValid || !r.dTag.bDtagValid) {
            ctx_.dialogs.message("Choose a call point whose name holds a display tag, such as \"@45 P:3\".");
            return;
        }
        // A modal dialog on the stack. The layout and line edits are parented to it, so they go
        // when it returns.
        QDialog d(this);
        d.setWindowTitle(QString("Display tag %1").arg(QString::fromStdString(r.sName)));
        auto* f = new QFormLayout(&d);
        auto* l1 = new QLineEdit(QString::fromStdString(r.dTag.sDtagLine[0]));
        auto* l2 = new QLineEdit(QString::fromStdString(r.dTag.sDtagLine[1]));
        f->addRow("Line 1:", l1);
        f->addRow("Line 2:", l2);
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
        connect(buttons, &QDialogButtonBox::accepted, &d, &QDialog::accept);
        connect(buttons, &QDialogButtonBox::rejected, &d, &QDialog::reject);
        f->addRow(buttons);
        // Cancel leaves the call points as they were.
        if (d.exec() != QDialog::Accepted) return;
        cp.setDtagLines(record, l1->text().toStdString(), l2->text().toStdString());
        // Tells the pages that the call points changed. This page's own handler then runs
        // takeDtagUse and showStore.
        emit ctx_.hub.dataSetChanged(changeId());
    }

    QLineEdit* site_ = nullptr;
    QPushButton* tag_ = nullptr;
    QCheckBox* dtagAuto_ = nullptr;
};

}  // namespace

QWidget* makeCallPointsPage(PageContext& w) { return new CallPointsPage(w); }
// Incoming calls, entry codes and time periods need nothing beyond the common page.
QWidget* makeIncomingPage(PageContext& w) { return new DataSetPage(w, kIncoming); }
QWidget* makeEntryCodesPage(PageContext& w) { return new DataSetPage(w, kEntryCodes); }
QWidget* makeTimePeriodsPage(PageContext& w) { return new DataSetPage(w, kTimePeriods); }
QWidget* makeMessagesPage(PageContext& w) { return new MessagesPage(w); }

// Both numbers come from the shell's table entry for the set.
std::pair<int, int> pageOfSet(TransferSet set) { return {shell::dataSet(set).topic, shell::dataSet(set).page}; }

}  // namespace kr::gui
