// Every page readable in both themes: each visible text, tick box, placeholder and grid cell
// of every page has a contrast of at least 4.5:1 against what it is drawn on, computed from
// the colours the widgets use (their palettes, style sheets included, and the colours a
// grid's model gives its cells).
#include <QAbstractButton>
#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStatusBar>
#include <QTabWidget>
#include <QToolBar>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <memory>

#include "QtTestMain.h"
#include "PageTestSupport.h"
#include "data/settings/SettingsFiles.h"
#include "gui/MainWindow.h"
#include "shell/Topics.h"

using namespace kr;

namespace {

double channel(int v) {
    const double c = v / 255.0;
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}
double luminance(const QColor& c) {
    return 0.2126 * channel(c.red()) + 0.7152 * channel(c.green()) + 0.0722 * channel(c.blue());
}
double contrast(const QColor& a, const QColor& b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QPalette::ColorGroup group(const QWidget* w) { return w->isEnabled() ? QPalette::Active : QPalette::Disabled; }

// What a widget's text is drawn on: its own background when it fills it, else the nearest
// ancestor's that does (the window's at the top).
QColor backgroundOf(const QWidget* w) {
    for (const QWidget* p = w; p; p = p->parentWidget())
        if (p->autoFillBackground() || p->isWindow() || p->testAttribute(Qt::WA_StyledBackground))
            return p->palette().color(group(p), p->backgroundRole());
    return w->palette().color(group(w), QPalette::Window);
}

}  // namespace

class ContrastTest : public QObject {
    Q_OBJECT

    QStringList problems_;

    void need(const QWidget* w, const char* what, const QColor& fg, const QColor& bg) {
        const double r = contrast(fg, bg);
        if (r >= 4.5) return;
        problems_ << QString("%1 %2 \"%3\": %4 %5 on %6 = %7")
                         .arg(w->metaObject()->className(), w->objectName(), what, fg.name(), "", bg.name())
                         .arg(r, 0, 'f', 2);
    }

    void checkItems(const QAbstractItemView* v) {
        const QAbstractItemModel* m = v->model();
        if (!m) return;
        const QPalette& p = v->palette();
        const QPalette::ColorGroup g = group(v);
        need(v, "cells", p.color(g, QPalette::Text), p.color(g, QPalette::Base));
        if (v->alternatingRowColors()) need(v, "alternate rows", p.color(g, QPalette::Text), p.color(g, QPalette::AlternateBase));
        for (int r = 0; r < std::min(m->rowCount(), 40); ++r)
            for (int c = 0; c < m->columnCount(); ++c) {
                const QModelIndex i = m->index(r, c);
                const QVariant fg = m->data(i, Qt::ForegroundRole), bg = m->data(i, Qt::BackgroundRole);
                if (!fg.isValid() && !bg.isValid()) continue;
                const QColor base = (v->alternatingRowColors() && r % 2) ? p.color(g, QPalette::AlternateBase)
                                                                         : p.color(g, QPalette::Base);
                need(v, qPrintable(QString("cell %1,%2").arg(r).arg(c)),
                     fg.isValid() ? fg.value<QBrush>().color() : p.color(g, QPalette::Text),
                     bg.isValid() ? bg.value<QBrush>().color() : base);
            }
    }

    void checkPage(QWidget* page) {
        for (QWidget* w : page->findChildren<QWidget*>()) {
            if (!w->isVisible()) continue;
            const QPalette& p = w->palette();
            const QPalette::ColorGroup g = group(w);
            if (auto* l = qobject_cast<QLabel*>(w); l && !l->text().trimmed().isEmpty())
                need(w, qPrintable(l->text().left(30)), p.color(g, w->foregroundRole()), backgroundOf(w));
            else if (auto* b = qobject_cast<QCheckBox*>(w)) {
                need(w, qPrintable(b->text().left(30)), p.color(g, QPalette::WindowText), backgroundOf(w));
                need(w, "tick", p.color(g, QPalette::Text), p.color(g, QPalette::Base));
            } else if (auto* rb = qobject_cast<QRadioButton*>(w))
                need(w, qPrintable(rb->text().left(30)), p.color(g, QPalette::WindowText), backgroundOf(w));
            else if (auto* e = qobject_cast<QLineEdit*>(w)) {
                need(w, "text", p.color(g, QPalette::Text), p.color(g, QPalette::Base));
                if (!e->placeholderText().isEmpty())
                    need(w, qPrintable(e->placeholderText().left(30)), p.color(g, QPalette::PlaceholderText),
                         p.color(g, QPalette::Base));
            } else if (auto* t = qobject_cast<QPlainTextEdit*>(w)) {
                need(w, "text", p.color(g, QPalette::Text), p.color(g, QPalette::Base));
                if (!t->placeholderText().isEmpty())
                    need(w, qPrintable(t->placeholderText().left(30)), p.color(g, QPalette::PlaceholderText),
                         p.color(g, QPalette::Base));
            } else if (auto* gb = qobject_cast<QGroupBox*>(w); gb && !gb->title().trimmed().isEmpty())
                need(w, qPrintable(gb->title().left(30)), p.color(g, QPalette::WindowText), backgroundOf(w));
            else if (auto* v = qobject_cast<QAbstractItemView*>(w); v && !qobject_cast<QHeaderView*>(w))
                checkItems(v);
            else if (auto* pb = qobject_cast<QAbstractButton*>(w); pb && !pb->text().isEmpty())
                need(w, qPrintable(pb->text().left(30)), p.color(g, QPalette::ButtonText), p.color(g, QPalette::Button));
        }
    }

private slots:
    void everyPageInBothThemes_data() {
        QTest::addColumn<int>("theme");
        QTest::newRow("classic") << 0;
        QTest::newRow("dark") << 1;
    }
    void everyPageInBothThemes() {
        QFETCH(int, theme);
        QTemporaryDir home;
        test::useTestHome(home.path(), "[Topic]\nCurrentTopic=1\nEngineering=1\nManufacturing=1\nPhone=1\nRelay=1\n"
                                       "Time=1\nTerminal=1\nFunctions=1\nAlerts=1\nPreferences=1\nInputs=1\n"
                                       "[Window]\nTheme=" + std::to_string(theme) + "\n");
        gui::MainWindow w(data::loadUserSettings(data::SettingsContext::fromEnvironment()), {});
        w.setGeometry(0, 0, 1366, 734);  // a 1366x768 screen less its panel
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        auto* area = w.findChild<QScrollArea*>("pageArea");
        QVERIFY(area);
        problems_.clear();
        int pages = 0;
        for (int t = 1; t <= shell::kTopicCount; ++t) {
            auto* tabs = w.findChild<QTabWidget*>(QString("topic%1").arg(t));
            if (!tabs) continue;
            for (int p = 0; p < tabs->count(); ++p) {
                if (!tabs->isTabVisible(p)) continue;
                w.showTopic(t, p);
                QTest::qWait(20);
                if (tabs->currentIndex() != p) continue;
                const int before = int(problems_.size());
                checkPage(tabs->currentWidget());
                // At 1366x768 every page fits the window without scrolling it up and down.
                if (area->verticalScrollBar()->maximum() > 0)
                    problems_ << QString("scrolls: needs %1 px of height, the window gives it %2")
                                     .arg(area->widget()->minimumSizeHint().height())
                                     .arg(area->viewport()->height());
                for (int i = before; i < problems_.size(); ++i)
                    problems_[i].prepend(QString("%1 / %2: ").arg(shell::topicInfo(t).name, tabs->tabText(p)));
                ++pages;
            }
        }
        // The frame around the pages: tool bars, master buttons, status strip.
        for (QToolBar* bar : w.findChildren<QToolBar*>()) checkPage(bar);
        checkPage(w.statusBar());
        QVERIFY(pages > 20);
        problems_.removeDuplicates();
        for (const QString& p : problems_) qWarning("%s", qPrintable(p));
        QVERIFY2(problems_.isEmpty(), qPrintable(problems_.join("\n")));
        w.close();
    }
};

KR_QTEST_MAIN(ContrastTest)
#include "contrast_qtest.moc"
