/*
 * Generates small JPEG frames for synthetic recordings. render paints a scene whose colours and
 * buildings come from a hash of the seed and the channel, a red box whose position changes every
 * step, and a label and a minute:second clock in a built-in pixel font. picture checks its
 * arguments, maps channel and ten-second step to one cache slot, and encodes a rendered frame only
 * on the first request for that slot. The cache is shared across threads under a mutex, and a
 * filled slot is never replaced.
 */
#include "pictures/JpegFramePictures.h"

#include "files/RecordingFormat.h"

#include <QBuffer>
#include <QImageWriter>
#include <QPainter>

#include <algorithm>

namespace kestrel::pictures {

namespace {

// Cache slots per channel: one for each StepSeconds-long step of an hour.
constexpr int Steps = files::format::SecondsPerHour / JpegFramePictures::StepSeconds;

// Mixes all 64 bits of x, so neighbouring inputs such as channel 1 and 2 give unrelated keys,
// while the same input always gives the same output.
std::uint64_t splitmix(std::uint64_t x)
{
    x += 0x9E3779B97F4A7C15ULL;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
    return x ^ (x >> 31);
}

// 5x7 glyphs, one string of 35 cells per character ('#' set).
struct Glyph
{
    char c;
    const char *rows;
};
constexpr Glyph Glyphs[] = {
    { '0', " ### #   ##  ### # ###  ##   # ### " },
    { '1', "  #   ##    #    #    #    #   ### " },
    { '2', " ### #   #    #   #   #   #   #####" },
    { '3', "#####   #   #     #     ##   # ### " },
    { '4', "   #   ##  # # #  # #####   #    # " },
    { '5', "######    ####     #    ##   # ### " },
    { '6', "  ##  #   #    #### #   ##   # ### " },
    { '7', "#####    #   #   #   #    #    #   " },
    { '8', " ### #   ##   # ### #   ##   # ### " },
    { '9', " ### #   ##   # ####    #   #  ##  " },
    { ':', "      ##   ##        ##   ##       " },
    { 'C', " ### #   ##    #    #    #   # ### " },
    { 'A', " ### #   ##   #######   ##   ##   #" },
    { 'M', "#   ### ### # ## # ##   ##   ##   #" },
};

// Characters without a glyph give null; drawText then leaves a blank cell, as for the space in
// "CAM 3".
const char *glyph(char c)
{
    for (const Glyph &g : Glyphs)
        if (g.c == c)
            return g.rows;
    return nullptr;
}

/// Draws `text` with its top-left corner at (x, y), each font pixel `scale` pixels square, with a
/// one-pixel dark shadow so it reads on any background.
void drawText(QPainter &p, int x, int y, int scale, const char *text, QColor colour)
{
    // The text is drawn twice: first the translucent black shadow one pixel right and down, then
    // the given colour over it at the given position.
    for (const QColor &c : { QColor(0, 0, 0, 160), colour }) {
        const int shift = c == colour ? 0 : 1;
        int cx = x;
        for (const char *t = text; *t; ++t) {
            if (const char *rows = glyph(*t)) {
                // Cell i lies in column i % 5 and row i / 5; for example, cell 12 is column 2 of
                // row 2.
                for (int i = 0; rows[i] && i < 35; ++i)
                    if (rows[i] == '#')
                        p.fillRect(cx + i % 5 * scale + shift, y + i / 5 * scale + shift, scale, scale, c);
            }
            // Each character advances six font pixels, five of glyph and one of gap, whether or
            // not it had a glyph.
            cx += 6 * scale;
        }
    }
}

} // namespace

JpegFramePictures::JpegFramePictures(std::uint64_t seed, int quality)
    : m_seed(seed)
    , m_quality(std::clamp(quality, 1, 100))
    , m_cache(std::size_t(files::format::ChannelSlots * Steps))
{
}

QImage JpegFramePictures::render(int channel, int time) const
{
    channel = std::clamp(channel, 0, files::format::ChannelSlots - 1);
    const int step = std::clamp(time, 0, files::format::SecondsPerHour - 1) / StepSeconds;
    // Depends only on the seed and the channel, not on the time, so a channel's scene stays the
    // same all hour and only the box and the clock change.
    const std::uint64_t key = splitmix(m_seed ^ splitmix(std::uint64_t(channel) + 1));
    QImage image(Width, Height, QImage::Format_RGB32);
    QPainter p(&image);
    // Sky and ground in the channel's colours.
    const int hue = int(key % 360);
    p.fillRect(0, 0, Width, Height * 2 / 3, QColor::fromHsv(hue, 90, 210));
    p.fillRect(0, Height * 2 / 3, Width, Height - Height * 2 / 3, QColor::fromHsv((hue + 120) % 360, 110, 120));
    // A few buildings.
    for (int b = 0; b < 5; ++b) {
        const std::uint64_t r = splitmix(key + std::uint64_t(b) * 7919);
        const int w = 14 + int(r % 22);
        const int h = 20 + int(r >> 8 & 0x1F);
        // The modulo by Width - w keeps the building inside the picture: w is at most 35, so x + w
        // stays below 160.
        const int x = int(r >> 16 & 0xFF) % (Width - w);
        p.fillRect(x, Height * 2 / 3 - h, w, h, QColor::fromHsv((hue + 200 + int(r >> 24 & 0x3F)) % 360, 60, 90 + int(r >> 32 & 0x3F)));
    }
    // The moving box: across the ground once a minute.
    const int x = (step % 6) * (Width - 24) / 5;
    p.fillRect(x, Height * 2 / 3 + 8, 24, 12, QColor(230, 60, 40));
    p.fillRect(x + 3, Height * 2 / 3 + 20, 5, 4, Qt::black);
    p.fillRect(x + 16, Height * 2 / 3 + 20, 5, 4, Qt::black);

    const QByteArray label = QByteArrayLiteral("CAM ") + QByteArray::number(channel + 1);
    drawText(p, 4, 4, 2, label.constData(), Qt::white);
    // The clock shows the start of the step, so time 754 is step 75 and reads 12:30.
    const int seconds = step * StepSeconds;
    const QByteArray clock = QByteArray::number(seconds / 60).rightJustified(2, '0') + ':'
        + QByteArray::number(seconds % 60).rightJustified(2, '0');
    // Five characters 12 pixels apart at scale 2 end at 98 + 58 = 156, four pixels from the right
    // edge, and the 14-pixel-tall glyphs end four pixels above the bottom.
    drawText(p, Width - 4 - 5 * 12 + 2, Height - 4 - 14, 2, clock.constData(), QColor(255, 240, 120));
    p.end();
    return image;
}

std::shared_ptr<const QByteArray> JpegFramePictures::picture(int channel, int time) const
{
    // Out-of-range requests give null here, whereas render clamps them.
    if (channel < 0 || channel >= files::format::ChannelSlots || time < 0 || time >= files::format::SecondsPerHour)
        return nullptr;
    // Example: channel 2 at time 754 gives slot 2 * Steps + 75.
    const std::size_t slot = std::size_t(channel * Steps + time / StepSeconds);
    {
        QMutexLocker lock(&m_mutex);
        if (m_cache[slot])
            return m_cache[slot];
    }
    // Drawn outside the lock; two threads may both draw the same picture, with the same bytes.
    auto bytes = std::make_shared<QByteArray>();
    QBuffer buffer(bytes.get());
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpg");
    writer.setQuality(m_quality);
    // An encoding failure returns null and leaves the slot empty, so a later request tries again.
    if (!writer.write(render(channel, time)))
        return nullptr;
    QMutexLocker lock(&m_mutex);
    // If another thread filled the slot while this one drew, its bytes are kept and this copy is
    // dropped, so every caller of a slot shares one buffer.
    if (!m_cache[slot])
        m_cache[slot] = std::move(bytes);
    return m_cache[slot];
}

} // namespace kestrel::pictures
