// Receiving a data set from the PC.
//
// After "Send file now..." the controller takes lines ended by CR (LF and NUL are
// dropped) until CTRL-Z; ESC abandons the upload. Then it works through what it got:
//   "Begin erase...\r\n"      when the title line's third field holds ERASE: the set is
//                             emptied (display messages: the panels the rows name)
//   "Scanning...\r\n"         once, for time periods
//   "CP: <n>\r\n"             per stored record, n counting from 1 ("CLI: ", "EC: ", "DMP: ";
//                             time periods have no echo); a record the set has no room
//                             for, or without its required key, is skipped without echo
//   "End of file...\r\n"      ("END found (in data)...\r\n" with endFoundInData when the
//                             data held its "END" line)
//   "\r\nPC["
// The first non-empty line is the title line, the next one the column titles, then rows
// up to a line whose first field is END; what follows END is ignored. With
// processMsPerRecord and eraseMs the report comes out over time.
#include <deque>
#include <functional>
#include <set>

#include "Chars.h"
#include "Controller.h"
#include "PcTransfer.h"

namespace kr::sim {

namespace {

constexpr std::size_t kMaxLine = 4096;
constexpr std::size_t kMaxLines = 70000;

const char* echoOf(DataSetKind kind) {
    switch (kind) {
        case DataSetKind::CallPoints: return "CP: ";
        case DataSetKind::IncomingNumbers: return "CLI: ";
        case DataSetKind::EntryCodes: return "EC: ";
        case DataSetKind::DisplayMessages: return "DMP: ";
        case DataSetKind::TimePeriods: return nullptr;
    }
    return nullptr;
}

class UploadTask final : public Task {
public:
    explicit UploadTask(DataSetKind kind) : kind_(kind) {}

    void start(Controller& ctl) override { ctl.say("\r\nSend file now...\r\n"); }

    void input(Controller& ctl, std::uint8_t c) override {
        if (hung_ || processing_) return;  // a hung controller, or one busy with the data, takes nothing
        if (c == kCtrlZ) {
            if (!line_.empty()) lineDone(ctl);
            if (!finished() && !hung_) beginProcessing(ctl);
        } else if (c == kEsc) {
            ctl.pcPrompt();
            finish();
        } else if (c == kCr) {
            lineDone(ctl);
        } else if (c != kLf && c != 0 && line_.size() < kMaxLine) {
            line_ += static_cast<char>(c);
        }
    }

    void poll(Controller& ctl) override {
        if (processing_) runDue(ctl);
    }

private:
    struct Step {
        int delayMs;  // after the step before
        std::function<void(Controller&)> run;
    };

    void lineDone(Controller& ctl) {
        if (lines_.size() < kMaxLines) lines_.push_back(std::move(line_));
        line_.clear();
        ++received_;
        const SimTransferConfig& t = ctl.config().transfer;
        if (t.carrierLossAfterLines > 0 && received_ == t.carrierLossAfterLines) {
            ctl.logout("\r\nNO CARRIER\r\n");
            finish();
        } else if (t.earlyPromptAfterLines > 0 && received_ == t.earlyPromptAfterLines) {
            ctl.pcPrompt();
            finish();
        } else if (t.stopAfterLines > 0 && received_ == t.stopAfterLines) {
            hung_ = true;
        }
    }

    void beginProcessing(Controller& ctl) {
        processing_ = true;
        DataSets& data = ctl.state().data;
        const char sep = data.separator;
        DataTable& table = kind_ == DataSetKind::DisplayMessages ? data.messages(displayBank(ctl)) : data.table(kind_);
        const SimTransferConfig& cfg = ctl.config().transfer;

        std::size_t i = 0;
        while (i < lines_.size() && lines_[i].empty()) ++i;
        bool erase = false;
        bool endSeen = false;
        std::vector<Row> rows;
        if (i < lines_.size()) {
            const auto title = splitFields(lines_[i], sep);
            erase = title.size() > 2 && upperTrimmed(title[2]).find("ERASE") != std::string::npos;
            // Erasing a set also forgets the columns it learnt; display messages are erased
            // per panel (those the rows name) further down.
            if (erase && kind_ != DataSetKind::DisplayMessages) table.reset();
            std::vector<std::size_t> mapping;
            if (i + 1 < lines_.size()) mapping = table.mapColumns(splitFields(lines_[i + 1], sep));
            for (std::size_t l = i + 2; l < lines_.size(); ++l) {
                auto fields = splitFields(lines_[l], sep);
                if (upperTrimmed(fields[0]) == "END") {
                    endSeen = true;
                    break;
                }
                for (auto& f : fields)
                    if (data.blankChar && f.size() == 1 && f[0] == *data.blankChar) f.clear();
                Row row = table.makeRow(fields, mapping);
                if (std::any_of(row.begin(), row.end(), [](const std::string& f) { return !f.empty(); }))
                    rows.push_back(std::move(row));
            }
        }
        table.markDefined();
        if (erase && kind_ == DataSetKind::DisplayMessages) {
            const std::size_t panelCol = *table.column("PANEL");
            std::set<std::string> panels;
            for (const Row& r : rows) panels.insert(r[panelCol]);
            for (const auto& p : panels) table.eraseWhere(panelCol, p);
        }

        if (erase) steps_.push_back({0, [](Controller& c) { c.say("Begin erase...\r\n"); }});
        if (kind_ == DataSetKind::TimePeriods) steps_.push_back({0, [](Controller& c) { c.say("Scanning...\r\n"); }});
        int delay = erase ? cfg.eraseMs : 0;
        for (Row& row : rows) {
            steps_.push_back({delay + cfg.processMsPerRecord,
                              [&table, row = std::move(row), this](Controller& c) { store(c, table, row); }});
            delay = 0;
        }
        const char* endText = cfg.endFoundInData && endSeen ? "END found (in data)...\r\n" : "End of file...\r\n";
        steps_.push_back({delay, [endText, this](Controller& c) {
                              c.say(endText);
                              c.pcPrompt();
                              finish();
                          }});
        dueAt_ = ctl.nowMs() + steps_.front().delayMs;
        runDue(ctl);
    }

    void store(Controller& ctl, DataTable& table, const Row& row) {
        if (dataSetTraits(kind_).keyRequired && !table.hasFullKey(row)) return;
        const std::size_t capacity = dataSetCapacity(kind_, ctl.state().firmwareRevision);
        std::size_t held = table.size();
        if (kind_ == DataSetKind::DisplayMessages) {
            const std::size_t panel = *table.column("PANEL");
            held = table.countWhere(panel, row[panel]);
        }
        if (!table.find(row) && held >= capacity) return;
        table.put(row);
        ++stored_;
        if (const char* echo = echoOf(kind_)) ctl.say(echo + std::to_string(stored_) + "\r\n");
    }

    void runDue(Controller& ctl) {
        while (!steps_.empty() && ctl.nowMs() >= dueAt_) {
            Step step = std::move(steps_.front());
            steps_.pop_front();
            if (!steps_.empty()) dueAt_ += steps_.front().delayMs;
            step.run(ctl);
        }
    }

    DataSetKind kind_;
    std::string line_;
    std::vector<std::string> lines_;
    int received_ = 0;
    bool hung_ = false;
    bool processing_ = false;
    int stored_ = 0;
    std::deque<Step> steps_;
    std::int64_t dueAt_ = 0;
};

}  // namespace

std::unique_ptr<Task> makeUploadTask(DataSetKind kind) { return std::make_unique<UploadTask>(kind); }

}  // namespace kr::sim
