// The login: which window each input opens, the settings behind it and the
// tool that provisions them.

#include "aging/agingtestmatrix.h"
#include "shell/loginsettings.h"
#include "shell/loginwidget.h"
#include "shell/mainwidget.h"
#include "shell/seams.h"
#include "tests/support/fakeprompts.h"
#include "tools/pty/ptypair.h"
#include "usermode/usermainwidget.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#include <optional>

namespace {

// The engineering account of these tests; shaped like the shipped ones.
const QString kUser = QStringLiteral("kavrinx");
// The account's password; routes_data varies its letter case, blanks and position to show the
// match is exact.
const QString kPassword = QStringLiteral("rudivo2024");
// The service letter: typed into both fields, it opens the engineering window once it has been
// provisioned.
const QString kLetter = QStringLiteral("q");
// Low iteration counts keep the tests quick; the count is stored in the file.
constexpr int kIterations = 1000;

// Which window a login opened, decided by the opened window's type.
enum class Route { Engineering, User };

} // namespace

// Lets Route serve as a column in the data tables.
Q_DECLARE_METATYPE(Route)

class TestLogin : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test runs initTestCase once at the start, init before each test function and each data
    // row, cleanup after each of them, and cleanupTestCase once at the end.
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void pbkdf2MatchesKnownVectors_data();
    void pbkdf2MatchesKnownVectors();
    void constantTimeEqualsComparesWholeArrays();

    void routes_data();
    void routes();
    void emptySettingsOpenTheUserWindow_data();
    void emptySettingsOpenTheUserWindow();
    void malformedSettingsNeverMatch_data();
    void malformedSettingsNeverMatch();
    void settingsFileChangesTakeEffectAtTheNextLogin();

    void provisionStoresOnlyASaltedHash();
    void provisionRefusesBadInput_data();
    void provisionRefusesBadInput();

    void provisionToolWritesTheSettings_data();
    void provisionToolWritesTheSettings();
    void provisionToolRejectsBadArguments_data();
    void provisionToolRejectsBadArguments();

    void hostileSettingsAreIgnored_data();
    void hostileSettingsAreIgnored();
    void provisionRefusesHostilePaths_data();
    void provisionRefusesHostilePaths();
    void provisionToolSaysWhyItRefuses();
    void provisionToolRestoresTheTerminal_data();
    void provisionToolRestoresTheTerminal();
    void provisionToolKeepsEchoOffAcrossAStop_data();
    void provisionToolKeepsEchoOffAcrossAStop();

private:
    // Types the two fields into a fresh login page, clicks the button and
    // returns the route taken; the opened window is closed again and must
    // take the hidden login page with it.
    Route login(const QString &account, const QString &password);
    // Lives in the temporary folder; init clears it before every row.
    QString settingsFile() const { return m_dir.filePath(QStringLiteral("login.ini")); }
    // Another file, which a link at the settings path names.
    QString victimFile() const { return m_dir.filePath(QStringLiteral("victim.ini")); }
    // Puts a hostile thing of the given kind at the settings path (see the
    // tables); false when this machine can't make it (a foreign owner needs root).
    bool makeHostile(const QString &kind);

    // Declared before m_actionFolder, which is built from its path, because members are built in
    // declaration order.
    QTemporaryDir m_dir;
    seams::ScopedActionFolder m_actionFolder{m_dir.path()};
    // Optional so that init can build a new path scope for each row and cleanup can end it;
    // emplace destroys the previous one first.
    std::optional<ScopedLoginSettingsPath> m_loginSettings;
    FakePrompts m_prompts;
};

void TestLogin::initTestCase()
{
    // Every path the tests use lies inside this folder, so nothing can run without it.
    QVERIFY(m_dir.isValid());
}

void TestLogin::init()
{
    // Both paths are removed as a file and as a folder, since hostile rows leave a folder, FIFO or
    // link there that the next row must not find.
    for (const QString &f : {settingsFile(), victimFile()}) {
        QFile::remove(f);
        QDir(f).removeRecursively();
    }
    m_loginSettings.emplace(settingsFile());
}

void TestLogin::cleanup()
{
    m_loginSettings.reset();
}

void TestLogin::cleanupTestCase()
{
}

Route TestLogin::login(const QString &account, const QString &password)
{
    // A new page for every login, so no field text or button state carries over from an earlier
    // call.
    auto *page = new LoginWidget;
    QPointer<LoginWidget> guard(page);
    page->show();
    auto *accountEdit = page->findChild<QLineEdit *>(QStringLiteral("accountEdit"));
    auto *pwdEdit = page->findChild<QLineEdit *>(QStringLiteral("pwdEdit"));
    auto *button = page->findChild<QPushButton *>(QStringLiteral("loginBtn"));
    // QVERIFY can only return from a void function and this one returns a Route, so a form without
    // these children aborts the whole run.
    if (!accountEdit || !pwdEdit || !button) {
        delete page;
        qFatal("login form incomplete");
    }
    accountEdit->setText(account);
    pwdEdit->setText(password);
    // The spy is created before the click so an emission that comes at once is not missed.
    QSignalSpy openedSpy(page, &LoginWidget::windowOpened);
    button->click();
    // The check runs on a thread of its own. Until its verdict arrives the
    // page stays and takes no second click; the password has already left
    // its field.
    [&] {
        QVERIFY(!button->isEnabled());
        QVERIFY(pwdEdit->text().isEmpty());
        QVERIFY(page->openedWindow() == nullptr);
        QVERIFY(page->isVisible());
        // A second click while the check runs; the later count of exactly one opened window shows
        // it was ignored.
        QVERIFY(QMetaObject::invokeMethod(page, "on_loginBtn_clicked"));
        QTRY_COMPARE_WITH_TIMEOUT(openedSpy.count(), 1, 60000);
    }();

    QWidget *opened = page->openedWindow();
    // The window the signal reported must be the very one the page holds, and there must be only
    // one.
    if (!opened || openedSpy.count() != 1 || openedSpy.at(0).at(0).value<QWidget *>() != opened) {
        delete page;
        qFatal("the login opened no window, or more than one");
    }
    // Exactly one of these casts must succeed; the route is taken from whichever one does.
    const bool engineering = qobject_cast<MainWidget *>(opened) != nullptr;
    const bool user = qobject_cast<UserMainWidget *>(opened) != nullptr;
    [&] {
        QVERIFY(engineering != user);
        // A top-level window that deletes itself on close, with the page hidden behind it.
        QVERIFY(opened->parent() == nullptr);
        QVERIFY(opened->testAttribute(Qt::WA_DeleteOnClose));
        QVERIFY(opened->isVisible());
        QVERIFY(page->isHidden());
    }();

    // The deletion comes later from the event loop, so the QPointer is polled until it turns null.
    QPointer<QWidget> window(opened);
    window->close();
    [&] {
        QTRY_VERIFY_WITH_TIMEOUT(window.isNull(), 60000);
        QVERIFY(page->isHidden());
    }();
    // The page is deleted here whichever route was taken, so the next call starts from nothing.
    delete page;
    return engineering ? Route::Engineering : Route::User;
}

void TestLogin::pbkdf2MatchesKnownVectors_data()
{
    QTest::addColumn<QByteArray>("password");
    QTest::addColumn<QByteArray>("salt");
    QTest::addColumn<int>("iterations");
    QTest::addColumn<int>("length");
    QTest::addColumn<QByteArray>("expected");

    // Rows cover one and many iterations, outputs of 32, 40 and 64 bytes (more than one SHA-256
    // block), long inputs and an empty password.
    QTest::newRow("one iteration") << QByteArray("password") << QByteArray("salt") << 1 << 32
                                   << QByteArray::fromHex("120fb6cffcf8b32c43e7225256c4f837a86548c92ccc35480805987cb70be17b");
    QTest::newRow("two iterations") << QByteArray("password") << QByteArray("salt") << 2 << 32
                                    << QByteArray::fromHex("ae4d0c95af6b46d32d0adff928f06dd02a303f8ef3c251dfd6e2d85a95474c43");
    QTest::newRow("4096 iterations") << QByteArray("password") << QByteArray("salt") << 4096 << 32
                                     << QByteArray::fromHex("c5e478d59288c841aa530db6845c4c8d962893a001ce4e11a4963873aa98134a");
    QTest::newRow("two blocks") << QByteArray("passwd") << QByteArray("salt") << 1 << 64
                                << QByteArray::fromHex("55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc"
                                                       "49ca9cccf179b645991664b39d77ef317c71b845b1e30bd509112041d3a19783");
    QTest::newRow("key longer than a block") << QByteArray("passwordPASSWORDpassword")
                                             << QByteArray("saltSALTsaltSALTsaltSALTsaltSALTsalt") << 4096 << 40
                                             << QByteArray::fromHex("348c89dbcbd32b2f32d814b8116e84cf2b17347ebc1800181c4e2a1fb8dd53e1c635518c7dac47e9");
    QTest::newRow("many iterations, two blocks") << QByteArray("Password") << QByteArray("NaCl") << 80000 << 64
                                                 << QByteArray::fromHex("4ddcd8f60b98be21830cee5ef22701f9641a4418d04c0414aeff08876b34ab56"
                                                                        "a1d425a1225833549adb841b51c9b3176a272bdebba1d078478f62b397f33c8d");
    // The explicit lengths keep the zero bytes inside; without them each literal would end at its
    // first zero.
    QTest::newRow("zero bytes inside password and salt count") << QByteArray("pass\0word", 9) << QByteArray("sa\0lt", 5)
                                                               << 4096 << 16
                                                               << QByteArray::fromHex("89b69d0516f829893c696226650a8687");
    QTest::newRow("empty password") << QByteArray() << QByteArray("salt") << 1 << 32
                                    << QByteArray::fromHex("f135c27993baf98773c5cdb40a5706ce6a345cde61b000a67858650cd6a324d7");
}

void TestLogin::pbkdf2MatchesKnownVectors()
{
    QFETCH(QByteArray, password);
    QFETCH(QByteArray, salt);
    QFETCH(int, iterations);
    QFETCH(int, length);
    QFETCH(QByteArray, expected);
    // Compared as hex so that a mismatch prints readably.
    QCOMPARE(pbkdf2HmacSha256(password, salt, iterations, length).toHex(), expected.toHex());
}

void TestLogin::constantTimeEqualsComparesWholeArrays()
{
    // Two empty arrays are equal; the other rows differ in the last byte, the first byte, the
    // length, or a byte after an embedded zero.
    QVERIFY(constantTimeEquals(QByteArray(), QByteArray()));
    QVERIFY(constantTimeEquals(QByteArray("abc"), QByteArray("abc")));
    QVERIFY(!constantTimeEquals(QByteArray("abc"), QByteArray("abd")));
    QVERIFY(!constantTimeEquals(QByteArray("xbc"), QByteArray("abc")));
    QVERIFY(!constantTimeEquals(QByteArray("abc"), QByteArray("abcd")));
    QVERIFY(!constantTimeEquals(QByteArray("abc"), QByteArray()));
    QVERIFY(!constantTimeEquals(QByteArray("a\0c", 3), QByteArray("a\0d", 3)));
}

void TestLogin::routes_data()
{
    QTest::addColumn<QString>("account");
    QTest::addColumn<QString>("password");
    QTest::addColumn<Route>("route");

    // Only these two rows open the engineering window; everything else shows that no trimming,
    // case folding or field swap is accepted.
    QTest::newRow("the exact account") << kUser << kPassword << Route::Engineering;
    QTest::newRow("the service letter in both fields") << kLetter << kLetter << Route::Engineering;
    QTest::newRow("empty fields") << QString() << QString() << Route::User;
    QTest::newRow("right name, wrong password") << kUser << QStringLiteral("rudivo2025") << Route::User;
    QTest::newRow("right name, empty password") << kUser << QString() << Route::User;
    QTest::newRow("name in another letter case") << kUser.toUpper() << kPassword << Route::User;
    QTest::newRow("password in another letter case") << kUser << kPassword.toUpper() << Route::User;
    QTest::newRow("wrong name, right password") << QStringLiteral("kavriny") << kPassword << Route::User;
    QTest::newRow("name with a trailing blank") << kUser + QLatin1Char(' ') << kPassword << Route::User;
    QTest::newRow("password with a leading blank") << kUser << QLatin1Char(' ') + kPassword << Route::User;
    QTest::newRow("fields swapped") << kPassword << kUser << Route::User;
    QTest::newRow("letter only in the account field") << kLetter << QString() << Route::User;
    QTest::newRow("letter only in the password field") << QString() << kLetter << Route::User;
    QTest::newRow("letter with the account's password") << kLetter << kPassword << Route::User;
    QTest::newRow("letter in upper case") << kLetter.toUpper() << kLetter.toUpper() << Route::User;
    QTest::newRow("another letter in both fields") << QStringLiteral("r") << QStringLiteral("r") << Route::User;
    QTest::newRow("letter doubled") << kLetter + kLetter << kLetter + kLetter << Route::User;
    QTest::newRow("password in both fields") << kPassword << kPassword << Route::User;
    QTest::newRow("name in both fields") << kUser << kUser << Route::User;
}

void TestLogin::routes()
{
    QFETCH(QString, account);
    QFETCH(QString, password);
    QFETCH(Route, route);
    QString error;
    // The error text is printed if provisioning fails, so the failure shows why.
    QVERIFY2(LoginSettings::provision(settingsFile(), kUser, kPassword, kLetter, kIterations, &error),
             qPrintable(error));
    QCOMPARE(login(account, password), route);
}

void TestLogin::emptySettingsOpenTheUserWindow_data()
{
    // "-" means the file is not created at all; any other value, including an empty one, is
    // written as is.
    QTest::addColumn<QString>("content"); // "-" for no file at all
    QTest::addColumn<QString>("account");
    QTest::addColumn<QString>("password");

    QTest::newRow("no file, empty fields") << "-" << QString() << QString();
    QTest::newRow("no file, a letter in both") << "-" << "a" << "a";
    QTest::newRow("empty file, empty fields") << "" << QString() << QString();
    QTest::newRow("empty values, empty fields")
        << "[engineering]\nuser=\nsalt=\nhash=\niterations=\n[service]\nletter=\n" << QString() << QString();
    QTest::newRow("empty values, a letter in both")
        << "[engineering]\nuser=\n[service]\nletter=\n" << "z" << "z";
}

void TestLogin::emptySettingsOpenTheUserWindow()
{
    QFETCH(QString, content);
    QFETCH(QString, account);
    QFETCH(QString, password);
    if (content != QLatin1String("-")) {
        QFile f(settingsFile());
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content.toUtf8());
    }
    const LoginSettings settings = LoginSettings::load(settingsFile());
    // Empty values count as missing, so even a letter typed into both fields must open the user
    // window.
    QVERIFY(!settings.hasAccount());
    QVERIFY(!settings.hasLetter());
    QCOMPARE(login(account, password), Route::User);
}

void TestLogin::malformedSettingsNeverMatch_data()
{
    QTest::addColumn<QString>("key");
    // An invalid QVariant removes the key instead of setting it.
    QTest::addColumn<QVariant>("value"); // invalid: remove the key
    QTest::addColumn<QString>("account");
    QTest::addColumn<QString>("password");

    const QVariant removed;
    QTest::newRow("hash cut short") << "engineering/hash" << QVariant("AAAA") << kUser << kPassword;
    QTest::newRow("hash missing") << "engineering/hash" << removed << kUser << kPassword;
    QTest::newRow("salt missing") << "engineering/salt" << removed << kUser << kPassword;
    QTest::newRow("iterations zero") << "engineering/iterations" << QVariant(0) << kUser << kPassword;
    QTest::newRow("iterations not a number") << "engineering/iterations" << QVariant("many") << kUser << kPassword;
    // Above the iteration bound, so the account must not open even with the right password.
    QTest::newRow("iterations beyond the bound") << "engineering/iterations" << QVariant(2000000000) << kUser << kPassword;
    QTest::newRow("unknown scheme") << "engineering/scheme" << QVariant("md5") << kUser << kPassword;
    // Letters that provisioning would refuse are also never matched when read from the file.
    QTest::newRow("letter in upper case") << "service/letter" << QVariant("Q") << "Q" << "Q";
    QTest::newRow("two letters") << "service/letter" << QVariant("qq") << "qq" << "qq";
    QTest::newRow("a digit") << "service/letter" << QVariant("7") << "7" << "7";
    QTest::newRow("a blank") << "service/letter" << QVariant(" ") << " " << " ";
    QTest::newRow("a letter beyond a-z") << "service/letter" << QVariant(QStringLiteral("é")) << QStringLiteral("é")
                                         << QStringLiteral("é");
}

void TestLogin::malformedSettingsNeverMatch()
{
    QFETCH(QString, key);
    QFETCH(QVariant, value);
    QFETCH(QString, account);
    QFETCH(QString, password);
    QVERIFY(LoginSettings::provision(settingsFile(), kUser, kPassword, kLetter, kIterations));
    {
        QSettings ini(settingsFile(), QSettings::IniFormat);
        if (value.isValid())
            ini.setValue(key, value);
        else
            ini.remove(key);
        ini.sync();
        QCOMPARE(ini.status(), QSettings::NoError);
    }
    QCOMPARE(login(account, password), Route::User);
}

void TestLogin::settingsFileChangesTakeEffectAtTheNextLogin()
{
    // Nothing is provisioned yet, so even the right account gets the user window; every later
    // login reads the file anew.
    QCOMPARE(login(kUser, kPassword), Route::User);
    QVERIFY(LoginSettings::provision(settingsFile(), kUser, kPassword, QString(), kIterations));
    QCOMPARE(login(kUser, kPassword), Route::Engineering);
    // Provisioning without a letter leaves no letter behind.
    QCOMPARE(login(kLetter, kLetter), Route::User);
    // A new password replaces the old one.
    QVERIFY(LoginSettings::provision(settingsFile(), kUser, QStringLiteral("other99"), kLetter, kIterations));
    QCOMPARE(login(kUser, kPassword), Route::User);
    QCOMPARE(login(kUser, QStringLiteral("other99")), Route::Engineering);
    QCOMPARE(login(kLetter, kLetter), Route::Engineering);
}

void TestLogin::provisionStoresOnlyASaltedHash()
{
    QVERIFY(LoginSettings::provision(settingsFile(), kUser, kPassword, kLetter, kIterations));
    QFile f(settingsFile());
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray first = f.readAll();
    f.close();
    // Neither the plain password nor its base64 or hex form appears anywhere in the file.
    QVERIFY(!first.contains(kPassword.toUtf8()));
    QVERIFY(!first.contains(kPassword.toUtf8().toBase64()));
    QVERIFY(!first.contains(kPassword.toUtf8().toHex()));
    // No group or other bits at all: only the owner may read or write the file.
    QCOMPARE(QFile::permissions(settingsFile()) & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup
                                                   | QFile::WriteOther),
             QFile::Permissions());

    // The same password provisioned again gets a fresh salt and so another hash.
    QSettings before(settingsFile(), QSettings::IniFormat);
    // Both values are read before provisioning again, so the second provisioning has to change
    // both of them.
    const QString salt1 = before.value("engineering/salt").toString();
    const QString hash1 = before.value("engineering/hash").toString();
    QVERIFY(LoginSettings::provision(settingsFile(), kUser, kPassword, kLetter, kIterations));
    QSettings after(settingsFile(), QSettings::IniFormat);
    QVERIFY(salt1 != after.value("engineering/salt").toString());
    QVERIFY(hash1 != after.value("engineering/hash").toString());
    QVERIFY(LoginSettings::load(settingsFile()).opensEngineering(kUser, kPassword));
}

void TestLogin::provisionRefusesBadInput_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("letter");
    QTest::addColumn<int>("iterations");

    // Every row must be refused: empty fields, control characters below the blank, DEL or in the
    // C1 range, a letter that is not a single lower-case a to z, or an iteration count outside 1
    // to MaxIterations.
    QTest::newRow("empty user name") << QString() << kPassword << kLetter << kIterations;
    QTest::newRow("empty password") << kUser << QString() << kLetter << kIterations;
    QTest::newRow("control character below the blank in the password")
        << kUser << QStringLiteral("rudi\x17vo2024") << kLetter << kIterations;
    // The literal is split because a hex escape takes every hex digit after it: written as one,
    // 7f2024 would become a single escape.
    QTest::newRow("DEL in the password") << kUser << QStringLiteral("rudivo\x7f" "2024") << kLetter << kIterations;
    QTest::newRow("C1 control character in the password")
        << kUser << QStringLiteral("rudi\u009bvo2024") << kLetter << kIterations;
    QTest::newRow("upper-case letter") << kUser << kPassword << "Q" << kIterations;
    QTest::newRow("two letters") << kUser << kPassword << "qz" << kIterations;
    QTest::newRow("digit as letter") << kUser << kPassword << "1" << kIterations;
    QTest::newRow("no iterations") << kUser << kPassword << kLetter << 0;
    QTest::newRow("too many iterations") << kUser << kPassword << kLetter << LoginSettings::MaxIterations + 1;
}

void TestLogin::provisionRefusesBadInput()
{
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(QString, letter);
    QFETCH(int, iterations);

    // A refused provisioning leaves the earlier settings as they were.
    QVERIFY(LoginSettings::provision(settingsFile(), kUser, kPassword, kLetter, kIterations));
    QFile f(settingsFile());
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray before = f.readAll();
    f.close();

    QString error;
    QVERIFY(!LoginSettings::provision(settingsFile(), user, password, letter, iterations, &error));
    // A refusal always comes with a reason.
    QVERIFY(!error.isEmpty());
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), before);
}

void TestLogin::provisionToolWritesTheSettings_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<bool>("letterSet");

    QTest::newRow("password argument") << QStringList{"--user", kUser, "--password", kPassword, "--letter", kLetter}
                                       << QByteArray() << true;
    QTest::newRow("password on standard input")
        << QStringList{"--user", kUser, "--letter", kLetter} << (kPassword + QLatin1Char('\n')).toUtf8() << true;
    // CR LF ends the line like LF: the CR is not part of the password, as the last login below
    // checks.
    QTest::newRow("password on standard input, CR LF, no letter")
        << QStringList{"--user", kUser} << (kPassword + QLatin1String("\r\n")).toUtf8() << false;
}

void TestLogin::provisionToolWritesTheSettings()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, input);
    QFETCH(bool, letterSet);

    // A folder that does not exist yet is created.
    const QString file = m_dir.filePath(QStringLiteral("fresh/sub/tavro-hand.ini"));
    QFile::remove(file);
    QProcess tool;
    tool.start(QStringLiteral(TAVRO_PROVISION_PATH),
               arguments << "--file" << file << "--iterations" << QString::number(kIterations));
    QVERIFY(tool.waitForStarted(30000));
    // Closing the write channel gives the tool end of input; with an empty input it sees that at
    // once.
    tool.write(input);
    tool.closeWriteChannel();
    QVERIFY(tool.waitForFinished(60000));
    const QByteArray out = tool.readAllStandardOutput() + tool.readAllStandardError();
    QCOMPARE(tool.exitStatus(), QProcess::NormalExit);
    QVERIFY2(tool.exitCode() == 0, out.constData());
    // Neither stream may repeat the password.
    QVERIFY(!out.contains(kPassword.toUtf8()));

    // Points the login at the file the tool wrote instead of the usual test file.
    LoginSettings::setPath(file);
    QCOMPARE(login(kUser, kPassword), Route::Engineering);
    QCOMPARE(login(kLetter, kLetter), letterSet ? Route::Engineering : Route::User);
    // The stored password must not include the CR of the CR LF row.
    QCOMPARE(login(kUser, kPassword + QLatin1Char('\r')), Route::User);
}

// A password the login page's field could not hold (a control character, or
// bytes that are not UTF-8 and so would be stored as U+FFFD) is refused like
// any other bad input, whichever way it comes.
void TestLogin::provisionToolRejectsBadArguments_data()
{
    QTest::addColumn<QStringList>("arguments");
    // Non-empty only for the last row, whose password bytes cannot pass as a QString argument.
    QTest::addColumn<QByteArray>("rawPassword"); // when set: given as --password, byte for byte
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QString>("why");

    const QByteArray none;
    QTest::newRow("no user") << QStringList{"--password", kPassword} << none << none << "--user is required";
    // A line with only the newline gives an empty password.
    QTest::newRow("empty password on standard input")
        << QStringList{"--user", kUser} << none << QByteArray("\n") << "the password is empty";
    QTest::newRow("nothing on standard input") << QStringList{"--user", kUser} << none << none
                                               << "the password is empty";
    QTest::newRow("bad letter") << QStringList{"--user", kUser, "--password", kPassword, "--letter", "Q"} << none
                                << none << "the service letter";
    QTest::newRow("bad iterations") << QStringList{"--user", kUser, "--password", kPassword, "--iterations", "x"}
                                    << none << none << "--iterations needs a whole number";
    QTest::newRow("stray argument") << QStringList{"--user", kUser, "--password", kPassword, "extra"} << none << none
                                    << "unexpected argument extra";
    QTest::newRow("Ctrl-W on standard input, which no terminal edited")
        << QStringList{"--user", kUser} << none << QByteArray("rudi\x17vo2024\n")
        << "the password holds a control character";
    // The literal is split so that the hex escape ends after f6; that byte alone is not UTF-8.
    QTest::newRow("bytes that are not UTF-8 on standard input")
        << QStringList{"--user", kUser} << none << QByteArray("rudiv\xf6" "2024\n") << "the password is not valid UTF-8";
    QTest::newRow("a tab in --password")
        << QStringList{"--user", kUser, "--password", "rudi\tvo2024"} << none << none
        << "the password holds a control character";
    QTest::newRow("bytes that are not UTF-8 in --password")
        << QStringList{"--user", kUser} << QByteArray("rudiv\xf6" "2024") << none << "the password is not valid UTF-8";
}

void TestLogin::provisionToolRejectsBadArguments()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, rawPassword);
    QFETCH(QByteArray, input);
    QFETCH(QString, why);
    QProcess tool;
    arguments << "--file" << settingsFile();
    if (rawPassword.isEmpty()) {
        tool.start(QStringLiteral(TAVRO_PROVISION_PATH), arguments);
    } else {
        // QProcess passes arguments as UTF-8 only: xargs reads them from a
        // file, byte for byte, and leaves standard input to the tool.
        QFile list(m_dir.filePath(QStringLiteral("arguments")));
        QVERIFY(list.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // Each argument ends with a zero byte, which xargs -0 splits on; -a reads the list from
        // the file, leaving the pipe as the tool's standard input.
        for (const QString &argument : std::as_const(arguments))
            list.write(argument.toUtf8() + '\0');
        // --password and its raw bytes go last, after the arguments of the row.
        list.write(QByteArray("--password") + '\0' + rawPassword + '\0');
        list.close();
        tool.start(QStringLiteral("xargs"), {"-0", "-a", list.fileName(), QStringLiteral(TAVRO_PROVISION_PATH)});
    }
    QVERIFY(tool.waitForStarted(30000));
    tool.write(input);
    tool.closeWriteChannel();
    QVERIFY(tool.waitForFinished(60000));
    QCOMPARE(tool.exitStatus(), QProcess::NormalExit);
    // Every refusal is a normal exit with a non-zero code, the reason on standard error, and no
    // settings file.
    QVERIFY(tool.exitCode() != 0);
    const QByteArray err = tool.readAllStandardError();
    QVERIFY2(err.contains(why.toUtf8()), err.constData());
    QVERIFY(!QFile::exists(settingsFile()));
}

namespace {

// What is at a path, as far as a hostile path could change it.
QString describe(const QString &path)
{
    // lstat describes a link itself, not its target, so a link cannot pass for the file it points
    // to.
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return QStringLiteral("missing");
    // Mode in octal and owner uid, then a link's target or a regular file's contents in base64;
    // for example a 0600 regular file owned by uid 1000 starts with 100600|1000|, so any change to
    // type, mode, owner, target or bytes changes the text.
    QString d = QStringLiteral("%1|%2").arg(st.st_mode, 0, 8).arg(st.st_uid);
    if (S_ISLNK(st.st_mode))
        d += QStringLiteral("|-> ") + QFileInfo(path).symLinkTarget();
    if (S_ISREG(st.st_mode)) {
        QFile f(path);
        if (f.open(QIODevice::ReadOnly))
            d += QStringLiteral("|") + QString::fromLatin1(f.readAll().toBase64());
    }
    return d;
}

bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    // True only when the whole buffer went in.
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

} // namespace

bool TestLogin::makeHostile(const QString &kind)
{
    // The raw path for the POSIX calls below.
    const QByteArray path = QFile::encodeName(settingsFile());
    const auto provisioned = [this] {
        return LoginSettings::provision(settingsFile(), kUser, kPassword, kLetter, kIterations);
    };
    if (kind == QLatin1String("symlink")) {
        // The link leads to valid settings, so a refusal can only be due to the link itself.
        return LoginSettings::provision(victimFile(), kUser, kPassword, kLetter, kIterations)
            && QFile::link(victimFile(), settingsFile());
    }
    if (kind == QLatin1String("dangling symlink"))
        return QFile::link(victimFile(), settingsFile());
    if (kind == QLatin1String("FIFO"))
        return ::mkfifo(path.constData(), 0600) == 0;
    if (kind == QLatin1String("folder"))
        return QDir().mkdir(settingsFile());
    if (kind == QLatin1String("foreign content"))
        return writeBytes(settingsFile(), "#!/bin/sh\necho hello\n");
    if (kind == QLatin1String("foreign keys"))
        return writeBytes(settingsFile(), "[engineering]\nuser=kavrinx\n[printer]\nqueue=lab\n");
    if (kind == QLatin1String("foreign owner"))
        return ::geteuid() == 0 && provisioned() && ::chown(path.constData(), 65534, 65534) == 0;
    if (kind == QLatin1String("group-writable"))
        return provisioned() && ::chmod(path.constData(), 0620) == 0;
    if (kind == QLatin1String("world-writable"))
        return provisioned() && ::chmod(path.constData(), 0602) == 0;
    if (kind == QLatin1String("larger than the cap")) {
        if (!provisioned())
            return false;
        QFile f(settingsFile());
        if (!f.open(QIODevice::Append))
            return false;
        // Lines that start with ';' are INI comments, so the file stays valid and only its size
        // breaks the rule; 80 bytes a line are appended until the size first passes MaxFileSize.
        const QByteArray comment(79, ';');
        while (f.size() <= LoginSettings::MaxFileSize)
            f.write(comment + '\n');
        return true;
    }
    if (kind == QLatin1String("huge iteration count")) {
        // Ten million: every click would derive the hash for many seconds.
        if (!provisioned())
            return false;
        QSettings ini(settingsFile(), QSettings::IniFormat);
        // Written through QSettings, so the rest of the file is still as provisioned.
        ini.setValue("engineering/iterations", 10000000);
        ini.sync();
        return ini.status() == QSettings::NoError;
    }
    // Nothing is placed; the path stays empty.
    if (kind == QLatin1String("none"))
        return true;
    // An unknown kind counts as not made, so the test row is skipped.
    return false;
}

// Settings that someone else could have planted, or that would hang the
// login, are ignored whole, with a warning saying why: only the user window
// opens, even for the right account or letter. An iteration count that would
// freeze every login costs the account alone.
void TestLogin::hostileSettingsAreIgnored_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("why");
    // Only the huge iteration count leaves the service letter working; every other kind discards
    // the whole file.
    QTest::addColumn<bool>("letterKept");
    QTest::newRow("symlink to good settings") << "symlink" << "is a symbolic link" << false;
    QTest::newRow("dangling symlink") << "dangling symlink" << "is a symbolic link" << false;
    QTest::newRow("FIFO") << "FIFO" << "is not a regular file" << false;
    QTest::newRow("folder") << "folder" << "is not a regular file" << false;
    QTest::newRow("foreign owner") << "foreign owner" << "belongs to another user" << false;
    QTest::newRow("group-writable") << "group-writable" << "is writable by other users" << false;
    QTest::newRow("world-writable") << "world-writable" << "is writable by other users" << false;
    QTest::newRow("larger than the cap") << "larger than the cap" << "is larger than 65536 bytes" << false;
    QTest::newRow("huge iteration count") << "huge iteration count" << "an iteration count above 1000000" << true;
}

void TestLogin::hostileSettingsAreIgnored()
{
    QFETCH(QString, kind);
    QFETCH(QString, why);
    QFETCH(bool, letterKept);
    if (!makeHostile(kind))
        QSKIP("this machine can't make that file here (a foreign owner needs root)");

    // The warning must contain the reason; if no matching warning is issued, the test fails.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QRegularExpression::escape(why)));
    const LoginSettings settings = LoginSettings::load(settingsFile());
    QVERIFY(!settings.hasAccount());
    QVERIFY(!settings.opensEngineering(kUser, kPassword));
    QCOMPARE(settings.opensEngineering(kLetter, kLetter), letterKept);
    // The page itself neither hangs nor opens the engineering window.
    QCOMPARE(login(kUser, kPassword), Route::User);
}

// Provisioning replaces only a missing path or a regular file that holds
// login settings alone. Anything else is refused with the reason and left
// exactly as it was, a link's target included; a file that others could
// write is replaced by one that only its owner can read and write.
void TestLogin::provisionRefusesHostilePaths_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("iterations");
    QTest::addColumn<QString>("why"); // empty: provisioning succeeds

    QTest::newRow("symlink to a file") << "symlink" << kIterations << "is a symbolic link";
    QTest::newRow("dangling symlink") << "dangling symlink" << kIterations << "is a symbolic link";
    QTest::newRow("FIFO") << "FIFO" << kIterations << "is not a regular file";
    QTest::newRow("folder") << "folder" << kIterations << "is not a regular file";
    QTest::newRow("foreign content") << "foreign content" << kIterations << "it holds no settings";
    QTest::newRow("foreign keys") << "foreign keys" << kIterations << "it holds the key \"printer/queue\"";
    QTest::newRow("larger than the cap") << "larger than the cap" << kIterations << "is larger than 65536 bytes";
    // The path is empty; here it is the 10,000,000 iterations that provisioning refuses.
    QTest::newRow("huge iteration count") << "none" << 10000000 << "the iteration count must be 1 to 1000000";
    QTest::newRow("group-writable: replaced") << "group-writable" << kIterations << QString();
    QTest::newRow("world-writable: replaced") << "world-writable" << kIterations << QString();
    QTest::newRow("foreign owner: replaced") << "foreign owner" << kIterations << QString();
}

void TestLogin::provisionRefusesHostilePaths()
{
    QFETCH(QString, kind);
    QFETCH(int, iterations);
    QFETCH(QString, why);
    if (!makeHostile(kind))
        QSKIP("this machine can't make that file here (a foreign owner needs root)");
    // Both paths are described before the call, so a refusal can be shown to change neither the
    // path nor a link's target.
    const QString before = describe(settingsFile());
    const QString victimBefore = describe(victimFile());

    QString error;
    // A new password, so a successful row proves the file was replaced rather than kept.
    const bool provisioned =
        LoginSettings::provision(settingsFile(), kUser, QStringLiteral("other99"), kLetter, iterations, &error);
    if (!why.isEmpty()) {
        QVERIFY(!provisioned);
        QVERIFY2(error.contains(why), qPrintable(error));
        QCOMPARE(describe(settingsFile()), before);
        QCOMPARE(describe(victimFile()), victimBefore);
        return;
    }
    QVERIFY2(provisioned, qPrintable(error));
    const QFileInfo written(settingsFile());
    // The replacement is a regular file, not a link, owned by this process's effective uid.
    QVERIFY(written.isFile() && !written.isSymLink());
    QCOMPARE(written.ownerId(), uint(::geteuid()));
    // The bits for the current user depend on who runs the test and are masked out; what is left
    // must be the owner's read and write and nothing more.
    QCOMPARE(written.permissions() & ~(QFile::ReadUser | QFile::WriteUser), QFile::ReadOwner | QFile::WriteOwner);
    QVERIFY(LoginSettings::load(settingsFile()).opensEngineering(kUser, QStringLiteral("other99")));
}

// The tool says why it refuses, and writes nothing.
void TestLogin::provisionToolSaysWhyItRefuses()
{
    // Needs no root, so this test never skips.
    QVERIFY(makeHostile(QStringLiteral("FIFO")));
    const QString before = describe(settingsFile());
    QProcess tool;
    tool.start(QStringLiteral(TAVRO_PROVISION_PATH),
               {"--user", kUser, "--password", kPassword, "--file", settingsFile(), "--iterations",
                QString::number(kIterations)});
    QVERIFY(tool.waitForStarted(30000));
    QVERIFY(tool.waitForFinished(60000));
    QCOMPARE(tool.exitStatus(), QProcess::NormalExit);
    // Exit code 1 and a message that names the path.
    QCOMPARE(tool.exitCode(), 1);
    const QString err = QString::fromUtf8(tool.readAllStandardError());
    QVERIFY2(err.contains(settingsFile() + QStringLiteral(" is not a regular file")), qPrintable(err));
    QCOMPARE(describe(settingsFile()), before);
}

// The password prompt switches echo off; the terminal gets it back when
// the password has been read, and when an interrupt, a quit, a termination
// or a hang-up ends the tool at the prompt.
void TestLogin::provisionToolRestoresTheTerminal_data()
{
    // 0 means the password is typed; any other value is the signal sent at the prompt.
    QTest::addColumn<int>("signal"); // 0: the password is typed
    QTest::newRow("password typed") << 0;
    QTest::newRow("interrupt (Ctrl-C)") << int(SIGINT);
    QTest::newRow("quit (Ctrl-\\)") << int(SIGQUIT);
    QTest::newRow("termination") << int(SIGTERM);
    QTest::newRow("hang-up") << int(SIGHUP);
}

void TestLogin::provisionToolRestoresTheTerminal()
{
    QFETCH(int, signal);
    PtyPair pty;
    QVERIFY(pty.isValid());
    // O_NOCTTY keeps the pty from becoming this test's controlling terminal.
    const int tty = ::open(QFile::encodeName(pty.slaveName()).constData(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    QVERIFY(tty >= 0);
    const auto closeTty = qScopeGuard([tty] { ::close(tty); });
    termios t{};
    QCOMPARE(::tcgetattr(tty, &t), 0);
    // Echo and canonical mode on, as a shell leaves the terminal, so the test can see the tool
    // turn echo off and back on.
    t.c_lflag |= ECHO | ICANON;
    QCOMPARE(::tcsetattr(tty, TCSANOW, &t), 0);

    QProcess tool;
    // The terminal is the tool's standard input, as when an engineer types.
    // A quit ends it with a core dump, which is not kept.
    tool.setChildProcessModifier([tty] {
        ::dup2(tty, STDIN_FILENO);
        const rlimit noCore{0, 0};
        ::setrlimit(RLIMIT_CORE, &noCore);
    });
    // The prompt comes on standard error, so that is the channel waitForReadyRead waits on.
    tool.setReadChannel(QProcess::StandardError);
    tool.start(QStringLiteral(TAVRO_PROVISION_PATH),
               {"--user", kUser, "--file", settingsFile(), "--iterations", QString::number(kIterations)});
    QVERIFY(tool.waitForStarted(30000));
    QByteArray err;
    // The prompt may arrive in pieces, so reads are collected until it is complete.
    while (!err.contains("Password: ")) {
        QVERIFY2(tool.waitForReadyRead(60000), err.constData());
        err += tool.readAllStandardError();
    }
    // The prompt is shown once echo is off.
    QCOMPARE(::tcgetattr(tty, &t), 0);
    QVERIFY(!(t.c_lflag & ECHO));

    if (signal == 0) {
        QVERIFY(pty.writeMaster((kPassword + QLatin1Char('\n')).toUtf8()));
        QVERIFY(tool.waitForFinished(60000));
        QCOMPARE(tool.exitStatus(), QProcess::NormalExit);
        QCOMPARE(tool.exitCode(), 0);
    } else {
        // Each of these signals ends the tool, which Qt reports as a crash exit; no settings file
        // may exist afterwards.
        QCOMPARE(::kill(pid_t(tool.processId()), signal), 0);
        QVERIFY(tool.waitForFinished(60000));
        QCOMPARE(tool.exitStatus(), QProcess::CrashExit);
        QVERIFY(!QFile::exists(settingsFile()));
    }
    // Both flags are back on every path, the signal rows included.
    QCOMPARE(::tcgetattr(tty, &t), 0);
    QVERIFY(t.c_lflag & ECHO);
    QVERIFY(t.c_lflag & ICANON);
    // Echo was off, so nothing the tool printed may contain the password.
    QVERIFY(!pty.readMaster(0).contains(kPassword.toUtf8()));
    if (signal == 0)
        QCOMPARE(login(kUser, kPassword), Route::Engineering);
}

namespace {

// The state letter of a process ('T' while it is stopped); 0 when unknown.
char processState(qint64 pid)
{
    // The state is the field right after the name in parentheses; the name may itself contain ')',
    // hence the search for the last one: "123 (a) b) T ..." gives 'T'.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray line = stat.readAll();
    const qsizetype end = line.lastIndexOf(')'); // the name may hold blanks and parentheses
    return end >= 0 && end + 2 < line.size() ? line.at(end + 2) : 0;
}

// The line the system's own line editing (a terminal in canonical mode,
// UTF-8 input, the usual editing keys) makes of the keys, which end in a
// new line.
QByteArray editedByTheTerminal(const QByteArray &keys)
{
    // A second pty's line discipline applies the edits, so the expected line comes from the system
    // itself rather than from the tool.
    PtyPair pty;
    if (!pty.isValid())
        return "(no pty)";
    const int tty = ::open(QFile::encodeName(pty.slaveName()).constData(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (tty < 0)
        return "(no pty)";
    const auto closeTty = qScopeGuard([tty] { ::close(tty); });
    termios t{};
    ::tcgetattr(tty, &t);
    // ISIG off so that control keys are taken as edits and not as signals, ECHO off so nothing
    // comes back; IUTF8 makes an erase remove a whole UTF-8 character.
    t.c_lflag = (t.c_lflag | ICANON | IEXTEN) & ~tcflag_t(ECHO | ISIG);
    t.c_iflag |= IUTF8;
    // The same edit keys that the stop test sets for its shell: 0x7f erase, 0x15 kill, 0x17 word
    // erase, 0x04 end of input.
    t.c_cc[VERASE] = 0x7f;
    t.c_cc[VKILL] = 0x15;
    t.c_cc[VWERASE] = 0x17;
    t.c_cc[VEOF] = 0x04;
    if (::tcsetattr(tty, TCSANOW, &t) != 0 || !pty.writeMaster(keys))
        return "(no pty)";
    pollfd ready{tty, POLLIN, 0};
    // Waits until the edited line is ready; a canonical read returns one line.
    if (::poll(&ready, 1, 60000) != 1)
        return "(no line)";
    char line[256];
    const ssize_t n = ::read(tty, line, sizeof line);
    // chopped(1) drops the newline that ended the line; the messages in parentheses can never
    // equal a password, so a failure here fails the comparison.
    return n > 0 ? QByteArray(line, n).chopped(1) : QByteArray("(no line)");
}

bool echoes(int tty)
{
    termios t{};
    return ::tcgetattr(tty, &t) == 0 && (t.c_lflag & ECHO);
}

} // namespace

// A stop at the password prompt and a continue: while the tool is stopped
// the terminal echoes again (for the shell); after the continue echo is off
// before another key is read, whatever the shell made of the terminal
// meanwhile, and the password is what was typed before and after the stop,
// edited as the terminal's own line editing would. A line the login page's
// field could not hold is refused with the reason, and nothing is written.
void TestLogin::provisionToolKeepsEchoOffAcrossAStop_data()
{
    QTest::addColumn<int>("stop");               // the signal that stops the tool
    // With no shell, the system drops the stop, and the tool has to handle it without ever
    // stopping.
    QTest::addColumn<bool>("shellless");         // the tool's group has no shell, so no stop stops it
    QTest::addColumn<QList<QByteArray>>("keys"); // typed in turn, a stop and a continue between two
    QTest::addColumn<QString>("password");       // empty: refused, nothing written
    QTest::addColumn<QString>("why");            // when refused: what the tool says

    QTest::newRow("Ctrl-Z mid-password: the rest not echoed, the whole password hashed")
        << int(SIGTSTP) << false << QList<QByteArray>{"rudi", "vo2024\n"} << kPassword << QString();
    QTest::newRow("two stops") << int(SIGTSTP) << false << QList<QByteArray>{"ru", "di", "vo2024\n"} << kPassword
                               << QString();
    QTest::newRow("a stop before the first key")
        << int(SIGTSTP) << false << QList<QByteArray>{"", "rudivo2024\n"} << kPassword << QString();
    QTest::newRow("SIGSTOP, which no handler sees: echo off again at the continue")
        << int(SIGSTOP) << false << QList<QByteArray>{"rudi", "vo2024\n"} << kPassword << QString();
    QTest::newRow("Ctrl-Z the system drops (no shell to continue the tool): echo stays off")
        << int(SIGTSTP) << true << QList<QByteArray>{"rudi", "vo2024\n"} << kPassword << QString();
    // "xx" and two erases leave nothing; "rudx" is killed by Ctrl-U; then "rudi"; after the stop
    // "vq" and an erase leave "v", and "o2024" follows: rudivo2024.
    QTest::newRow("erase and kill edit the line across a stop")
        << int(SIGTSTP) << false << QList<QByteArray>{"xx\x7f\x7frudx\x15rudi", "vq\x7fo2024\n"} << kPassword
        << QString();
    // The erase after the stop removes all three bytes of the character typed before it, leaving
    // rudi.
    QTest::newRow("erase takes a whole UTF-8 character")
        << int(SIGTSTP) << false << QList<QByteArray>{"rudi\xe5\xaf\x86", "\x7fvo2024\n"} << kPassword << QString();
    // The first Ctrl-W skips the trailing blank and takes "pass", the second skips "\t " and takes
    // "old", so only "rudi" is left before the rest.
    QTest::newRow("Ctrl-W erases a word, the blanks after it first, not stored as a byte")
        << int(SIGTSTP) << false << QList<QByteArray>{"old\t pass \x17\x17rudi", "vo2024\n"} << kPassword
        << QString();
    // Ctrl-W after the stop takes both three-byte characters as one word and stops at the blank;
    // the erase then removes that blank.
    QTest::newRow("Ctrl-W takes whole UTF-8 characters and stops at the blank, across a stop")
        << int(SIGTSTP) << false << QList<QByteArray>{"rudivo2024 \xe5\xaf\x86", "\xe7\xa0\x81\x17\x7f\n"}
        << kPassword << QString();
    // The word erase takes "pass" and stops at '-', giving Secret- followed by word.
    QTest::newRow("Ctrl-W stops after a character that is not of a word (Secret-pass, Ctrl-W, word)")
        << int(SIGTSTP) << false << QList<QByteArray>{"Secret-pass\x17", "word\n"} << QStringLiteral("Secret-word")
        << QString();
    // Ctrl-W first takes the trailing ".," and then "old_pass" as a single word, since '_' belongs
    // to a word; "rudi." is left.
    QTest::newRow("Ctrl-W takes what is not of a word at the end first; \"_\" is of a word")
        << int(SIGTSTP) << false << QList<QByteArray>{"rudi.old_pass.,\x17", "vo2024\n"}
        << QStringLiteral("rudi.vo2024") << QString();
    // The two three-byte characters and the x are erased together as one word, leaving "rudi-".
    QTest::newRow("Ctrl-W counts characters outside ASCII as of a word")
        << int(SIGTSTP) << false << QList<QByteArray>{"rudi-\xe5\xaf\x86\xe7\xa0\x81x\x17", "vo2024\n"}
        << QStringLiteral("rudi-vo2024") << QString();
    // Ctrl-D on an empty line is end of input with nothing read.
    QTest::newRow("end of input on an empty line: refused")
        << int(SIGTSTP) << false << QList<QByteArray>{"", "\x04"} << QString() << "the password is empty";
    // The byte is not an edit key for the prompt, so it stays in the line, and the line is
    // refused.
    QTest::newRow("a control character the prompt does not edit with (Ctrl-V): refused")
        << int(SIGTSTP) << false << QList<QByteArray>{"rudi\x16", "vo2024\n"} << QString()
        << "the password holds a control character";
    // 0xf6 followed by '2' is not valid UTF-8.
    QTest::newRow("bytes that are not UTF-8 (a terminal in Latin-1): refused")
        << int(SIGTSTP) << false << QList<QByteArray>{"rudiv\xf6", "2024\n"} << QString()
        << "the password is not valid UTF-8";
}

void TestLogin::provisionToolKeepsEchoOffAcrossAStop()
{
    QFETCH(int, stop);
    QFETCH(bool, shellless);
    QFETCH(QList<QByteArray>, keys);
    QFETCH(QString, password);
    QFETCH(QString, why);
    PtyPair pty;
    QVERIFY(pty.isValid());
    const int tty = ::open(QFile::encodeName(pty.slaveName()).constData(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    QVERIFY(tty >= 0);
    const auto closeTty = qScopeGuard([tty] { ::close(tty); });
    // The terminal as a shell leaves it for a command.
    termios shell{};
    QCOMPARE(::tcgetattr(tty, &shell), 0);
    // The settings a shell leaves for a command, restored by hand at every stop as the shell
    // would.
    shell.c_lflag |= ECHO | ICANON | ISIG;
    shell.c_cc[VERASE] = 0x7f;
    shell.c_cc[VKILL] = 0x15;
    shell.c_cc[VWERASE] = 0x17;
    shell.c_cc[VEOF] = 0x04;
    QCOMPARE(::tcsetattr(tty, TCSANOW, &shell), 0);

    QProcess tool;
    // The terminal is the tool's standard input; the tool is a job of its own
    // (a process group of its own in this session), so that a stop stops it.
    // In a session of its own no shell could continue it: the system drops
    // the stop.
    tool.setChildProcessModifier([tty, shellless] {
        ::dup2(tty, STDIN_FILENO);
        if (shellless)
            ::setsid();
        else
            ::setpgid(0, 0);
    });
    tool.setReadChannel(QProcess::StandardError);
    tool.start(QStringLiteral(TAVRO_PROVISION_PATH),
               {"--user", kUser, "--file", settingsFile(), "--iterations", QString::number(kIterations)});
    QVERIFY(tool.waitForStarted(30000));
    const auto pid = pid_t(tool.processId());
    // On every way out of the test, a failed check included, the tool is continued and killed, so
    // no stopped process stays behind.
    const auto endTool = qScopeGuard([&] {
        ::kill(pid, SIGCONT);
        tool.kill();
        tool.waitForFinished(30000);
    });
    QByteArray err;
    while (!err.contains("Password: ")) {
        QVERIFY2(tool.waitForReadyRead(60000), err.constData());
        err += tool.readAllStandardError();
    }
    // Echo is off by the time the prompt is shown.
    QVERIFY(!echoes(tty));

    for (qsizetype i = 0; i < keys.size(); ++i) {
        if (i > 0 && shellless) {
            // Nothing stops; the tool has dealt with the stop once it prompts again.
            QCOMPARE(::kill(pid, stop), 0);
            // The tool prompts again once it has handled the stop it never stopped for.
            while (!err.contains("Password (")) {
                QVERIFY2(tool.waitForReadyRead(60000), err.constData());
                err += tool.readAllStandardError();
            }
            QVERIFY(processState(pid) != 'T');
            QVERIFY(!echoes(tty));
        } else if (i > 0) {
            QCOMPARE(::kill(pid, stop), 0);
            // 'T' once the stop has taken effect.
            QTRY_COMPARE_WITH_TIMEOUT(processState(pid), 'T', 60000);
            // SIGTSTP can be caught, so the tool gives echo back before it stops; SIGSTOP cannot
            // be caught, so that row makes no such check.
            if (stop == SIGTSTP)
                QVERIFY(echoes(tty)); // the tool gave echo back before it stopped
            // The shell takes the terminal back with its own settings.
            QCOMPARE(::tcsetattr(tty, TCSANOW, &shell), 0);
            QCOMPARE(::kill(pid, SIGCONT), 0);
            // After the continue, echo must be off again even though the shell's settings turned
            // it back on.
            QTRY_VERIFY_WITH_TIMEOUT(processState(pid) != 'T' && !echoes(tty), 60000);
        }
        QVERIFY(pty.writeMaster(keys.at(i)));
        // Taken by the tool, key by key, before the next stop.
        if (i + 1 < keys.size())
            QTRY_COMPARE_WITH_TIMEOUT(pty.unreadOnSlave(), 0, 60000);
    }
    QVERIFY(tool.waitForFinished(60000));
    QCOMPARE(tool.exitStatus(), QProcess::NormalExit);
    // Exit code 0 exactly for the rows that expect a password.
    QCOMPARE(tool.exitCode() == 0, !password.isEmpty());
    QVERIFY(echoes(tty));
    const QByteArray shown = pty.readMaster(0);
    for (const QByteArray &typed : std::as_const(keys)) {
        // The first two characters of each typed chunk after trimming, such as "ru" from "rudi",
        // must not appear in what the terminal showed; empty chunks are skipped.
        const QByteArray printable = typed.trimmed().left(2);
        QVERIFY2(printable.isEmpty() || !shown.contains(printable), shown.constData());
    }
    if (password.isEmpty()) {
        // Takes what the tool wrote after the prompt, where the reason for the refusal appears.
        err += tool.readAllStandardError();
        QVERIFY2(err.contains(why.toUtf8()), err.constData());
        QVERIFY(!QFile::exists(settingsFile()));
        return;
    }
    // The stored password is the edited line, which is why it opens the engineering window.
    QCOMPARE(login(kUser, password), Route::Engineering);
    // The terminal's own line editing makes the same line of these keys.
    QCOMPARE(QString::fromUtf8(editedByTheTerminal(keys.join())), password);
    // What was typed, unedited (without the key that ended the line), is
    // not what the tool stored.
    const QString unedited = QString::fromUtf8(keys.join().chopped(1));
    // Only rows with edits differ here; for example "Secret-pass" then Ctrl-W then "word" is not
    // "Secret-word", and it must not log in.
    if (unedited != password)
        QCOMPARE(login(kUser, unedited), Route::User);
}

// A full application, because login opens real windows.
QTEST_MAIN(TestLogin)
#include "tst_login.moc"
