// Start-up: the look from the compiled-in resources, the pictures, and the
// program ending when the window opened by the login is closed.

#include "app/startup.h"
#include "shell/loginsettings.h"
#include "shell/loginwidget.h"
#include "shell/mainwidget.h"
#include "shell/seams.h"
#include "tests/support/fakeprompts.h"
#include "usermode/usermainwidget.h"

#include <QApplication>
#include <QFile>
#include <QIcon>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QSvgRenderer>
#include <QTemporaryDir>
#include <QtTest>

// Event filter that counts Close events reaching the watched object. It returns false so every
// event still reaches the object, and counting changes nothing about its behaviour.
class CloseCounter : public QObject
{
public:
    int closes = 0;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Close)
            ++closes;
        return false;
    }
};

class TestStartup : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void styleSheetLoadsFromTheResources();
    void picturesLoadFromTheResources_data();
    void picturesLoadFromTheResources();
    void loginPageLooksAsDrawn();
    void closingTheOpenedWindowEndsTheProgram_data();
    void closingTheOpenedWindowEndsTheProgram();

private:
    // Declared first, since the action folder and login settings members read it in their
    // initialisers.
    QTemporaryDir m_dir;
    seams::ScopedActionFolder m_actionFolder{m_dir.path()};
    // Points the login settings at login.ini inside the temporary folder for the test object's
    // lifetime.
    ScopedLoginSettingsPath m_loginSettings{m_dir.filePath(QStringLiteral("login.ini"))};
    FakePrompts m_prompts;
};

void TestStartup::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // Writes the login file before any test builds a LoginWidget. The account and password given
    // here are the ones the engineering data row types in.
    QVERIFY(LoginSettings::provision(LoginSettings::path(), QStringLiteral("kavrinx"), QStringLiteral("rudivo2024"),
                                     QStringLiteral("q"), 1000));
}

void TestStartup::cleanupTestCase()
{
}

void TestStartup::styleSheetLoadsFromTheResources()
{
    QFile sheet(QStringLiteral(":/style.qss"));
    QVERIFY(sheet.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(sheet.readAll());
    QVERIFY(text.contains(QStringLiteral("Microsoft YaHei")));
    QVERIFY(text.contains(QStringLiteral("QPushButton")));

    // Clears the application sheet first, so the comparison proves applyLook installed the
    // resource text rather than finding it left over.
    qApp->setStyleSheet(QString());
    QVERIFY(startup::applyLook(*qApp));
    QCOMPARE(qApp->styleSheet(), text);

    // The sheet applies: a button takes the teal of the sheet.
    {
        QPushButton button(QStringLiteral("x"));
        button.resize(80, 30);
        const QImage shot = button.grab().toImage();
        // Samples three rows down at the horizontal centre, inside the button body. Green
        // exceeding red by more than 60 tells the sheet's colour apart from a grey default.
        const QColor centre = shot.pixelColor(shot.width() / 2, 3);
        QVERIFY2(centre.green() > centre.red() + 60, qPrintable(centre.name()));
    }
    // Under the sheet lies the style "windows".
    qApp->setStyleSheet(QString());
    QCOMPARE(QApplication::style()->name().toLower(), QStringLiteral("windows"));
}

void TestStartup::picturesLoadFromTheResources_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("window icon") << ":/image/tavro1.png";
    QTest::newRow("login background") << ":/image/login3.png";
    QTest::newRow("hand") << ":/image/hand.png";
    QTest::newRow("two hands") << ":/image/prix.png";
    QTest::newRow("user icon") << ":/image/yonghu.svg";
    QTest::newRow("password icon") << ":/image/mima.svg";
}

void TestStartup::picturesLoadFromTheResources()
{
    QFETCH(QString, path);
    QVERIFY(QFile::exists(path));
    if (path.endsWith(QLatin1String(".svg"))) {
        // SVG files are also parsed directly, so a broken SVG fails here even if the icon engine
        // still produces a pixmap.
        QSvgRenderer svg(path);
        QVERIFY(svg.isValid());
    }
    const QIcon icon(path);
    const QPixmap pixmap = icon.pixmap(32, 32);
    QVERIFY(!pixmap.isNull());
    // Something is drawn: not every pixel is the same.
    const QImage image = pixmap.toImage();
    // Compares each pixel with the top-left one and stops at the first difference, so a blank or
    // single-colour picture fails.
    bool varies = false;
    for (int y = 0; y < image.height() && !varies; ++y)
        for (int x = 0; x < image.width() && !varies; ++x)
            varies = image.pixel(x, y) != image.pixel(0, 0);
    QVERIFY(varies);
}

void TestStartup::loginPageLooksAsDrawn()
{
    LoginWidget page;
    QCOMPARE(page.objectName(), QStringLiteral("LoginWidget"));
    // Equal size, minimum and maximum mean the page cannot be resized.
    QCOMPARE(page.size(), QSize(800, 600));
    QCOMPARE(page.minimumSize(), QSize(800, 600));
    QCOMPARE(page.maximumSize(), QSize(800, 600));
    QCOMPARE(page.windowTitle(), QStringLiteral("Kavrin RudiVod"));
    QVERIFY(!page.windowIcon().isNull());
    auto *account = page.findChild<QLineEdit *>(QStringLiteral("accountEdit"));
    auto *password = page.findChild<QLineEdit *>(QStringLiteral("pwdEdit"));
    QVERIFY(account && password);
    QCOMPARE(account->placeholderText(), QStringLiteral("用户"));
    QCOMPARE(password->placeholderText(), QStringLiteral("密码"));
    QCOMPARE(password->echoMode(), QLineEdit::Password);
    // Each edit carries exactly one action, and its icon must have loaded.
    QCOMPARE(account->actions().size(), 1);
    QCOMPARE(password->actions().size(), 1);
    QVERIFY(!account->actions().first()->icon().isNull());
    QVERIFY(!password->actions().first()->icon().isNull());
    QCOMPARE(page.findChild<QPushButton *>(QStringLiteral("loginBtn"))->text(), QStringLiteral("登 录"));
    // The background picture is drawn over the page.
    const QImage shot = page.grab().toImage();
    QVERIFY(!shot.isNull());
    // Opposite corners differ only if something is painted across the page.
    QVERIFY(shot.pixelColor(20, 20) != shot.pixelColor(780, 580));
}

void TestStartup::closingTheOpenedWindowEndsTheProgram_data()
{
    QTest::addColumn<QString>("account");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("engineering");
    // The engineering row types the provisioned credentials and expects a MainWidget; empty fields
    // expect a UserMainWidget.
    QTest::newRow("engineering window") << "kavrinx" << "rudivo2024" << true;
    QTest::newRow("user window") << "" << "" << false;
}

void TestStartup::closingTheOpenedWindowEndsTheProgram()
{
    QFETCH(QString, account);
    QFETCH(QString, password);
    QFETCH(bool, engineering);

    // As main does it: the login page, shown, then the event loop.
    QVERIFY(QApplication::quitOnLastWindowClosed());
    LoginWidget login;
    CloseCounter counter;
    // Installed before show, so every Close event delivered to the login is counted.
    login.installEventFilter(&counter);
    login.show();
    QVERIFY(QTest::qWaitForWindowExposed(&login));

    QPointer<QWidget> opened;
    bool rightWindow = false;
    bool loginHiddenWhileOpen = false;
    // Runs when the login opens a window. It keeps the window in a QPointer so its later deletion
    // shows as null, checks the window's type, and records whether the login was hidden at that
    // moment.
    connect(&login, &LoginWidget::windowOpened, &login, [&](QWidget *window) {
        opened = window;
        rightWindow = engineering ? qobject_cast<MainWidget *>(opened) != nullptr
                                  : qobject_cast<UserMainWidget *>(opened) != nullptr;
        loginHiddenWhileOpen = login.isHidden();
        // The user closes the window a moment later.
        QTimer::singleShot(100, [&] {
            if (opened)
                opened->close();
        });
    });
    // A zero-delay timer makes the typing and the click happen only after exec() has started the
    // event loop.
    QTimer::singleShot(0, &login, [&] {
        login.findChild<QLineEdit *>(QStringLiteral("accountEdit"))->setText(account);
        login.findChild<QLineEdit *>(QStringLiteral("pwdEdit"))->setText(password);
        login.findChild<QPushButton *>(QStringLiteral("loginBtn"))->click();
    });
    // The watchdog only ends a hang: building the engineering window with
    // all its pages takes well over a minute on a loaded machine.
    bool timedOut = false;
    QTimer watchdog;
    watchdog.setSingleShot(true);
    // Exit code 99 together with timedOut tells a hang apart from a normal end with code 0.
    connect(&watchdog, &QTimer::timeout, [&] {
        timedOut = true;
        QCoreApplication::exit(99);
    });
    // 600000 ms, i.e. ten minutes.
    watchdog.start(600000);

    // Returns 0 when the last window closes, or 99 from the watchdog.
    const int rc = QApplication::exec();
    watchdog.stop();
    QVERIFY(!timedOut);
    QCOMPARE(rc, 0);
    QVERIFY(rightWindow);
    QVERIFY(loginHiddenWhileOpen);
    // The opened window deleted itself and its destruction closed the login.
    QVERIFY(opened.isNull());
    QVERIFY(login.isHidden());
    // The login must receive exactly one Close event.
    QCOMPARE(counter.closes, 1);
    // No top-level widget may remain visible; a failure prints that widget's object name.
    for (QWidget *w : QApplication::topLevelWidgets())
        QVERIFY2(!w->isVisible(), qPrintable(w->objectName()));
}

QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
