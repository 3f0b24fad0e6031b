#pragma once

#include <QString>

namespace kestrel::jet {

/// Why a Jet file could not be read. Every failure is reported before anything is written, so a
/// caller that stops on one leaves its own databases as they were.
enum class JetError {
    None,
    Unreadable, ///< missing, not a regular file, or cannot be read
    NotJet, ///< no Jet 4 header page (another format, an Access 97 or ACCDB file)
    Encoded, ///< the pages are encrypted ("encoded" database), which the import does not read
    Damaged, ///< the header is Jet 4 but the file is cut short, its catalogue is broken, or reading it
             ///< failed (the reader crashed, ran out of time or memory, or sent malformed tables)
    WrongPassword, ///< the database password is not the expected one
    NoTable, ///< the table is missing or cannot be read
    Layout, ///< the table's columns are not the ones the reader expects
    NoReader, ///< the reader program (kestrel-jet-reader) cannot be started: an installation fault
};

/// An English sentence for a terminal or the program log; never names a password.
QString errorText(JetError error);

} // namespace kestrel::jet
