#pragma once

#include "sim/DvrConfig.h"
#include "sim/SimFile.h"

#include "files/SyntheticRecording.h"

#include <QString>

#include <vector>

namespace kestrel::sim {

/// The recordings on one simulated DVR's disk, oldest first: generated from the configuration and
/// the seed, then changed at run time (files added, recordings finished). Knows how each file's
/// bytes are generated, so the sizes it lists are exactly what a transfer serves. Owned by its DVR.
class DvrFileList
{
public:
    explicit DvrFileList(const DvrConfig &config);

    const std::vector<SimFile> &files() const { return m_files; }
    /// The file with this name, or nullptr.
    const SimFile *find(const QString &name) const;

    /// Appends a generated file in the hour after the newest one; `recording` makes it kind 2.
    const SimFile &addGenerated(bool recording = false);
    /// Appends `file` (name, hour, minutes, kind, masks and targetSize are taken; sizes are
    /// computed). False when its name is not 15 characters or already used.
    bool add(const SimFile &file);
    /// The file stops being recorded: kind becomes manual or event, its size the final size.
    /// False when there is no such file or it is not being recorded.
    bool finishRecording(const QString &name);

    /// How the bytes of `file` in its current state are generated.
    files::RecordingShape shape(const SimFile &file) const;
    /// The generator of `file`'s current bytes.
    files::SyntheticRecording recording(const SimFile &file) const;

    /// The 15-character name of a file beginning at `begin` with sequence `index` and this kind.
    static QString makeName(const QDateTime &begin, int index, bool event);

private:
    SimFile generate(int index, const QDateTime &hour) const;
    void computeSizes(SimFile &file) const;
    QDateTime nextHour() const;

    quint64 m_seed;        ///< the DVR's seed: recordings are generated from it and the name
    quint64 m_listSeed;    ///< drives the list's own choices
    qint64 m_minSize;
    qint64 m_maxSize;
    int m_channels;
    bool m_littleEndian;
    int m_systemId;
    std::array<quint8, 3> m_mac;
    QString m_title;
    QDateTime m_firstHour;
    std::shared_ptr<const files::FramePictures> m_pictures;
    int m_generated = 0;
    std::vector<SimFile> m_files;
};

} // namespace kestrel::sim
