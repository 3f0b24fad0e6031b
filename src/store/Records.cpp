/*
 * Converts each table's record type to and from the engine's values. Each values() turns the
 * members into a vector of SqlValue in the schema's column order, ready to bind as statement
 * parameters. Each read() pulls the same columns back from the current row, starting at a given
 * column and advancing one column per member. Nothing matches columns by name, so the two lists of
 * a type must stay in the same order as each other and as its column definitions. Dates and times
 * travel as text through datetext; integers travel as 64-bit values and are narrowed back to each
 * member's width on read.
 */
#include "store/Records.h"

#include "store/DateText.h"

namespace kestrel::store {

namespace {

// Short wrappers that pick the variant alternative: each integer member widens to 64 bits and each
// text member is held as a QString.
SqlValue i(std::int64_t v) { return SqlValue(v); }
SqlValue t(const QString &v) { return SqlValue(v); }

} // namespace

std::vector<SqlValue> DvrRow::values() const
{
    // Eighteen values, one per DVR_TABLE column in DvrColumns order; the time is bound as text,
    // not as a number.
    return {i(index),   t(group), t(name),    t(ip),      t(mac),   i(state),  t(datetext::fromDateTime(time)),
            t(desc),    t(user),  t(pwd),     i(backup),  t(manager), t(tel),  t(error),
            i(port),    i(config), i(order), i(rate)};
}

DvrRow DvrRow::read(const Statement &st, int c)
{
    DvrRow r;
    // `c` advances after each read, so members must be read in column order. When forEachRow calls
    // this with first = 1, INDEX is column 1 because column 0 is the rowid.
    r.index = static_cast<std::int32_t>(st.integer(c++));
    r.group = st.text(c++);
    r.name = st.text(c++);
    r.ip = st.text(c++);
    r.mac = st.text(c++);
    r.state = static_cast<std::int32_t>(st.integer(c++));
    r.time = datetext::toDateTime(st.text(c++));
    r.desc = st.text(c++);
    r.user = st.text(c++);
    r.pwd = st.text(c++);
    r.backup = static_cast<std::int32_t>(st.integer(c++));
    r.manager = st.text(c++);
    r.tel = st.text(c++);
    r.error = st.text(c++);
    r.port = static_cast<std::int32_t>(st.integer(c++));
    r.config = static_cast<std::int32_t>(st.integer(c++));
    r.order = static_cast<std::int32_t>(st.integer(c++));
    r.rate = static_cast<std::int32_t>(st.integer(c++));
    return r;
}

std::vector<SqlValue> UserRow::values() const
{
    return {t(id), t(name), t(pwd), i(level), i(state), t(pwdHash)};
}

UserRow UserRow::read(const Statement &st, int c)
{
    UserRow r;
    r.id = st.text(c++);
    r.name = st.text(c++);
    r.pwd = st.text(c++);
    r.level = static_cast<std::int32_t>(st.integer(c++));
    r.state = static_cast<std::int32_t>(st.integer(c++));
    r.pwdHash = st.text(c++);
    return r;
}

QString OptionRow::languagePath() const
{
    // Stops at the first zero byte, or takes the whole array when there is none; bytes "a.lng"
    // followed by zeros give "a.lng".
    const qsizetype end = language.indexOf('\0');
    return QString::fromLocal8Bit(language.left(end < 0 ? language.size() : end));
}

bool OptionRow::setLanguagePath(const QString &path)
{
    const QByteArray bytes = path.toLocal8Bit();
    // At most 255 bytes, so at least one zero byte always follows the path; an embedded zero would
    // cut the path short when it is read back.
    if (bytes.size() >= LanguageSize || bytes.contains('\0'))
        return false;
    language = bytes;
    // Pads to exactly LanguageSize: a 10-byte path gets 246 zero bytes.
    language.append(QByteArray(LanguageSize - bytes.size(), '\0'));
    return true;
}

std::vector<SqlValue> OptionRow::values() const
{
    // Truncates or pads so the bound blob is 256 bytes, even if `language` was changed directly.
    QByteArray fixed = language.left(LanguageSize);
    fixed.append(QByteArray(LanguageSize - fixed.size(), '\0'));
    return {SqlValue(fixed), i(autoLogon), i(liveUpdate)};
}

OptionRow OptionRow::read(const Statement &st, int c)
{
    OptionRow r;
    // A missing or short blob is padded with zeros and a longer one is cut, so `language` holds
    // 256 bytes after any read.
    r.language = st.bytes(c++).left(LanguageSize);
    r.language.append(QByteArray(LanguageSize - r.language.size(), '\0'));
    r.autoLogon = static_cast<std::uint8_t>(st.integer(c++));
    r.liveUpdate = static_cast<std::uint8_t>(st.integer(c++));
    return r;
}

std::vector<SqlValue> ProgramLogRow::values() const
{
    return {t(datetext::fromDate(date)), t(datetext::fromTimeOfDay(time)), i(msec), t(type), t(id), t(name), t(dvr),
            t(ip), t(mac), t(desc), t(remark)};
}

ProgramLogRow ProgramLogRow::read(const Statement &st, int c)
{
    ProgramLogRow r;
    r.date = datetext::toDate(st.text(c++));
    r.time = datetext::toTimeOfDay(st.text(c++));
    r.msec = static_cast<std::uint32_t>(st.integer(c++));
    r.type = st.text(c++);
    r.id = st.text(c++);
    r.name = st.text(c++);
    r.dvr = st.text(c++);
    r.ip = st.text(c++);
    r.mac = st.text(c++);
    r.desc = st.text(c++);
    r.remark = st.text(c++);
    return r;
}

std::vector<SqlValue> MacRow::values() const
{
    return {t(mac)};
}

MacRow MacRow::read(const Statement &st, int c)
{
    // A single column, so `c` is not advanced.
    return MacRow{st.text(c)};
}

std::vector<SqlValue> FileRow::values() const
{
    // Twelve values in FileColumns order; the sizes are bound at full 64 bits and each date or
    // date-time goes as text.
    return {t(dir),   t(name),  t(ext),   t(datetext::fromDateTime(bdate)), t(datetext::fromDate(date)),
            t(datetext::fromDateTime(btime)), t(datetext::fromDateTime(etime)),
            i(size),  i(osize), i(esize), i(csize), i(state)};
}

FileRow FileRow::read(const Statement &st, int c)
{
    FileRow r;
    r.dir = st.text(c++);
    r.name = st.text(c++);
    r.ext = st.text(c++);
    r.bdate = datetext::toDateTime(st.text(c++));
    r.date = datetext::toDate(st.text(c++));
    r.btime = datetext::toDateTime(st.text(c++));
    r.etime = datetext::toDateTime(st.text(c++));
    r.size = st.integer(c++);
    r.osize = st.integer(c++);
    r.esize = st.integer(c++);
    r.csize = st.integer(c++);
    r.state = static_cast<std::int32_t>(st.integer(c++));
    return r;
}

std::vector<SqlValue> DvrLogRow::values() const
{
    return {i(level), i(type), i(value), t(datetext::fromDate(date)), t(datetext::fromTimeOfDay(time)), i(msec),
            t(data)};
}

DvrLogRow DvrLogRow::read(const Statement &st, int c)
{
    DvrLogRow r;
    r.level = static_cast<std::int32_t>(st.integer(c++));
    r.type = static_cast<std::int32_t>(st.integer(c++));
    // VALUE and MSEC are narrowed to 16 bits, matching the Short columns of DvrLogColumns.
    r.value = static_cast<std::int16_t>(st.integer(c++));
    r.date = datetext::toDate(st.text(c++));
    r.time = datetext::toTimeOfDay(st.text(c++));
    r.msec = static_cast<std::int16_t>(st.integer(c++));
    r.data = st.text(c++);
    return r;
}

} // namespace kestrel::store
