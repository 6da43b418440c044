// Every page readable in both themes: each visible text, tick box, placeholder and grid cell
// of every page has a contrast of at least 4.5:1 against what it is drawn on, computed from
// the colours the widgets use (their palettes, style sheets included, and the colours a
// grid's model gives its cells). Unticked tick boxes and option buttons, as the style draws
// them, and the fill of progress bars stand out at least 3:1 from what they sit on (every
// row colour of a grid), and a bar is never filled in the error red.
#include <QAbstractButton>
#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStatusBar>
#include <QStyle>
#include <QStyleOption>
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

// How far an unticked tick box or option button, drawn by the application's style with
// `w`'s palette, stands out from `bg`: the largest contrast of any of its pixels (its
// frame, as a rule) against the background around it.
double indicatorContrast(const QWidget* w, QStyle::PrimitiveElement pe, const QColor& bg) {
    const int side = w->style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, w);
    QImage img(side + 4, side + 4, QImage::Format_RGB32);
    img.fill(bg);
    QPainter painter(&img);
    const QStyle::State state = (w->isEnabled() ? QStyle::State_Enabled : QStyle::State_None) | QStyle::State_Off;
    if (pe == QStyle::PE_IndicatorItemViewItemCheck) {
        QStyleOptionViewItem o;
        o.initFrom(w);
        o.rect = QRect(2, 2, side, side);
        o.state = state;
        o.features |= QStyleOptionViewItem::HasCheckIndicator;
        o.checkState = Qt::Unchecked;
        w->style()->drawPrimitive(pe, &o, &painter, w);
    } else {
        QStyleOptionButton o;
        o.initFrom(w);
        o.rect = QRect(2, 2, side, side);
        o.state = state;
        w->style()->drawPrimitive(pe, &o, &painter, w);
    }
    painter.end();
    double best = 1;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) best = std::max(best, contrast(img.pixelColor(x, y), bg));
    return best;
}

// A colour that reads as the error red: red well above both green and blue.
bool reddish(const QColor& c) { return c.red() > c.green() + 60 && c.red() > c.blue() + 60; }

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

    // Non-text marks (tick box frames, a bar's fill) need 3:1 against what they sit on.
    void needMark(const QWidget* w, const QString& what, double r) {
        if (r >= 3.0) return;
        problems_ << QString("%1 %2 %3: %4").arg(w->metaObject()->className(), w->objectName(), what).arg(r, 0, 'f', 2);
    }

    void checkItems(const QAbstractItemView* v) {
        const QAbstractItemModel* m = v->model();
        if (!m) return;
        const QPalette& p = v->palette();
        const QPalette::ColorGroup g = group(v);
        // Unticked boxes of checkable cells, on both row colours and on the cells' own.
        bool ticks = false;
        for (int r = 0; r < std::min(m->rowCount(), 40); ++r)
            for (int c = 0; c < m->columnCount(); ++c) {
                const QModelIndex i = m->index(r, c);
                if (!m->data(i, Qt::CheckStateRole).isValid()) continue;
                ticks = true;
                if (const QVariant bg = m->data(i, Qt::BackgroundRole); bg.isValid())
                    needMark(v, QString("tick box on cell %1,%2").arg(r).arg(c),
                             indicatorContrast(v, QStyle::PE_IndicatorItemViewItemCheck, bg.value<QBrush>().color()));
            }
        if (ticks) {
            needMark(v, "tick box on rows", indicatorContrast(v, QStyle::PE_IndicatorItemViewItemCheck, p.color(g, QPalette::Base)));
            if (v->alternatingRowColors())
                needMark(v, "tick box on alternate rows",
                         indicatorContrast(v, QStyle::PE_IndicatorItemViewItemCheck, p.color(g, QPalette::AlternateBase)));
        }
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
                needMark(w, "tick box", indicatorContrast(w, QStyle::PE_IndicatorCheckBox, backgroundOf(w)));
            } else if (auto* rb = qobject_cast<QRadioButton*>(w)) {
                need(w, qPrintable(rb->text().left(30)), p.color(g, QPalette::WindowText), backgroundOf(w));
                needMark(w, "option button", indicatorContrast(w, QStyle::PE_IndicatorRadioButton, backgroundOf(w)));
            } else if (auto* bar = qobject_cast<QProgressBar*>(w)) {
                // The fill of a bar shows progress (done is not a failure): not the error
                // red, and plain against the empty part.
                const QColor fill = p.color(g, QPalette::Highlight);
                if (reddish(fill)) problems_ << QString("%1: bar filled in red %2").arg(w->objectName(), fill.name());
                needMark(w, "bar fill", contrast(fill, p.color(g, QPalette::Base)));
            }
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
                auto* area = qobject_cast<QScrollArea*>(tabs->currentWidget());
                QVERIFY(area && area->objectName() == "pageArea");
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
