#pragma once

#include "store/Schema.h"
#include "store/Statement.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTime>

#include <cstdint>
#include <vector>

namespace kestrel::store {

// Record types of the program's tables: one member per column, in table order. Each has
//   static TableSchema schema()                 (FILE_<MAC6> takes the MAC6: the table varies)
//   std::vector<SqlValue> values() const        the columns, in order, for binding
//   static R read(const Statement &, int first) the columns from a row, starting at `first`

/// DVR_TABLE: one DVR of the directory.
struct DvrRow
{
    std::int32_t index = 0;
    QString group;
    QString name;
    QString ip;
    QString mac;
    std::int32_t state = 0;
    QDateTime time;
    QString desc;
    QString user;
    QString pwd;
    std::int32_t backup = 0;
    QString manager;
    QString tel;
    QString error;
    std::int32_t port = 0;
    std::int32_t config = 0;
    std::int32_t order = 0;
    std::int32_t rate = 0; ///< copy rate limit in kbit/s (DVR_RATE); 0: none

    static TableSchema schema() { return schema::dvrTable(); }
    std::vector<SqlValue> values() const;
    static DvrRow read(const Statement &st, int first);
};

/// KESTREL_USER: one operator account.
struct UserRow
{
    QString id;
    QString name;
    QString pwd;                ///< a password as typed (older rows); empty once it is hashed
    std::int32_t level = 0;
    std::int32_t state = 0;
    QString pwdHash {};         ///< USER_PWD_HASH: the salted hash of the password (users::password)

    static TableSchema schema() { return schema::userTable(); }
    std::vector<SqlValue> values() const;
    static UserRow read(const Statement &st, int first);
};

/// OPTION_TABLE: the program's options (exactly one row).
struct OptionRow
{
    static constexpr int LanguageSize = 256;
    QByteArray language = QByteArray(LanguageSize, '\0'); ///< zero-terminated path, zero-filled
    std::uint8_t autoLogon = 0;
    std::uint8_t liveUpdate = 0;

    /// The language file path held in `language` (up to its first zero byte).
    QString languagePath() const;
    /// Stores a path; false when it does not fit into 255 bytes (then nothing changes).
    bool setLanguagePath(const QString &path);

    static TableSchema schema() { return schema::optionTable(); }
    std::vector<SqlValue> values() const;
    static OptionRow read(const Statement &st, int first);
};

/// KESTREL_LOG: one program-log entry.
struct ProgramLogRow
{
    QDate date;
    QTime time;
    std::uint32_t msec = 0;
    QString type;
    QString id;
    QString name;
    QString dvr;
    QString ip;
    QString mac;
    QString desc;
    QString remark;

    static TableSchema schema() { return schema::programLog(); }
    std::vector<SqlValue> values() const;
    static ProgramLogRow read(const Statement &st, int first);
};

/// MAC_TABLE: a DVR that has a catalogue table.
struct MacRow
{
    QString mac;

    static TableSchema schema() { return schema::macTable(); }
    std::vector<SqlValue> values() const;
    static MacRow read(const Statement &st, int first);
};

/// FILE_<MAC6>: one backed-up recording. Sizes are held in 64 bits: a recording can pass 2 GiB.
struct FileRow
{
    QString dir;
    QString name;
    QString ext;
    QDateTime bdate;
    QDate date;
    QDateTime btime;
    QDateTime etime;
    std::int64_t size = 0;
    std::int64_t osize = 0;
    std::int64_t esize = 0;
    std::int64_t csize = 0;
    std::int32_t state = 0;

    std::vector<SqlValue> values() const;
    static FileRow read(const Statement &st, int first);
};

/// SYSTEM_LOG and EVENT_LOG: one entry of a DVR's own log.
struct DvrLogRow
{
    std::int32_t level = 0;
    std::int32_t type = 0;
    std::int16_t value = 0;
    QDate date;
    QTime time;
    std::int16_t msec = 0;
    QString data;

    std::vector<SqlValue> values() const;
    static DvrLogRow read(const Statement &st, int first);
};

} // namespace kestrel::store
