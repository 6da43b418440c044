/*
 * Shows the controller's identity as three caption and value label pairs plus an "ID" button in
 * one horizontal strip. A 500 ms timer calls refresh(), which passes the engine's linked state and
 * the session's controller identity to shell::IdentityView and redraws the labels only when the
 * resulting triple differs from the last one drawn. The button runs the identity job through the
 * page context's jobs and stays disabled while that read is pending or while the hub has transfer
 * controls disabled. The hub's closing signal stops the polling.
 */
#include "gui/ControllerInfoFields.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>
#include <QToolButton>

#include "gui/PageContext.h"
#include "shell/Info.h"

namespace kr::gui {

namespace {

class ControllerInfoFields final : public QWidget {
public:
    explicit ControllerInfoFields(PageContext& ctx) : ctx_(ctx) {
        setObjectName("controllerInfo");
        auto* l = new QHBoxLayout(this);
        l->setContentsMargins(0, 0, 0, 0);
        ask_ = new QToolButton;
        ask_->setObjectName("readIdentity");
        ask_->setText("ID");
        ask_->setToolTip("Read the controller's DFSEC1 line and product model number");
        ask_->setEnabled(false);
        connect(ask_, &QToolButton::clicked, this, [this] { read(); });
        l->addWidget(ask_);
        // Each tuple ties a Field member to its caption and object name; the list order is the
        // layout order: model, flash serial, then DFSEC1.
        for (auto [field, caption, name] : {std::tuple{&model_, "Model:", "identityModel"},
                                            {&flash_, "Flash serial:", "identityFlashSerial"},
                                            {&dfsec1_, "DFSEC1:", "identityDfsec1"}}) {
            field->caption = new QLabel(caption);
            field->value = new QLabel;
            field->value->setObjectName(name);
            field->value->setTextInteractionFlags(Qt::TextSelectableByMouse);
            l->addWidget(field->caption);
            l->addWidget(field->value);
            // Empty text hides both labels, so every pair starts hidden until an identity is
            // reported.
            field->show({});
        }
        // The DFSEC1 line runs to 64 characters and more: the strip shows its start, the
        // tool tip all of it.
        dfsec1_.value->setMaximumWidth(160);

        // usable_ keeps the hub's last state so the end of a read can restore the button; asking_
        // keeps it off while a read is pending.
        connect(&ctx.hub, &PageHub::transferControlsEnabled, this, [this](bool on) {
            usable_ = on;
            ask_->setEnabled(on && !asking_);
        });
        // Stops refresh() from reading the session once the window is closing.
        connect(&ctx.hub, &PageHub::closing, this, [this] { poll_.stop(); });
        connect(&poll_, &QTimer::timeout, this, [this] { refresh(); });
        // The first refresh comes 500 ms after construction, so the fields stay hidden until then.
        poll_.start(500);
    }

private:
    struct Field {
        QLabel *caption = nullptr, *value = nullptr;
        // The text also becomes the tool tip, which is how a long DFSEC1 line cut off by the width
        // limit can still be read whole.
        void show(const std::string& text) {
            const QString t = QString::fromStdString(text);
            value->setText(t);
            value->setToolTip(t);
            caption->setVisible(!t.isEmpty());
            value->setVisible(!t.isEmpty());
        }
    };

    void refresh() {
        shell::Session& s = ctx_.jobs.session();
        const shell::IdentityView::Shown shown = view_.update(s.engine().linked(), shell::controllerIdentity(s));
        // An unchanged triple leaves the labels alone instead of rewriting them every half second.
        if (shown == shown_) return;
        shown_ = shown;
        dfsec1_.show(shown.dfsec1);
        model_.show(shown.model);
        flash_.show(shown.flashSerial);
    }

    void read() {
        asking_ = true;
        ask_->setEnabled(false);
        // The completion refreshes at once instead of waiting for the next tick, and a failed read
        // is reported in the status line.
        const bool started = ctx_.jobs.run(shell::identityJob(), {}, [this](const shell::JobOutcome& o) {
            asking_ = false;
            ask_->setEnabled(usable_);
            refresh();
            if (!o.ok()) ctx_.dialogs.status("Controller identity not read: " + o.error);
        });
        // When run() reports the job was not started, the button state is restored here.
        if (!started) {
            asking_ = false;
            ask_->setEnabled(usable_);
        }
    }

    PageContext& ctx_;
    QToolButton* ask_ = nullptr;
    Field dfsec1_, model_, flash_;
    QTimer poll_;
    shell::IdentityView view_;
    // The triple last drawn; refresh() compares against it.
    shell::IdentityView::Shown shown_;
    bool usable_ = false, asking_ = false;
};

}  // namespace

QWidget* makeControllerInfoFields(PageContext& context) { return new ControllerInfoFields(context); }

}  // namespace kr::gui
