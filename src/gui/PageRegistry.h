#pragma once
// The window's pages beyond the Connect topic and the terminal: one row per page, each
// naming the topic and page it fills and the function that builds it. A page lives in its
// own files and adds one row to Pages.cpp; the window itself does not change for it.
#include <span>

class QWidget;

namespace kr::gui {

class MainWindow;

// Builds a page for the window. The page may keep a reference to the window (it outlives
// every page) and connect to its signals (transferRunning, linkUp, dataChanged).
using PageFactory = QWidget* (*)(MainWindow& window);

struct PageEntry {
    int topic;  // shell::Topic
    int page;   // the page's place in its topic
    PageFactory make;
};

std::span<const PageEntry> registeredPages();

}  // namespace kr::gui
