// Shared main of every test program: a QCoreApplication exists for the whole run so that engine
// objects with event loops, timers and sockets can be tested.
#include <QCoreApplication>

#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    // The imports find the Jet reader beside the program; test programs are elsewhere.
    if (qEnvironmentVariableIsEmpty("KESTREL_JET_READER"))
        qputenv("KESTREL_JET_READER", KESTREL_JET_READER_PROGRAM);
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
