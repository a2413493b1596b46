#include "shell/loginsettings.h"

#include "links/regularfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QMutex>
#include <QMutexLocker>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QVariant>
#include <QtDebug>

#include <openssl/evp.h>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

const QString kUserKey = QStringLiteral("engineering/user");
const QString kSchemeKey = QStringLiteral("engineering/scheme");
const QString kSaltKey = QStringLiteral("engineering/salt");
const QString kHashKey = QStringLiteral("engineering/hash");
const QString kIterationsKey = QStringLiteral("engineering/iterations");
const QString kLetterKey = QStringLiteral("service/letter");
const QString kScheme = QStringLiteral("pbkdf2-sha256");

QMutex g_pathMutex;
QString g_pathOverride;

// True when the text holds a character that a line edit takes from no key
// (C0, DEL, C1): a password holding one could never be typed at the login.
bool holdsControlCharacter(const QString &text)
{
    for (const QChar c : text) {
        if (c.category() == QChar::Other_Control)
            return true;
    }
    return false;
}

bool isServiceLetter(const QString &letter)
{
    return letter.size() == 1 && letter.at(0) >= QLatin1Char('a') && letter.at(0) <= QLatin1Char('z');
}

// What a settings file holds, or why it is not read.
struct SettingsFile
{
    enum State { Missing, Refused, Read };
    State state = Missing;
    QByteArray bytes;
    QString why; // when refused: completes "<path> ..."
};

SettingsFile refused(const QString &why)
{
    SettingsFile f;
    f.state = SettingsFile::Refused;
    f.why = why;
    return f;
}

// Reads the settings file at `path`. Only a regular file of at most
// LoginSettings::MaxFileSize is read, never through a link; with
// `ownedByUser` (the login) on Unix it must also belong to the user and be
// writable by nobody else.
SettingsFile readSettingsFile(const QString &path, bool ownedByUser)
{
    const QString tooLarge = QStringLiteral("is larger than %1 bytes").arg(LoginSettings::MaxFileSize);
#ifdef Q_OS_UNIX
    // One descriptor is checked and then read, so what is checked is what is
    // read. It never follows a link and never waits for a pipe's writer.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        const int e = errno;
        if (e == ENOENT)
            return SettingsFile();
        return refused(e == ELOOP ? QStringLiteral("is a symbolic link")
                                  : QStringLiteral("cannot be opened: %1").arg(QString::fromLocal8Bit(std::strerror(e))));
    }
    struct Closer
    {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return refused(QStringLiteral("cannot be examined: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
    if (!S_ISREG(st.st_mode))
        return refused(QStringLiteral("is not a regular file"));
    if (ownedByUser && st.st_uid != ::geteuid())
        return refused(QStringLiteral("belongs to another user"));
    if (ownedByUser && (st.st_mode & (S_IWGRP | S_IWOTH)))
        return refused(QStringLiteral("is writable by other users"));
    if (st.st_size > LoginSettings::MaxFileSize)
        return refused(tooLarge);
    SettingsFile file;
    char chunk[4096];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return refused(QStringLiteral("cannot be read: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
        if (n == 0)
            break;
        file.bytes.append(chunk, qsizetype(n));
        if (file.bytes.size() > LoginSettings::MaxFileSize)
            return refused(tooLarge);
    }
    file.state = SettingsFile::Read;
    return file;
#else
    Q_UNUSED(ownedByUser);
    const QFileInfo info(path);
    if (info.isSymLink())
        return refused(QStringLiteral("is a symbolic link"));
    if (!info.exists())
        return SettingsFile();
    SettingsFile file;
    QString why;
    if (!regularfile::read(path, LoginSettings::MaxFileSize, QIODevice::OpenMode(), &file.bytes, &why))
        return refused(why);
    file.state = SettingsFile::Read;
    return file;
#endif
}

// The settings in the bytes of a file, key by key; false when they do not
// parse as INI. QSettings reads only files, so the bytes that were checked
// are parsed from a private copy: what is parsed is what was checked,
// whatever happens at the settings path meanwhile.
bool parseSettings(const QByteArray &bytes, QMap<QString, QVariant> *values)
{
    QTemporaryDir dir;
    if (!dir.isValid())
        return false;
    const QString copy = dir.filePath(QStringLiteral("settings.ini"));
    QFile f(copy);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.flush())
        return false;
    f.close();
    QSettings ini(copy, QSettings::IniFormat);
    if (ini.status() != QSettings::NoError)
        return false;
    const QStringList keys = ini.allKeys();
    for (const QString &key : keys)
        values->insert(key, ini.value(key));
    return true;
}

// True when the bytes are blank or hold the login settings and nothing else;
// else false with the reason in *why.
bool holdsOnlyLoginSettings(const QByteArray &bytes, QString *why)
{
    if (bytes.trimmed().isEmpty())
        return true;
    QMap<QString, QVariant> values;
    if (!parseSettings(bytes, &values)) {
        *why = QStringLiteral("it does not parse as INI");
        return false;
    }
    if (values.isEmpty()) {
        *why = QStringLiteral("it holds no settings");
        return false;
    }
    const QStringList known = {kUserKey, kSchemeKey, kSaltKey, kHashKey, kIterationsKey, kLetterKey};
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        if (!known.contains(it.key())) {
            *why = QStringLiteral("it holds the key \"%1\"").arg(it.key());
            return false;
        }
    }
    return true;
}

// The text QSettings writes for the values, made in a private folder.
bool settingsText(const QList<QPair<QString, QVariant>> &values, QByteArray *text)
{
    QTemporaryDir dir;
    if (!dir.isValid())
        return false;
    const QString file = dir.filePath(QStringLiteral("settings.ini"));
    {
        QSettings ini(file, QSettings::IniFormat);
        for (const auto &v : values)
            ini.setValue(v.first, v.second);
        ini.sync();
        if (ini.status() != QSettings::NoError)
            return false;
    }
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    *text = f.readAll();
    return f.error() == QFileDevice::NoError;
}

// Replaces whatever is at `path` with a new file holding `bytes`, readable
// and writable by its owner only from the moment it exists. False with the
// reason in *why; the path is then left as it was.
bool replaceFile(const QString &path, const QByteArray &bytes, QString *why)
{
#ifdef Q_OS_UNIX
    const QFileInfo info(path);
    QByteArray temporary = QFile::encodeName(info.absolutePath() + QStringLiteral("/.") + info.fileName()
                                             + QStringLiteral(".XXXXXX"));
    // mkstemp() creates a new file (never through a link) with mode 0600.
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) {
        *why = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    bool ok = true;
    int error = 0;
    for (qsizetype done = 0; ok && done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = false;
            error = n < 0 ? errno : EIO;
        } else {
            done += n;
        }
    }
    if (ok && ::fsync(fd) != 0) {
        ok = false;
        error = errno;
    }
    if (::close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    // rename() replaces what is at the path, a link included, and never
    // writes through it.
    if (ok && ::rename(temporary.constData(), QFile::encodeName(path).constData()) != 0) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        ::unlink(temporary.constData());
        *why = QString::fromLocal8Bit(std::strerror(error));
    }
    return ok;
#else
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly)) {
        *why = f.errorString();
        return false;
    }
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    if (f.write(bytes) != bytes.size() || !f.flush()) {
        *why = f.errorString();
        f.cancelWriting();
        return false;
    }
    if (!f.commit()) {
        *why = f.errorString();
        return false;
    }
    return true;
#endif
}

} // namespace

QByteArray pbkdf2HmacSha256(const QByteArray &password, const QByteArray &salt, int iterations, int keyLength)
{
    if (iterations < 1 || keyLength < 1)
        return {};
    QByteArray derived(keyLength, Qt::Uninitialized);
    // libcrypto computes the HMAC pads once per key, not once per iteration.
    const int ok = PKCS5_PBKDF2_HMAC(password.constData(), int(password.size()),
                                     reinterpret_cast<const unsigned char *>(salt.constData()), int(salt.size()),
                                     iterations, EVP_sha256(), keyLength,
                                     reinterpret_cast<unsigned char *>(derived.data()));
    if (ok != 1)
        return {};
    return derived;
}

bool constantTimeEquals(const QByteArray &a, const QByteArray &b)
{
    if (a.size() != b.size())
        return false;
    unsigned char diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

QString LoginSettings::defaultPath()
{
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    if (base.isEmpty())
        base = QDir::homePath();
    return base + QStringLiteral("/tavro-hand/tavro-hand.ini");
}

QString LoginSettings::path()
{
    QMutexLocker lock(&g_pathMutex);
    return g_pathOverride.isEmpty() ? defaultPath() : g_pathOverride;
}

void LoginSettings::setPath(const QString &path)
{
    QMutexLocker lock(&g_pathMutex);
    g_pathOverride = path;
}

LoginSettings LoginSettings::load(const QString &file)
{
    LoginSettings settings;
    const SettingsFile read = readSettingsFile(file, true);
    if (read.state == SettingsFile::Missing)
        return settings;
    if (read.state == SettingsFile::Refused) {
        qWarning("Login settings: %s %s; it is ignored and only the user window opens", qPrintable(file),
                 qPrintable(read.why));
        return settings;
    }
    QMap<QString, QVariant> ini;
    if (!parseSettings(read.bytes, &ini)) {
        qWarning("Login settings: %s cannot be read; only the user window opens", qPrintable(file));
        return settings;
    }

    const QString user = ini.value(kUserKey).toString();
    if (!user.isEmpty()) {
        bool ok = false;
        const int iterations = ini.value(kIterationsKey).toInt(&ok);
        const QByteArray salt = QByteArray::fromBase64(ini.value(kSaltKey).toString().toLatin1());
        const QByteArray hash = QByteArray::fromBase64(ini.value(kHashKey).toString().toLatin1());
        QString problem;
        if (ini.value(kSchemeKey).toString() != kScheme)
            problem = QStringLiteral("an unknown scheme");
        else if (!ok || iterations < 1)
            problem = QStringLiteral("no valid iteration count");
        else if (iterations > MaxIterations)
            problem = QStringLiteral("an iteration count above %1").arg(MaxIterations);
        else if (salt.size() < 8)
            problem = QStringLiteral("no valid salt");
        else if (hash.size() != HashLength)
            problem = QStringLiteral("no valid hash");
        if (problem.isEmpty()) {
            settings.m_user = user;
            settings.m_salt = salt;
            settings.m_hash = hash;
            settings.m_iterations = iterations;
        } else {
            qWarning("Login settings: the engineering account in %s has %s and is ignored", qPrintable(file),
                     qPrintable(problem));
        }
    }

    const QString letter = ini.value(kLetterKey).toString();
    if (isServiceLetter(letter))
        settings.m_letter = letter;
    else if (!letter.isEmpty())
        qWarning("Login settings: the service letter in %s is not one lower-case letter and is ignored",
                 qPrintable(file));
    return settings;
}

bool LoginSettings::provision(const QString &file, const QString &user, const QString &password,
                              const QString &letter, int iterations, QString *error)
{
    auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    if (file.isEmpty())
        return fail(QStringLiteral("no settings file given"));
    if (user.isEmpty())
        return fail(QStringLiteral("the user name is empty"));
    if (password.isEmpty())
        return fail(QStringLiteral("the password is empty"));
    if (holdsControlCharacter(password))
        return fail(QStringLiteral("the password holds a control character, which the login page's password "
                                   "field cannot take"));
    if (!letter.isEmpty() && !isServiceLetter(letter))
        return fail(QStringLiteral("the service letter must be one lower-case letter a-z"));
    if (iterations < 1 || iterations > MaxIterations)
        return fail(QStringLiteral("the iteration count must be 1 to %1").arg(MaxIterations));

    const QFileInfo info(file);
    if (!QDir().mkpath(info.absolutePath()))
        return fail(QStringLiteral("cannot create the folder %1").arg(info.absolutePath()));

    // The file is written whole, so nothing of the old one is kept; it is
    // replaced only when it is missing or holds our settings alone.
    const SettingsFile existing = readSettingsFile(file, false);
    if (existing.state == SettingsFile::Refused)
        return fail(QStringLiteral("%1 %2; it is left as it is").arg(file, existing.why));
    QString why;
    if (existing.state == SettingsFile::Read && !holdsOnlyLoginSettings(existing.bytes, &why))
        return fail(QStringLiteral("%1 is not a login settings file (%2); it is left as it is").arg(file, why));

    QByteArray salt(SaltLength, Qt::Uninitialized);
    QRandomGenerator::system()->generate(salt.begin(), salt.end());
    const QByteArray hash = pbkdf2HmacSha256(password.toUtf8(), salt, iterations, HashLength);

    QList<QPair<QString, QVariant>> values = {
        {kUserKey, user},
        {kSchemeKey, kScheme},
        {kSaltKey, QString::fromLatin1(salt.toBase64())},
        {kHashKey, QString::fromLatin1(hash.toBase64())},
        {kIterationsKey, iterations},
    };
    if (!letter.isEmpty())
        values.append({kLetterKey, letter});
    QByteArray text;
    if (!settingsText(values, &text))
        return fail(QStringLiteral("cannot format the settings"));
    if (!replaceFile(file, text, &why))
        return fail(QStringLiteral("cannot write %1: %2").arg(file, why));

    // Read back: a file that does not hold what was written is a failure.
    const LoginSettings check = load(file);
    if (check.m_user != user || check.m_letter != letter || !constantTimeEquals(check.m_hash, hash))
        return fail(QStringLiteral("%1 does not hold the settings after writing").arg(file));
    return true;
}

bool LoginSettings::opensEngineering(const QString &account, const QString &password) const
{
    if (hasLetter() && account == m_letter && password == m_letter)
        return true;
    if (!hasAccount())
        return false;
    // The hash is derived whatever the typed user name, so the time taken
    // does not tell whether the name was right.
    const QByteArray typed = pbkdf2HmacSha256(password.toUtf8(), m_salt, m_iterations, HashLength);
    const bool hashMatches = constantTimeEquals(typed, m_hash);
    return account == m_user && hashMatches;
}

ScopedLoginSettingsPath::ScopedLoginSettingsPath(const QString &path)
{
    QMutexLocker lock(&g_pathMutex);
    m_previous = g_pathOverride;
    g_pathOverride = path;
}

ScopedLoginSettingsPath::~ScopedLoginSettingsPath()
{
    QMutexLocker lock(&g_pathMutex);
    g_pathOverride = m_previous;
}
