// Main of the window tests (listed in their sources instead of the shared QCoreApplication main):
// a QApplication exists for the whole run, with animations off so that nothing a test checks
// depends on time. CTest runs them on the offscreen platform; it also lists the tests by running
// the program without the test environment, so the offscreen platform is chosen here too unless
// another is asked for: window tests never need a display.
#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication::setEffectEnabled(Qt::UI_AnimateMenu, false);
    QApplication::setEffectEnabled(Qt::UI_AnimateCombo, false);
    QApplication::setEffectEnabled(Qt::UI_AnimateTooltip, false);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
