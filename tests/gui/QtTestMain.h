#pragma once
// The window's Qt Test classes share one program, t_gui: each file ends with
// KR_QTEST_MAIN(Class) instead of QTEST_MAIN, which registers the class under its file's
// name, and `t_gui NAME [Qt Test options]` runs that one class as its own program would.
#include <QObject>

#include <functional>
#include <map>
#include <memory>
#include <string>

namespace kr::qtest {

using Factory = std::function<std::unique_ptr<QObject>()>;

// Test classes by file name ("window_qtest").
std::map<std::string, Factory>& registry();

struct Registration {
    Registration(const char* file, Factory make);
};

}  // namespace kr::qtest

#define KR_QTEST_MAIN(TestObject)                                                       \
    namespace {                                                                         \
    const kr::qtest::Registration krQtestRegistration(                                  \
        __FILE__, [] { return std::unique_ptr<QObject>(std::make_unique<TestObject>()); }); \
    }
