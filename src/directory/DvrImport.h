#pragma once

#include "jet/JetError.h"

#include <QString>

#include <cstdint>

namespace kestrel::core {
struct Settings;
}
namespace kestrel::lang {
class StringTable;
}
namespace kestrel::store {
class DatabaseFiles;
}

namespace kestrel::directory {

/// The programs whose DVR directories can be imported.
enum class DvrImportSource {
    Marrow, ///< the maker's sibling management program ("MarrowDVRDB.MDB")
    OldKestrel, ///< the earlier generation of this program ("DBDVR.MDB")
};

/// What an import did.
struct DvrImportResult
{
    jet::JetError error = jet::JetError::None; ///< why the source was refused; nothing was imported then
    QString message; ///< the operator's error text ("Database open error!\r\n\r\n<path>"), empty on success
    QString caption; ///< the caption of the error box ("Marrow - DVR database", ...)
    int imported = 0; ///< rows inserted
    int skipped = 0; ///< rows whose insert failed (skipped without a word, as the operator sees it)
    bool ok() const { return error == jet::JetError::None; }
};

/// Appends the DVRs of another program's DVR database (a Jet 4 file) to the working copy of the
/// DVR directory (KESTRELDVRBK.MDB), so that they become live only when the configuration ends
/// with OK and vanish with Cancel.
///
/// The whole source is read and checked before the working copy is opened: a file that is not
/// Jet, is damaged, has another password or no readable DVR_TABLE changes nothing. Source rows go
/// in INDEX order; each gets the smallest free INDEX (DVR_ORDER the same), its name made unique
/// with " (0)", " (1)", ... (compared as the directory compares names: without regard to case),
/// the fixed settings of an imported DVR (DVR_BACKUP 0xB0000000, DVR_CONFIG 0) and no DVR_TIME.
/// Imported DVRs are not validated and add no change entries. A row whose insert fails is
/// skipped. Used on one thread; opens its own connections and closes them before it returns.
class DvrImport
{
public:
    /// The DVR_BACKUP of an imported DVR: backup and file delete "Automatic", range "Infinite",
    /// every day of the week, all files, file type "LK3".
    static constexpr std::uint32_t ImportedBackup = 0xB0000000u;

    DvrImport(const store::DatabaseFiles &files, const core::Settings &settings, const lang::StringTable &texts);

    DvrImportResult run(DvrImportSource source, const QString &path) const;

    /// The database password of the source kind (from the site settings).
    QString passwordOf(DvrImportSource source) const;
    /// Texts of the file dialog and the error box.
    static QString proposedFileName(DvrImportSource source);
    QString fileFilter(DvrImportSource source) const;
    QString caption(DvrImportSource source) const;

private:
    const store::DatabaseFiles &m_files;
    const core::Settings &m_settings;
    const lang::StringTable &m_texts;
};

} // namespace kestrel::directory
