#pragma once
// The J1-over-TCP/IP adapter search of the "Communication Methods" page: "Search" sends
// the adapters' discovery broadcast from a worker thread (the search takes several
// seconds), the adapters that answer fill a list, and choosing one hands its address and
// port to the page's adapter fields.
#include <QGroupBox>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "shell/PlatformServices.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace kr::gui {

class AdapterSearchPanel final : public QGroupBox {
public:
    using Chosen = std::function<void(const std::string& address, int port)>;
    explicit AdapterSearchPanel(Chosen chosen, QWidget* parent = nullptr);
    ~AdapterSearchPanel() override;

    // The search's target and pace (the page offers the broadcast address; the port and
    // pace are for tests that answer on the loopback).
    void setOptions(const shell::AdapterSearchOptions& o);
    shell::AdapterSearchOptions options() const;

    // Starts a search; false while one runs.
    bool search();
    bool searching() const { return searching_; }
    // The adapters found by the last search, in the order they answered.
    const std::vector<shell::AdapterInfo>& adapters() const { return found_; }
    QListWidget* list() const { return list_; }
    // Hands the listed adapter's address and port to the page, as a double click does.
    bool choose(int row);

private:
    struct Shared;
    void finished(std::vector<std::string> lines, std::vector<shell::AdapterInfo> found);

    Chosen chosen_;
    shell::AdapterSearchOptions options_;
    std::shared_ptr<Shared> shared_;
    bool searching_ = false;
    std::vector<shell::AdapterInfo> found_;
    QLineEdit* broadcast_;
    QPushButton* search_;
    QLabel* state_;
    QListWidget* list_;
};

}  // namespace kr::gui
