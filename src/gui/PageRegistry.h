#pragma once
// The window's pages beyond the Connect topic and the terminal: one row per page, each
// naming the topic and page it fills and the function that builds it. A page lives in its
// own files and adds one row to Pages.cpp; the window itself does not change for it.
#include <cstddef>
#include <span>

class QWidget;

namespace kr::gui {

struct PageContext;

// Builds a page from what pages work with (PageContext.h); the context outlives every page.
using PageFactory = QWidget* (*)(PageContext& context);

struct PageEntry {
    constexpr PageEntry(int t, int p, PageFactory f) : topic(t), page(p), make(f) {}
    constexpr PageEntry(int t, int p, std::nullptr_t) : topic(t), page(p) {}

    int topic;  // shell::Topic
    int page;   // the page's place in its topic
    PageFactory make = nullptr;
};

std::span<const PageEntry> registeredPages();

}  // namespace kr::gui
