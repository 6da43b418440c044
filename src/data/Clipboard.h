#pragma once
// The system clipboard as plain UTF-8 text. The window toolkit provides the real one;
// the command line and the tests use FakeClipboard.
#include <optional>
#include <string>

namespace kr {

class IClipboard {
public:
    virtual ~IClipboard() = default;
    // The clipboard's plain text; nullopt when it holds none.
    virtual std::optional<std::string> getText() = 0;
    // Places text on the clipboard; false when the clipboard could not be opened.
    virtual bool setText(const std::string& text) = 0;
};

// A clipboard held in memory.
class FakeClipboard final : public IClipboard {
public:
    std::optional<std::string> getText() override { return text; }
    bool setText(const std::string& t) override {
        if (!available) return false;
        text = t;
        ++writes;
        return true;
    }
    std::optional<std::string> text;
    bool available = true;  // false: setText fails as a locked clipboard would
    int writes = 0;
};

}  // namespace kr
