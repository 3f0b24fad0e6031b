// libFuzzer target: any bytes as a recording file. The reader must refuse or accept without
// reading outside the input, and what it accepts must stay inside the file and the hour.
#include "files/MemoryRecordingSource.h"
#include "files/RecordingReader.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace kestrel::files;
    const MemoryRecordingSource source(std::span(reinterpret_cast<const std::byte *>(data), size));
    RecordingReader reader;
    QString reason;
    if (!reader.load(source, &reason)) {
        if (reason.isEmpty())
            __builtin_trap(); // every refusal carries a reason for the log
        return 0;
    }
    const auto frames = reader.frames();
    if (frames.empty())
        __builtin_trap();
    for (const FrameRecord &r : frames.first(frames.size() - 1)) {
        if (r.time >= 3600 || r.position > size || (r.kind == 0xFF && r.flags != 0))
            __builtin_trap();
    }
    const FileInformation &info = reader.information();
    if (info.channelCount < 1 || info.channelCount > 16 || info.firstTime >= 3600 || info.lastTime >= 3600
        || frames.back().position > size)
        __builtin_trap();
    return 0;
}
