/*
 * Runs the adapter discovery on a detached thread and brings its result back to the panel's
 * thread. search snapshots options, then starts a thread that calls searchAdapters. Under Shared's
 * mutex, the thread posts finished to the panel as a queued call, but only if Shared::owner is
 * still set. The destructor clears owner under the same mutex, so a search that ends after the
 * panel is gone drops its result. finished fills the list and found_, and choose maps a list row
 * to found_ by its index.
 */
#include "gui/AdapterList.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include <mutex>
#include <thread>

#include "gui/PageWork.h"

namespace kr::gui {

// What the worker and the panel share: the worker hands its result over only while the
// panel still exists. The worker is not joined: a search cannot be cut short, and a window
// closing must not wait for it.
struct AdapterSearchPanel::Shared {
    std::mutex m;
    AdapterSearchPanel* owner = nullptr;
};

// The worker holds its own shared_ptr copy of Shared, so the mutex outlives the panel for as long
// as any search is running.
AdapterSearchPanel::AdapterSearchPanel(Chosen chosen, QWidget* parent)
    : QGroupBox("Find J1 over TCP/IP adapters", parent), chosen_(std::move(chosen)),
      shared_(std::make_shared<Shared>()) {
    shared_->owner = this;
    setObjectName("adapterSearch");
    auto* l = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    broadcast_ = new QLineEdit(QString::fromStdString(options_.broadcast));
    broadcast_->setObjectName("adapterBroadcast");
    search_ = pageButton(this, "adapterSearchButton", "Search", [this] { search(); });
    row->addWidget(new QLabel("Broadcast address:"));
    row->addWidget(broadcast_, 1);
    row->addWidget(search_);
    l->addLayout(row);
    state_ = new QLabel;
    state_->setObjectName("adapterSearchState");
    l->addWidget(state_);
    list_ = new QListWidget;
    list_->setObjectName("adapterList");
    list_->setToolTip("Double click an adapter to use its address and port");
    list_->setMaximumHeight(140);
    l->addWidget(list_);
    connect(list_, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) { choose(list_->row(item)); });
}

// Holding the lock means a worker either posts before this point or finds owner null. A queued
// call already posted to a deleted owner is dropped by Qt along with its context object.
AdapterSearchPanel::~AdapterSearchPanel() {
    std::lock_guard lk(shared_->m);
    shared_->owner = nullptr;
}

void AdapterSearchPanel::setOptions(const shell::AdapterSearchOptions& o) {
    options_ = o;
    broadcast_->setText(QString::fromStdString(o.broadcast));
}

// The broadcast address is read trimmed from the edit; every other field comes from the last
// setOptions.
shell::AdapterSearchOptions AdapterSearchPanel::options() const {
    shell::AdapterSearchOptions o = options_;
    o.broadcast = broadcast_->text().trimmed().toStdString();
    return o;
}

// Clears the previous results before starting, so choose refuses every row until finished fills
// found_ again.
bool AdapterSearchPanel::search() {
    if (searching_) return false;
    searching_ = true;
    search_->setEnabled(false);
    list_->clear();
    found_.clear();
    state_->setText("Searching...");
    // The options are captured as a snapshot, so later edits do not affect a running search.
    std::thread([shared = shared_, o = options()] {
        shell::AdapterFinds found;
        std::vector<std::string> lines = shell::searchAdapters(o, &found);
        std::lock_guard lk(shared->m);
        // The panel is gone, so the result is dropped.
        if (!shared->owner) return;
        AdapterSearchPanel* owner = shared->owner;
        QMetaObject::invokeMethod(
            owner, [owner, lines = std::move(lines), adapters = found.adapters()]() mutable {
                owner->finished(std::move(lines), std::move(adapters));
            },
            Qt::QueuedConnection);
    }).detach();
    return true;
}

// Runs on the panel's thread through the queued call. It re-enables Search and clears the count
// text when no adapter was found.
void AdapterSearchPanel::finished(std::vector<std::string> lines, std::vector<shell::AdapterInfo> found) {
    searching_ = false;
    search_->setEnabled(true);
    found_ = std::move(found);
    for (const std::string& line : lines) list_->addItem(QString::fromStdString(line));
    state_->setText(found_.empty() ? QString() : QString("%1 adapter(s) found").arg(found_.size()));
}

// Rows at or beyond found_.size() are the list's other lines. chosen_ may be empty; the state line
// changes either way.
bool AdapterSearchPanel::choose(int row) {
    if (row < 0 || row >= static_cast<int>(found_.size())) return false;  // "No devices found" or an error line
    const shell::AdapterInfo& x = found_[static_cast<std::size_t>(row)];
    if (chosen_) chosen_(x.sIPaddr, x.wTCPport);
    state_->setText(QString::fromStdString("Using " + x.sIPaddr + ":" + std::to_string(x.wTCPport)));
    return true;
}

}  // namespace kr::gui
