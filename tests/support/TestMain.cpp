// Shared main of every test program: a QCoreApplication exists for the whole run so that engine
// objects with event loops, timers and sockets can be tested.
#include <QCoreApplication>

#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
