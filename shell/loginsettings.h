#pragma once
// The login settings and the password hash; Qt Core only, so that the
// provisioning tool needs nothing else.
//
// The login never refuses: the engineering account (a user name and its
// password) or the service letter typed into both fields opens the
// engineering window MainWidget; any other input opens the user window
// UserMainWidget. The account and the letter live in an INI file written by
// tavro-provision; the password is kept only as a salted PBKDF2-HMAC-SHA256
// hash and compared in constant time. Missing or incomplete settings never
// match, so a fresh install opens the user window for everyone; so does a
// settings file that someone else could have planted. The typed fields are
// never logged.

#include <QByteArray>
#include <QString>

// PBKDF2 with HMAC-SHA256 (RFC 8018), keyLength bytes of derived key.
QByteArray pbkdf2HmacSha256(const QByteArray &password, const QByteArray &salt, int iterations, int keyLength = 32);
// True when both arrays hold the same bytes; the time taken depends only on
// the lengths, never on where the arrays differ.
bool constantTimeEquals(const QByteArray &a, const QByteArray &b);

// The three login settings, read from an INI file.
class LoginSettings
{
public:
    static constexpr int DefaultIterations = 200000;
    // Every login derives the hash once: about 2 s at this count.
    static constexpr int MaxIterations = 1000000;
    static constexpr int SaltLength = 16;
    static constexpr int HashLength = 32;
    // The largest settings file that is read.
    static constexpr qint64 MaxFileSize = 64 * 1024;

    // "tavro-hand/tavro-hand.ini" under the user's generic configuration folder
    // (~/.config on Linux, %LOCALAPPDATA% on Windows).
    static QString defaultPath();
    // The file the login reads: the override when one is set, else defaultPath().
    static QString path();
    // Points the login at another file (tests); an empty string restores the default.
    static void setPath(const QString &path);

    // Reads the settings; a missing file, or a malformed entry, leaves that
    // setting unset (a malformed one with a warning that says why and shows
    // no secret). A file that is not a regular file (a link, a pipe, a
    // device) or larger than MaxFileSize is ignored whole with a warning
    // saying why; on Unix so is one that is not owned by the user or that
    // others may write, since whoever can write it can plant their own hash.
    static LoginSettings load(const QString &file);

    // Writes the user name, a fresh random salt, the password's hash, the
    // iteration count and the service letter (none when the letter is empty).
    // Refuses an empty user name or password, a password holding a control
    // character (the login page's password field takes none, so it could
    // never be typed there), a letter other than one of a-z and an iteration
    // count outside 1..MaxIterations. Replaces only a missing path or a
    // regular file that holds these settings and nothing else (never a link,
    // a pipe or a foreign file); the new file is created without following
    // links, readable by its owner only from the start, and replaces the old
    // one atomically. False with *error saying why when refused or when the
    // file could not be written.
    static bool provision(const QString &file, const QString &user, const QString &password, const QString &letter,
                          int iterations = DefaultIterations, QString *error = nullptr);

    bool hasAccount() const { return !m_user.isEmpty(); }
    bool hasLetter() const { return !m_letter.isEmpty(); }

    // True when the two typed texts open the engineering window: the exact
    // account (user name and password), or the service letter in both fields.
    // Comparisons are exact and case-sensitive; unset settings never match.
    bool opensEngineering(const QString &account, const QString &password) const;

private:
    QString m_user;
    QByteArray m_salt;
    QByteArray m_hash;
    int m_iterations = 0;
    QString m_letter;
};

// Points the login at another settings file for its lifetime and restores
// the previous choice after (tests).
class ScopedLoginSettingsPath
{
public:
    explicit ScopedLoginSettingsPath(const QString &path);
    ~ScopedLoginSettingsPath();
    ScopedLoginSettingsPath(const ScopedLoginSettingsPath &) = delete;
    ScopedLoginSettingsPath &operator=(const ScopedLoginSettingsPath &) = delete;

private:
    QString m_previous;
};
