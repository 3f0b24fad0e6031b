#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

namespace kestrel::core {

// Text that a device chose (DVR file names, titles, log texts) is data, never control: these
// functions show it with every character that could steer a terminal or reorder a view made
// visible as an escape, and leave every other character, Latin or not, as it is. Shared by the
// command-line output and the windows.
//
// Made visible: C0 controls and DEL as `\xHH` (`\x1b`), C1 controls, the bidirectional
// embeddings, overrides and isolates (U+202A–U+202E, U+2066–U+2069) and the line and paragraph
// separators (U+2028, U+2029) as `\uHHHH` (`\u009b`, `\u202e`). Local file names made from such
// text are not built with these functions.

/// True for a character that visibleText() escapes.
bool isHiddenCharacter(char32_t c);

/// `text` with every hidden character escaped.
QString visibleText(QStringView text);

/// Bytes from a device as text: UTF-8 when they are valid UTF-8, else Latin-1 (the older DVRs'
/// single-byte texts). Nothing is escaped: for data (JSON values, comparisons), not for showing.
QString decodeDeviceText(QByteArrayView bytes);

/// decodeDeviceText(), then escaped as visibleText() does.
QString visibleDeviceText(QByteArrayView bytes);

/// A compact or indented JSON document as QJsonDocument writes it, with the hidden characters it
/// leaves raw (DEL, C1, bidirectional controls, separators) written as JSON's `\uHHHH` escapes.
/// A JSON reader gets the same strings back; a terminal shown the document gets no control.
QByteArray visibleJson(const QByteArray &document);

} // namespace kestrel::core
