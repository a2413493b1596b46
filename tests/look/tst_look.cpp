// The look of every window the tool opens, built as the tool builds it, in
// the tool's style ("windows" and ":/style.qss") and the installed fonts: at
// its opening size every text is whole, inside what its parents show, and
// readable (contrast 4.5:1). One picture per window page goes to the folder
// the test prints, for a reviewer's eyes.

#include "aging/agingtest.h"
#include "aging/agingtestmatrix.h"
#include "aging/displaytemperature.h"
#include "app/startup.h"
#include "canfd_user/axis3.h"
#include "canfd_user/k12_canfdota.h"
#include "canfd_user/k12_loginwidget.h"
#include "canfd_user/k12_usermainwidget.h"
#include "canfd_user/k12_userrealtimecurve.h"
#include "canfd_user/testcanfd.h"
#include "engineering/calibrationwidget.h"
#include "engineering/usbotaupdate.h"
#include "links/portnames.h"
#include "shell/axisplot.h"
#include "shell/errordata.h"
#include "shell/loginsettings.h"
#include "shell/loginwidget.h"
#include "shell/mainwidget.h"
#include "shell/seams.h"
#include "shell/statestyle.h"
#include "shell/widget.h"
#include "teststation/debugwidget.h"
#include "teststation/singlemotorcontrol.h"
#include "tests/look/lookcheck.h"
#include "tests/support/fakeprompts.h"
#include "tools/pty/ptypair.h"
#include "usermode/jointcontrolpage.h"
#include "usermode/usermainwidget.h"
#include "usermode/userplot.h"
#include "usermode/userrealtimecurve.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFontDatabase>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRawFont>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStyle>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

struct WindowKind
{
    std::function<QWidget *()> make;
    QSize openingSize; // the form's size
};

const QMap<QString, WindowKind> &windowKinds()
{
    static const QMap<QString, WindowKind> kinds{
        {QStringLiteral("LoginWidget"), {[] { return new LoginWidget; }, {800, 600}}},
        {QStringLiteral("MainWidget"), {[] { return new MainWidget; }, {1049, 775}}},
        {QStringLiteral("ErrorData"), {[] { return new ErrorData; }, {507, 383}}},
        {QStringLiteral("AxisPlot"), {[] { return new AxisPlot(3); }, {600, 900}}},
        {QStringLiteral("DisplayTemperature"), {[] { return new DisplayTemperature; }, {520, 237}}},
        {QStringLiteral("UserMainWidget"), {[] { return new UserMainWidget; }, {1046, 741}}},
        {QStringLiteral("UserPlot"), {[] { return new UserPlot; }, {721, 729}}},
        {QStringLiteral("UserRealTimeCurve"), {[] { return new UserRealTimeCurve; }, {726, 684}}},
        {QStringLiteral("K12_LoginWidget"), {[] { return new K12_LoginWidget; }, {800, 600}}},
        {QStringLiteral("K12_UserMainWidget"), {[] { return new K12_UserMainWidget; }, {1007, 746}}},
        {QStringLiteral("K12_UserRealTimeCurve"), {[] { return new K12_UserRealTimeCurve; }, {726, 684}}},
        {QStringLiteral("Axis3"), {[] { return new Axis3; }, {816, 584}}},
        {QStringLiteral("TestCanFd"), {[] { return new TestCanFd; }, {642, 488}}},
    };
    return kinds;
}

// Prints every finding (a failure message would be cut) and says how many.
QString joined(const QStringList &findings)
{
    for (const QString &finding : findings)
        qWarning().noquote() << finding;
    return QStringLiteral("%1 findings, listed above").arg(findings.size());
}

} // namespace

class TestLook : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void windowOpensWholeAndReadable_data();
    void windowOpensWholeAndReadable();
    void calibrationAfterConnectKeepsTheWindowSize();
    void stateLabelsStayReadable_data();
    void stateLabelsStayReadable();
    void hubOnlineAfterUpgradeReconnect();
    void agingHighestTemperatureReadable();
    void filledTextsReadWhole_data();
    void filledTextsReadWhole();

private:
    // Shows the window, checks its opening size and looks at every page.
    QStringList openAndCheck(const QString &name, QWidget *window, const QSize &openingSize, bool allPages);
    QStringList examineNow(const QString &name, QWidget *window, const QString &view);

    QTemporaryDir m_dir;
    seams::ScopedActionFolder m_actionFolder{m_dir.path()};
    ScopedLoginSettingsPath m_loginSettings{m_dir.filePath(QStringLiteral("login.ini"))};
    FakePrompts m_prompts;
    QString m_pictures;
};

void TestLook::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY(startup::applyLook(*qApp));

    // The metrics must be those of a real CJK font, as the set-up installs
    // (fonts-noto-cjk): a missing font would measure boxes.
    QLabel probe(QStringLiteral("设备在线"));
    probe.ensurePolished();
    const QRawFont cjk = QRawFont::fromFont(probe.font(), QFontDatabase::SimplifiedChinese);
    const QString family = cjk.isValid() ? cjk.familyName() : QString();
    const bool real = cjk.isValid() && cjk.supportsCharacter(QChar(0x8BBE))
                      && QFontDatabase::families(QFontDatabase::SimplifiedChinese).contains(family);
    QVERIFY2(real, qPrintable(QStringLiteral("no installed CJK font for \"%1\" (found \"%2\"): install fonts-noto-cjk "
                                             "(scripts/setup-debian.sh)")
                                  .arg(probe.font().family(), family)));
    qInfo("Chinese text is measured with \"%s\"", qPrintable(family));

    m_pictures = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("look-pictures"));
    QDir(m_pictures).removeRecursively();
    QVERIFY(QDir().mkpath(m_pictures));
    qInfo("Pictures of the windows: %s", qPrintable(m_pictures));
}

QStringList TestLook::examineNow(const QString &name, QWidget *window, const QString &view)
{
    look::LookCheck checker(name, window, m_pictures);
    checker.examine(view);
    return checker.findings();
}

QStringList TestLook::openAndCheck(const QString &name, QWidget *window, const QSize &openingSize, bool allPages)
{
    window->show();
    if (!QTest::qWaitForWindowExposed(window))
        return {QStringLiteral("%1 was never shown").arg(name)};
    QStringList findings;
    if (window->size() != openingSize)
        findings << QStringLiteral("%1 opens at %2 x %3, its form is %4 x %5 (least size %6 x %7)")
                        .arg(name)
                        .arg(window->width())
                        .arg(window->height())
                        .arg(openingSize.width())
                        .arg(openingSize.height())
                        .arg(window->minimumSizeHint().width())
                        .arg(window->minimumSizeHint().height());
    const QSize least = window->minimumSize().expandedTo(window->minimumSizeHint());
    if (least.width() > openingSize.width() || least.height() > openingSize.height())
        findings << QStringLiteral("%1 cannot be made as small as %2 x %3: its least size is %4 x %5")
                        .arg(name)
                        .arg(openingSize.width())
                        .arg(openingSize.height())
                        .arg(least.width())
                        .arg(least.height());
    if (qEnvironmentVariableIsSet("LOOK_DEBUG")) {
        std::function<void(QWidget *, int)> dump = [&](QWidget *w, int depth) {
            const QSize m = w->minimumSizeHint().expandedTo(w->minimumSize());
            if (depth < 9 && (m.width() > 400 || m.height() > 300))
                qInfo("%s%s \"%s\" min %d x %d hint %d x %d size %d x %d", qPrintable(QString(depth * 2, QLatin1Char(' '))),
                      w->metaObject()->className(), qPrintable(w->objectName()), m.width(), m.height(),
                      w->sizeHint().width(), w->sizeHint().height(), w->width(), w->height());
            for (QWidget *c : w->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
                dump(c, depth + 1);
        };
        dump(window, 0);
    }
    look::LookCheck checker(name, window, m_pictures);
    if (allPages)
        checker.examineAllPages();
    else
        checker.examine(QString());
    return findings + checker.findings();
}

void TestLook::windowOpensWholeAndReadable_data()
{
    QTest::addColumn<QString>("name");
    for (auto it = windowKinds().cbegin(); it != windowKinds().cend(); ++it)
        QTest::newRow(qPrintable(it.key())) << it.key();
}

void TestLook::windowOpensWholeAndReadable()
{
    QFETCH(QString, name);
    const WindowKind &kind = windowKinds().value(name);
    std::unique_ptr<QWidget> window(kind.make());
    const QStringList findings = openAndCheck(name, window.get(), kind.openingSize, true);
    QVERIFY2(findings.isEmpty(), qPrintable(joined(findings)));
}

void TestLook::calibrationAfterConnectKeepsTheWindowSize()
{
    // What a connect shows on the calibration page: a 19-character serial
    // number, the hand's model, versions and id.
    MainWidget window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QSize opened = window.size();
    window.findChild<QPushButton *>(QStringLiteral("pb_calibrtion"))->click();
    auto *page = window.findChild<CalibrationWidget *>();
    QVERIFY(page);
    const QList<QPair<const char *, QString>> shown{
        {"label_port", QStringLiteral("KR2024W1234567890AB")},
        {"label_device_type", QStringLiteral("2")},
        {"label_sw_ver", QStringLiteral("V1.2.3.20240611")},
        {"label_hw_ver", QStringLiteral("V2.0.1.20240101")},
        {"label_device_id", QStringLiteral("2047")},
        {"label_connect_state", QStringLiteral("设备在线")},
    };
    for (const auto &[name, text] : shown) {
        auto *label = page->findChild<QLabel *>(QString::fromLatin1(name));
        QVERIFY2(label, name);
        label->setText(text);
    }
    QCoreApplication::processEvents();
    QCOMPARE(window.size(), opened);
    // The page's content still fits its room: nothing to scroll sideways.
    auto *area = page->findChild<QScrollArea *>(QStringLiteral("pageScrollArea"));
    QVERIFY(area);
    QVERIFY(!area->horizontalScrollBar()->isVisible());
    const QStringList findings = examineNow(QStringLiteral("MainWidget"), &window, QStringLiteral("/calibration connected"));
    QVERIFY2(findings.isEmpty(), qPrintable(joined(findings)));
}

void TestLook::stateLabelsStayReadable_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("style");
    QTest::addColumn<QString>("text");
    for (const QString &window : {QStringLiteral("UserMainWidget"), QStringLiteral("K12_UserMainWidget")}) {
        QTest::newRow(qPrintable(window + QStringLiteral(" online")))
            << window << QString::fromLatin1(statestyle::kOnline) << QStringLiteral("设备在线");
        QTest::newRow(qPrintable(window + QStringLiteral(" offline")))
            << window << QString::fromLatin1(statestyle::kOffline) << QStringLiteral("设备离线");
    }
}

void TestLook::stateLabelsStayReadable()
{
    // The connection state label in the styles the windows give it.
    QFETCH(QString, name);
    QFETCH(QString, style);
    QFETCH(QString, text);
    std::unique_ptr<QWidget> window(windowKinds().value(name).make());
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    auto *label = window->findChild<QLabel *>(QStringLiteral("label_connect_state"));
    QVERIFY(label);
    label->setStyleSheet(style);
    label->setText(text);
    const QStringList findings = examineNow(name, window.get(), QStringLiteral("/state ") + text);
    QVERIFY2(findings.isEmpty(), qPrintable(joined(findings)));
}

void TestLook::hubOnlineAfterUpgradeReconnect()
{
    // The upgrade drops the link (the hub shows "设备离线" in the offline
    // style) and reopens it: "设备在线" then looks as after any connect.
    PtyPair pty;
    QVERIFY(pty.isValid());
    tavro::ScopedExtraPortNames names({pty.slaveName()});
    auto window = std::make_unique<MainWidget>();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    window->findChild<QPushButton *>(QStringLiteral("pushButton_2"))->click();
    auto *hub = window->findChild<DebugWidget *>();
    QVERIFY(hub);
    // The hub's own state label, not one of a sub-page in its stack.
    QLabel *state = nullptr;
    for (QLabel *label : hub->findChildren<QLabel *>(QStringLiteral("label_connect_state"))) {
        bool inSubPage = false;
        for (QWidget *p = label->parentWidget(); p && p != hub; p = p->parentWidget())
            inSubPage = inSubPage || qobject_cast<QStackedWidget *>(p);
        if (!inSubPage)
            state = label;
    }
    QVERIFY(state);
    // Connected to the pty (no hand answers: the range warning is a fake
    // box), then an upgrade holds the link and takes it down and up.
    hub->UpdateSlot2();
    for (QComboBox *box : hub->findChildren<QComboBox *>(QStringLiteral("combo_serial_list"))) {
        bool inSubPage = false;
        for (QWidget *p = box->parentWidget(); p && p != hub; p = p->parentWidget())
            inSubPage = inSubPage || qobject_cast<QStackedWidget *>(p);
        if (!inSubPage)
            box->setCurrentIndex(box->findText(pty.slaveName()));
    }
    hub->on_btn_connect_clicked();
    QCOMPARE(state->text(), QStringLiteral("设备在线"));
    emit hub->upgradePage()->upgradeStarted();
    hub->resert_clicked(1, 0);
    QCOMPARE(state->text(), QStringLiteral("设备离线"));
    QStringList findings = examineNow(QStringLiteral("MainWidget"), window.get(), QStringLiteral("/hub offline"));
    hub->resert_clicked(0, 0);
    QCOMPARE(state->text(), QStringLiteral("设备在线"));
    QVERIFY(state->styleSheet().isEmpty()); // as after any connect
    findings += examineNow(QStringLiteral("MainWidget"), window.get(), QStringLiteral("/hub reconnected"));
    emit hub->upgradePage()->upgradeEnded(false);
    window.reset(); // the port closes before the pty goes
    QVERIFY2(findings.isEmpty(), qPrintable(joined(findings)));
}

void TestLook::agingHighestTemperatureReadable()
{
    MainWidget window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.findChild<QPushButton *>(QStringLiteral("pushButton_4"))->click();
    const auto stations = window.findChildren<AgingTest *>();
    QVERIFY(stations.size() >= 2);
    stations.at(0)->show_max_temp(39, 0); // normal
    stations.at(1)->show_max_temp(95, 0); // too hot
    QStringList findings = examineNow(QStringLiteral("MainWidget"), &window, QStringLiteral("/aging temperatures"));

    // The station's temperature window, as its button opens it.
    stations.at(0)->findChild<QPushButton *>(QStringLiteral("pb_check_ature"))->click();
    DisplayTemperature *temperatures = nullptr;
    for (QWidget *top : QApplication::topLevelWidgets()) {
        if (auto *shown = qobject_cast<DisplayTemperature *>(top); shown && shown->isVisible())
            temperatures = shown;
    }
    QVERIFY(temperatures);
    QVERIFY(QTest::qWaitForWindowExposed(temperatures));
    findings += examineNow(QStringLiteral("DisplayTemperature"), temperatures, QStringLiteral("/opened by a station"));
    temperatures->hide();
    QVERIFY2(findings.isEmpty(), qPrintable(joined(findings)));
}

namespace {

// A serial number as hands report it: 19 characters.
const QString kSerial = QStringLiteral("SIMHAND000000000002");

QString describeView(const QWidget *view)
{
    return QStringLiteral("%1 \"%2\"").arg(QString::fromLatin1(view->metaObject()->className()), view->objectName());
}

// What a tester reads at work: the hand's serial number and a three-digit
// highest temperature in every aging station, and in every log view a line as its page writes it (with the
// page's own time stamp where the page stamps its lines).
void fillAsAtWork(QWidget *window)
{
    for (AgingTest *station : window->findChildren<AgingTest *>()) {
        station->show_sn_clicked(kSerial);
        station->show_max_temp(100, 0);
        station->recv_test_log_clicked(QStringLiteral("2025-01-31_14-05-09 开始测试"));
    }
    for (Widget *page : window->findChildren<Widget *>())
        page->recv_log_clicked(QStringLiteral("测试结束, 共循环测试10次"));
    for (JointControlPage *page : window->findChildren<JointControlPage *>())
        page->recv_tester_log_clicked(QStringLiteral("测试结束，共循环10次"));
    const QString version = QStringLiteral("软件版本：V1.2.3.20240611, 硬件版本：V2.0.1.20240101, 序列号：") + kSerial;
    for (UsbOtaUpdate *page : window->findChildren<UsbOtaUpdate *>())
        page->showOtaUpdateLogClicket(version);
    for (K12_CanFdOta *page : window->findChildren<K12_CanFdOta *>())
        page->showOtaUpdateLogClicket(version);
    for (SingleMotorControl *station : window->findChildren<SingleMotorControl *>()) {
        station->appendLog(QStringLiteral("10#关节速度测试完成，速度 1234.5 步/秒"));
        // The instruments' views, with the lines their tests write.
        const QList<QPair<const char *, QString>> readings{
            {"te_strength", QStringLiteral("10#握力值12.345")},
            {"te_strength_2", QStringLiteral("10#握力值12.345")},
            {"te_displacement", QStringLiteral("10# 第一次 12.345, 第二次 12.346， 第三次 12.347")},
        };
        for (const auto &[name, line] : readings) {
            if (auto *view = station->findChild<QTextEdit *>(QString::fromLatin1(name)))
                view->append(line);
        }
    }
}

} // namespace

void TestLook::filledTextsReadWhole_data()
{
    QTest::addColumn<QString>("name");
    for (const char *name : {"MainWidget", "UserMainWidget", "K12_UserMainWidget"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

void TestLook::filledTextsReadWhole()
{
    QFETCH(QString, name);
    const WindowKind &kind = windowKinds().value(name);
    std::unique_ptr<QWidget> window(kind.make());
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    fillAsAtWork(window.get());
    // Every log view of the window holds its line (the station's log is
    // drained by its timer).
    const auto views = window->findChildren<QAbstractScrollArea *>();
    for (QAbstractScrollArea *view : views) {
        if (auto *rich = qobject_cast<QTextEdit *>(view))
            QTRY_VERIFY2(!rich->document()->isEmpty(), qPrintable(describeView(view) + QStringLiteral(" holds no line")));
        else if (auto *plain = qobject_cast<QPlainTextEdit *>(view))
            QTRY_VERIFY2(!plain->document()->isEmpty(), qPrintable(describeView(view) + QStringLiteral(" holds no line")));
    }
    QStringList findings = openAndCheck(name + QStringLiteral(" at work"), window.get(), kind.openingSize, true);

    // A station's temperature window with the station's log line.
    if (auto *station = window->findChild<AgingTest *>()) {
        station->findChild<QPushButton *>(QStringLiteral("pb_check_ature"))->click();
        DisplayTemperature *temperatures = nullptr;
        for (QWidget *top : QApplication::topLevelWidgets()) {
            if (auto *shown = qobject_cast<DisplayTemperature *>(top); shown && shown->isVisible())
                temperatures = shown;
        }
        QVERIFY(temperatures);
        QVERIFY(QTest::qWaitForWindowExposed(temperatures));
        temperatures->showTemperatures(std::vector<int8_t>(10, 39), kSerial);
        findings += examineNow(QStringLiteral("DisplayTemperature"), temperatures, QStringLiteral("/at work"));
        temperatures->hide();
    }
    QVERIFY2(findings.isEmpty(), qPrintable(joined(findings)));
}

QTEST_MAIN(TestLook)
#include "tst_look.moc"
