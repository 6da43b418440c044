// t_gui: runs one registered Qt Test class, chosen by the first argument, the way
// QTEST_MAIN would run it in a program of its own.
#include <QApplication>
#include <QtTest>

#include <cstdio>
#include <filesystem>
#include <vector>

#include "QtTestMain.h"

namespace kr::qtest {

std::map<std::string, Factory>& registry() {
    static std::map<std::string, Factory> classes;
    return classes;
}

Registration::Registration(const char* file, Factory make) {
    registry().emplace(std::filesystem::path(file).stem().string(), std::move(make));
}

}  // namespace kr::qtest

int main(int argc, char** argv) {
    auto& classes = kr::qtest::registry();
    if (argc < 2 || !classes.count(argv[1])) {
        std::fprintf(stderr, "usage: %s TEST [Qt Test options]; TEST is one of:\n", argv[0]);
        for (const auto& [name, make] : classes) std::fprintf(stderr, "  %s\n", name.c_str());
        return 2;
    }
    const std::string name = argv[1];
    // Qt Test sees the program as if it were the class's own.
    std::vector<char*> args{argv[0]};
    for (int i = 2; i < argc; ++i) args.push_back(argv[i]);
    int qtArgc = static_cast<int>(args.size());
    QApplication app(qtArgc, args.data());
    app.setAttribute(Qt::AA_Use96Dpi, true);
    auto test = classes.at(name)();
    return QTest::qExec(test.get(), qtArgc, args.data());
}
