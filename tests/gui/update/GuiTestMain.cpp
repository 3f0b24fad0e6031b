// main of the update window tests: a QApplication (widgets) instead of the shared QCoreApplication.
#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    // CTest lists the tests without the test environment: no display is ever needed.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
