/*
 * Holds one descriptor with single ownership: a move hands it over, copies are forbidden, and the
 * destructor closes whatever is still held.
 */
#pragma once

#include <utility>

#include <unistd.h>

namespace kestrel::core {

/// An owned file descriptor, closed when it goes out of scope.
class UniqueFd
{
public:
    explicit UniqueFd(int fd = -1)
        : m_fd(fd)
    {
    }
    ~UniqueFd()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    UniqueFd(UniqueFd &&other) noexcept
        : m_fd(std::exchange(other.m_fd, -1))
    {
    }
    UniqueFd &operator=(UniqueFd &&other) noexcept
    {
        // Swapping hands this object's old descriptor to other, which closes it when other is
        // destroyed.
        std::swap(m_fd, other.m_fd);
        return *this;
    }
    UniqueFd(const UniqueFd &) = delete;
    UniqueFd &operator=(const UniqueFd &) = delete;

    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    int release() { return std::exchange(m_fd, -1); }

private:
    int m_fd;
};

} // namespace kestrel::core
