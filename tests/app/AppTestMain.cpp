// Qt needs its application object before any widget, socket or timer: one for the whole run,
// drawn offscreen, with Qt's German texts as the program has them.
#include "app/StartUp.h"

#include <QApplication>
#include <cstdio>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (!purgix::InstallGermanTranslations())
        std::fprintf(stderr, "Qt's German translations are missing: scripts/setup\n");
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
