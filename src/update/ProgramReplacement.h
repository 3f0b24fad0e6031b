#pragma once

#include "update/ReleaseKey.h"
#include "update/ReleaseVersion.h"

#include <chrono>
#include <optional>
#include <string>

namespace kestrel::update {

/// Replaces the installed main program with a downloaded one and starts it. Plain C++ and POSIX
/// without Qt: this is the whole work of the update program `kestrel-update`.
class ProgramReplacement
{
public:
    struct Paths
    {
        std::string download; ///< the downloaded program, checked by the download
        std::string manifest; ///< the release manifest the download checked it against
        std::string manifestSignature; ///< the manifest's signature
        std::string installed; ///< the installed program, replaced in place
        std::string programDir; ///< the program directory, handed to the started program

        /// The download's files in `updateDir`, the program installed at `installed`, and the
        /// program directory (the Update directory's parent).
        static Paths of(const std::string &updateDir, const std::string &installed);
    };

    enum class Result {
        Replaced, ///< the new program is installed and was started
        NoDownload, ///< nothing to install; the installed program was started
        NotReplaceable, ///< a package-managed install; the installed program was started unchanged
        CopyFailed, ///< every attempt failed; the installed program was started unchanged
        NewProgramFailed, ///< the new program does not run; the installed one was kept and started
        Refused, ///< the release does not check (ReleaseVerifier) or its program reports another
                 ///< version than its manifest; the installed program was kept and started
    };

    Paths paths;
    ReleaseKey key = ReleaseKey::builtIn(); ///< the release key the install trusts
    int attempts = 100; ///< copies tried before giving up
    std::chrono::milliseconds retry { 100 }; ///< wait between two attempts
    int attemptsMade = 0; ///< after run(): how many attempts it took
    std::string refusal; ///< after run(): why the release was refused, if it was

    /// The previous program, kept beside the installed one as a fallback.
    std::string previousPath() const { return paths.installed + ".previous"; }

    /// Does the whole job: copy with retries, the release checked again on the copy, its
    /// version asked of it, atomic replacement, the download deleted either way, then starts the
    /// new program (or the old one again). Never throws.
    Result run();

    /// What `program --version` reports, when it answers within ten seconds and ends with 0.
    static std::optional<ReleaseVersion> versionOf(const std::string &program);

private:
    std::string besidePath() const { return paths.installed + ".new"; }
    bool copyBeside();
    void unlock();
    void removeDownload() const;
    Result keepInstalled(Result result, std::string why = {});
    bool start(const std::string &program) const;
    void keepPrevious() const;

    int m_lockFd = -1; ///< exclusive lock on the installed program from the copy to the rename
};

} // namespace kestrel::update
