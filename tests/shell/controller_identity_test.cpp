// The identity fields a window shows: only answers given on the present connection, none
// without a link, and the latest answer when one is asked again.
#include <gtest/gtest.h>

#include "shell/Info.h"

namespace kr::test {
namespace {

using shell::ControllerIdentity;
using shell::IdentityView;

TEST(IdentityView, ShowsOnlyWhatThisConnectionWasTold) {
    // Answers left in the engine by an earlier connection.
    ControllerIdentity old{"AAAA", 7, "4455", 1, 1, 1};
    struct Step {
        const char* what;
        bool linked;
        ControllerIdentity engine;
        IdentityView::Shown want;
    };
    const Step steps[] = {
        {"no link", false, old, {}},
        {"linked: the old answers are not this controller's", true, old, {}},
        {"DFSEC1 answered", true, {"BBBB", 7, "4455", 2, 1, 1}, {"BBBB", "", ""}},
        {"model answered", true, {"BBBB", 12, "4455", 2, 2, 1}, {"BBBB", "12", ""}},
        {"DFSEC1 asked again without a line", true, {"", 12, "4455", 3, 2, 1}, {"", "12", ""}},
        {"model asked again without a number", true, {"", std::nullopt, "4455", 3, 3, 1}, {"", "", ""}},
        {"flash serial answered", true, {"", std::nullopt, "9081", 3, 3, 2}, {"", "", "9081"}},
        {"link ended", false, {"", std::nullopt, "9081", 3, 3, 2}, {}},
        {"linked again: nothing new yet", true, {"", std::nullopt, "9081", 3, 3, 2}, {}},
    };
    IdentityView view;
    for (const Step& s : steps) EXPECT_EQ(view.update(s.linked, s.engine), s.want) << s.what;
}

}  // namespace
}  // namespace kr::test
