#pragma once

#include <chrono>
#include <string>

namespace kestrel::update {

/// Replaces the installed main program with a downloaded one and starts it. Plain C++ and POSIX
/// without Qt: this is the whole work of the update program `kestrel-update`.
class ProgramReplacement
{
public:
    struct Paths
    {
        std::string download; ///< the downloaded, already verified program
        std::string installed; ///< the installed program, replaced in place
        std::string programDir; ///< the program directory, handed to the started program
    };

    enum class Result {
        Replaced, ///< the new program is installed and was started
        NoDownload, ///< nothing to install; the installed program was started
        NotReplaceable, ///< a package-managed install; the installed program was started unchanged
        CopyFailed, ///< every attempt failed; the installed program was started unchanged
        NewProgramFailed, ///< the new program does not run; the installed one was kept and started
    };

    Paths paths;
    int attempts = 100; ///< copies tried before giving up
    std::chrono::milliseconds retry { 100 }; ///< wait between two attempts
    int attemptsMade = 0; ///< after run(): how many attempts it took

    /// The previous program, kept beside the installed one as a fallback.
    std::string previousPath() const { return paths.installed + ".previous"; }

    /// Does the whole job: copy with retries, atomic replacement, the download deleted either way,
    /// then starts the new program (or the old one again). Never throws.
    Result run();

private:
    std::string besidePath() const { return paths.installed + ".new"; }
    bool copyBeside();
    void unlock();
    bool newProgramRuns(const std::string &path) const;
    bool start(const std::string &program) const;
    void keepPrevious() const;

    int m_lockFd = -1; ///< exclusive lock on the installed program from the copy to the rename
};

} // namespace kestrel::update
