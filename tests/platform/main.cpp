// One Qt session for the whole test run, under the offscreen platform unless told otherwise.
#include <gtest/gtest.h>

#include <QString>
#include <QtGlobal>
#include <cstdlib>

#include "platform/qt/qt_gui.h"

namespace {

QtMessageHandler standardHandler = nullptr;

// The offscreen platform says so for every raise(); that says nothing about the adapter.
void QuietHandler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (message.startsWith("This plugin does not support")) return;
    if (standardHandler != nullptr) standardHandler(type, context, message);
}

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    testing::InitGoogleTest(&argc, argv);
    tavrel::QtSession session(argc, argv);
    standardHandler = qInstallMessageHandler(QuietHandler);
    return RUN_ALL_TESTS();
}
