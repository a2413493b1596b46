// The CAN-FD login page: which input opens the CAN-FD user window, and the
// page's end with that window.

#include "canfd_user/k12_loginwidget.h"
#include "canfd_user/k12_usermainwidget.h"
#include "shell/loginsettings.h"
#include "tests/support/fakeprompts.h"

#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Provisioned into the settings file in initTestCase; routes_data treats only this pair, and
// kLetter typed in both fields, as routes that keep the page.
const QString kUser = QStringLiteral("kavrinx");
const QString kPassword = QStringLiteral("rudivo2024");
const QString kLetter = QStringLiteral("q");
// Passed unchanged to LoginSettings::provision.
constexpr int kIterations = 1000;
// Milliseconds allowed for the login check to finish.
constexpr int kWait = 120000;

// Counts the close events of the widget it filters.
class CloseCounter : public QObject
{
public:
    int count = 0;
    // Returns false, so each close event still reaches the page; the filter only counts them.
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Close)
            ++count;
        return false;
    }
};

} // namespace

class TestK12Login : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void form();
    void routes_data();
    void routes();
    void closingTheWindowClosesTheLogin();

private:
    // Declared before m_settings, so it is destroyed after it: the scoped settings path ends
    // before the temporary directory is removed.
    QTemporaryDir m_dir;
    std::unique_ptr<ScopedLoginSettingsPath> m_settings;
};

void TestK12Login::initTestCase()
{
    const QString path = m_dir.filePath(QStringLiteral("login.ini"));
    QString error;
    // Writes the file inside the temporary directory; on failure the error text becomes the
    // failure message.
    QVERIFY2(LoginSettings::provision(path, kUser, kPassword, kLetter, kIterations, &error), qPrintable(error));
    // For as long as this object lives, login settings are read from `path`.
    m_settings = std::make_unique<ScopedLoginSettingsPath>(path);
}

void TestK12Login::form()
{
    K12_LoginWidget page;
    QCOMPARE(page.objectName(), QStringLiteral("K12_LoginWidget"));
    QCOMPARE(page.windowTitle(), QStringLiteral("Form"));
    QCOMPARE(page.minimumSize(), QSize(800, 600));
    QCOMPARE(page.maximumSize(), QSize(800, 600));
    auto *account = page.findChild<QLineEdit *>(QStringLiteral("accountEdit"));
    auto *password = page.findChild<QLineEdit *>(QStringLiteral("pwdEdit"));
    auto *login = page.findChild<QPushButton *>(QStringLiteral("loginBtn"));
    QVERIFY(account && password && login);
    QCOMPARE(account->placeholderText(), QStringLiteral("用户"));
    QCOMPARE(password->placeholderText(), QStringLiteral("密码"));
    QCOMPARE(password->echoMode(), QLineEdit::Password);
    QCOMPARE(login->text(), QStringLiteral("登 录"));
    // Each line edit carries exactly one action.
    QCOMPARE(account->actions().size(), 1);
    QCOMPARE(password->actions().size(), 1);
    page.show();
    QVERIFY(!page.grab().isNull()); // paints its picture and veil
}

void TestK12Login::routes_data()
{
    QTest::addColumn<QString>("account");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("opens");
    // "opens" means the user window opens and the page hides; the rows show that the comparison is
    // case-sensitive and needs both fields.
    QTest::newRow("both empty") << QString() << QString() << true;
    QTest::newRow("engineering account") << kUser << kPassword << false;
    QTest::newRow("account with an upper-case letter") << QStringLiteral("Kavrinx") << kPassword << true;
    QTest::newRow("password with an upper-case letter") << kUser << QStringLiteral("Rudivo2024") << true;
    QTest::newRow("service letter in both") << kLetter << kLetter << false;
    QTest::newRow("service letter in one field") << kLetter << QString() << true;
    QTest::newRow("anything else") << QStringLiteral("操作员") << QStringLiteral("123") << true;
}

void TestK12Login::routes()
{
    QFETCH(QString, account);
    QFETCH(QString, password);
    QFETCH(bool, opens);
    FakePrompts prompts;
    K12_LoginWidget page;
    QSignalSpy checked(&page, &K12_LoginWidget::loginChecked);
    page.show();
    page.findChild<QLineEdit *>(QStringLiteral("accountEdit"))->setText(account);
    page.findChild<QLineEdit *>(QStringLiteral("pwdEdit"))->setText(password);
    QTest::mouseClick(page.findChild<QPushButton *>(QStringLiteral("loginBtn")), Qt::LeftButton);
    // The check may finish later than the click, so the test waits for exactly one loginChecked
    // before reading the result.
    QVERIFY(QTest::qWaitFor([&] { return checked.count() == 1; }, kWait));

    QPointer<QWidget> window = page.openedWindow();
    // The page is hidden exactly when a window was opened.
    QCOMPARE(bool(window), opens);
    QCOMPARE(page.isVisible(), !opens);
    // The password is not kept in the page once checked, whatever the route.
    QVERIFY(page.findChild<QLineEdit *>(QStringLiteral("pwdEdit"))->text().isEmpty());
    if (opens) {
        QVERIFY(qobject_cast<K12_UserMainWidget *>(window.data()));
        QVERIFY(window->isVisible());
        QVERIFY(!window->parentWidget());
        QVERIFY(window->testAttribute(Qt::WA_DeleteOnClose));
        // The window has no parent, so the test deletes it here; the QPointer keeps the earlier
        // checks from using a deleted window.
        delete window.data();
    } else {
        // Nothing else changes on the page.
        QCOMPARE(page.findChild<QLineEdit *>(QStringLiteral("accountEdit"))->text(), account);
        QVERIFY(page.findChild<QPushButton *>(QStringLiteral("loginBtn"))->isEnabled());
    }
    // No route raises any prompt.
    QCOMPARE(prompts.calls.size(), 0);
}

void TestK12Login::closingTheWindowClosesTheLogin()
{
    K12_LoginWidget page;
    QSignalSpy checked(&page, &K12_LoginWidget::loginChecked);
    page.show();
    // Both fields are empty, which the "both empty" row shows opens the window.
    QTest::mouseClick(page.findChild<QPushButton *>(QStringLiteral("loginBtn")), Qt::LeftButton);
    QVERIFY(QTest::qWaitFor([&] { return checked.count() == 1; }, kWait));
    QPointer<QWidget> window = page.openedWindow();
    QVERIFY(window);
    QVERIFY(!page.isVisible());
    // The filter is installed after the window opened, so only closes that come later are counted.
    CloseCounter closes;
    page.installEventFilter(&closes);
    window->close();
    // The window has WA_DeleteOnClose, so close() ends in its deletion, and the QPointer turns
    // null once that has run.
    QVERIFY(QTest::qWaitFor([&] { return window.isNull(); }, kWait));
    // The window's destruction closed the login page.
    QCOMPARE(closes.count, 1);
    QVERIFY(!page.isVisible());
}

QTEST_MAIN(TestK12Login)
#include "tst_k12login.moc"
