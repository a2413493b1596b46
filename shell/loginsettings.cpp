#include "shell/loginsettings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageAuthenticationCode>
#include <QMutex>
#include <QMutexLocker>
#include <QRandomGenerator>
#include <QSettings>
#include <QStandardPaths>
#include <QtDebug>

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

bool isServiceLetter(const QString &letter)
{
    return letter.size() == 1 && letter.at(0) >= QLatin1Char('a') && letter.at(0) <= QLatin1Char('z');
}

} // namespace

QByteArray pbkdf2HmacSha256(const QByteArray &password, const QByteArray &salt, int iterations, int keyLength)
{
    if (iterations < 1 || keyLength < 1)
        return {};
    QMessageAuthenticationCode mac(QCryptographicHash::Sha256, password);
    QByteArray derived;
    derived.reserve(keyLength + 32);
    for (quint32 block = 1; derived.size() < keyLength; ++block) {
        const char index[4] = {char(block >> 24), char(block >> 16), char(block >> 8), char(block)};
        mac.reset();
        mac.addData(salt);
        mac.addData(index, 4);
        QByteArray u = mac.result();
        QByteArray t = u;
        for (int i = 1; i < iterations; ++i) {
            mac.reset();
            mac.addData(u);
            u = mac.result();
            for (int j = 0; j < t.size(); ++j)
                t[j] = char(t[j] ^ u[j]);
        }
        derived += t;
    }
    derived.truncate(keyLength);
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
    if (!QFileInfo::exists(file))
        return settings;
    QSettings ini(file, QSettings::IniFormat);
    if (ini.status() != QSettings::NoError) {
        qWarning("Login settings: %s cannot be read; only the user window opens", qPrintable(file));
        return settings;
    }

    const QString user = ini.value(kUserKey).toString();
    if (!user.isEmpty()) {
        bool ok = false;
        const int iterations = ini.value(kIterationsKey).toInt(&ok);
        const QByteArray salt = QByteArray::fromBase64(ini.value(kSaltKey).toString().toLatin1());
        const QByteArray hash = QByteArray::fromBase64(ini.value(kHashKey).toString().toLatin1());
        if (ini.value(kSchemeKey).toString() == kScheme && ok && iterations >= 1 && iterations <= MaxIterations
            && salt.size() >= 8 && hash.size() == HashLength) {
            settings.m_user = user;
            settings.m_salt = salt;
            settings.m_hash = hash;
            settings.m_iterations = iterations;
        } else {
            qWarning("Login settings: the engineering account in %s is incomplete and is ignored", qPrintable(file));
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
    if (!letter.isEmpty() && !isServiceLetter(letter))
        return fail(QStringLiteral("the service letter must be one lower-case letter a-z"));
    if (iterations < 1 || iterations > MaxIterations)
        return fail(QStringLiteral("the iteration count must be 1 to %1").arg(MaxIterations));

    const QFileInfo info(file);
    if (!QDir().mkpath(info.absolutePath()))
        return fail(QStringLiteral("cannot create the folder %1").arg(info.absolutePath()));
    const QFile::Permissions ownerOnly = QFile::ReadOwner | QFile::WriteOwner;
    if (!info.exists()) {
        // Create the file owner-only before anything secret goes in.
        QFile f(file);
        if (!f.open(QIODevice::WriteOnly))
            return fail(QStringLiteral("cannot write %1: %2").arg(file, f.errorString()));
        f.setPermissions(ownerOnly);
        f.close();
    }

    QByteArray salt(SaltLength, Qt::Uninitialized);
    QRandomGenerator::system()->generate(salt.begin(), salt.end());
    const QByteArray hash = pbkdf2HmacSha256(password.toUtf8(), salt, iterations, HashLength);

    {
        QSettings ini(file, QSettings::IniFormat);
        ini.setValue(kUserKey, user);
        ini.setValue(kSchemeKey, kScheme);
        ini.setValue(kSaltKey, QString::fromLatin1(salt.toBase64()));
        ini.setValue(kHashKey, QString::fromLatin1(hash.toBase64()));
        ini.setValue(kIterationsKey, iterations);
        if (letter.isEmpty())
            ini.remove(kLetterKey);
        else
            ini.setValue(kLetterKey, letter);
        ini.sync();
        if (ini.status() != QSettings::NoError)
            return fail(QStringLiteral("cannot write %1").arg(file));
    }
    QFile::setPermissions(file, ownerOnly);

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
