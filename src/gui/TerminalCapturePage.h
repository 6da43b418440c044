#pragma once
// The Terminal topic's page as the File menu sees it: the manual terminal's captures. When
// the controller has printed a data set, a log or its information report, the window hands
// the captured lines here and the user is asked where to save them; Save and Save As save
// the last capture again. When the controller waits for a file, the file to send is asked
// for here. An empty capture writes nothing and says so; a capture not yet saved is asked
// about before the window closes.
#include <QWidget>

#include <optional>
#include <string>
#include <vector>

#include "gui/FilePage.h"
#include "shell/CaptureFiles.h"

namespace kr::gui {

struct PageContext;

class TerminalCapturePage final : public QWidget, public FilePage {
    Q_OBJECT
public:
    explicit TerminalCapturePage(PageContext& context);

    // A capture ended: keeps it and asks for the file to save it in.
    bool captured(shell::CaptureKind kind, std::vector<std::string> lines);
    // The controller waits for a file: the lines of the file chosen, nullopt when cancelled.
    std::optional<std::vector<std::string>> fileToSend();

    bool canSave() const override { return true; }
    bool fileSave() override;
    bool fileSaveAs() override;
    bool fileModified() const override { return unsaved_; }
    bool saveBefore() override;
    QString currentFile() const override { return file_; }

private:
    bool saveTo(const QString& name);

    PageContext& ctx_;
    shell::CaptureKind kind_ = shell::CaptureKind::DataSet;
    std::vector<std::string> last_;
    QString file_;
    bool unsaved_ = false;
};

}  // namespace kr::gui
