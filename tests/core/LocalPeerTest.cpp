/*
 * Checks how a local socket's peer is matched to this process's user. The pure comparison
 * isSameUser is run over a table of peer and own UIDs, and peerUid and isOwnUser are run on a
 * connected socket pair, an unconnected socket and an invalid descriptor.
 */
#include "core/LocalPeer.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

namespace kestrel::core::localpeer {
namespace {

TEST(LocalPeer, OnlyAPeerOfTheSameUserIsTalkedTo)
{
    struct Case
    {
        std::optional<uid_t> peer;
        uid_t self;
        bool accepted;
    };
    // Each case gives the peer's UID (empty when it cannot be told), the process's own UID and the
    // expected verdict; only equal UIDs are accepted.
    for (const Case &c : {
             Case { 1000, 1000, true }, Case { 1001, 1000, false }, Case { 0, 1000, false }, // root is another user too
             Case { 1000, 0, false }, Case { std::nullopt, 1000, false }, // cannot be told
         }) {
        EXPECT_EQ(isSameUser(c.peer, c.self), c.accepted) << (c.peer ? int(*c.peer) : -1) << " " << c.self;
    }
}

TEST(LocalPeer, TheCredentialsOfARealPeer)
{
    int pair[2];
    // Both ends of a socketpair belong to this process, so each end's peer UID is the process's
    // effective UID.
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    EXPECT_EQ(peerUid(pair[0]), ::geteuid());
    EXPECT_TRUE(isOwnUser(pair[1]));
    ::close(pair[0]);
    ::close(pair[1]);

    // An unconnected socket and descriptor -1 have no peer, so both give nullopt and are not
    // accepted.
    const int lonely = ::socket(AF_UNIX, SOCK_STREAM, 0);
    EXPECT_EQ(peerUid(lonely), std::nullopt) << "not connected";
    EXPECT_FALSE(isOwnUser(lonely));
    ::close(lonely);
    EXPECT_EQ(peerUid(-1), std::nullopt);
}

} // namespace
} // namespace kestrel::core::localpeer
