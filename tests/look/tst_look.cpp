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
#include "engineering/axis2.h"
#include "engineering/calibrationwidget.h"
#include "engineering/usbotaupdate.h"
#include "links/clock.h"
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
#include "tools/simhand/simhand.h"
#include "usermode/jointcontrolpage.h"
#include "usermode/usermainwidget.h"
#include "usermode/userplot.h"
#include "usermode/userrealtimecurve.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFontDatabase>
#include <QHelpEvent>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRawFont>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStyle>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTextEdit>
#include <QToolTip>
#include <QtTest>

#include <algorithm>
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
    void calibrationConnectedToAHandStaysWhole_data();
    void calibrationConnectedToAHandStaysWhole();
    void stateLabelsStayReadable_data();
    void stateLabelsStayReadable();
    void hubOnlineAfterUpgradeReconnect();
    void agingHighestTemperatureReadable();
    void filledTextsReadWhole_data();
    void filledTextsReadWhole();
    void longActionNamesWidenNothing_data();
    void longActionNamesWidenNothing();
    void actionNamesReadWholeInTooltips();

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

namespace {

// Ends waits that have failed on a loaded machine; never times a success.
constexpr int kHandWaitMs = 30000;

// A widget of a page as a reader finds it: its name, in a joint box with
// the box's joint.
QString nameOf(const QWidget *widget)
{
    QString name = widget->objectName();
    for (const QWidget *p = widget->parentWidget(); p; p = p->parentWidget()) {
        if (auto *box = qobject_cast<const Axis2 *>(p)) {
            name = QStringLiteral("#%1 %2").arg(box->jointIndex()).arg(name);
            break;
        }
    }
    return name;
}

QString placeText(const QRect &rect)
{
    return QStringLiteral("(%1, %2, %3 x %4)").arg(rect.x()).arg(rect.y()).arg(rect.width()).arg(rect.height());
}

// Every named widget the page shows (what the form builds), with where it
// stands in `window`.
QList<QPair<QWidget *, QRect>> placesOf(QWidget *page, QWidget *window)
{
    QList<QPair<QWidget *, QRect>> places;
    for (QWidget *widget : page->findChildren<QWidget *>()) {
        const QString name = widget->objectName();
        if (!widget->isVisible() || name.isEmpty() || name.startsWith(QLatin1String("qt_"))
            || name.startsWith(QLatin1String("pageScroll")))
            continue;
        places.append({widget, QRect(widget->mapTo(window, QPoint(0, 0)), widget->size())});
    }
    return places;
}

} // namespace

void TestLook::calibrationConnectedToAHandStaysWhole_data()
{
    QTest::addColumn<QByteArray>("serial");
    QTest::addColumn<bool>("widest");
    QTest::newRow("the simulated hand's positions and number move nothing")
        << QByteArray("SIMHAND000000000001") << false;
    // Wide capitals and digits, and every status value and position at the
    // widest a hand reports within its ranges.
    QTest::newRow("the widest number, status and positions show whole")
        << QByteArray("WMWMWMWMWMWM0000019") << true;
}

void TestLook::calibrationConnectedToAHandStaysWhole()
{
    // Connected as a user does, to a hand on a pty, with the page's poll
    // running: the hand's serial number, status and motor positions are
    // shown, and at the window's opening size every widget of the page
    // stays where it stood before the connect, whole, with nothing to
    // scroll sideways (a first click on a button lands where it was seen).
    QFETCH(QByteArray, serial);
    QFETCH(bool, widest);
    // The link's watchdog stands still: a loaded machine never drops it.
    tavro::ManualClock clock;
    tavro::ScopedClock scopedClock(clock);
    SimHand hand(widest ? 2046 : 1);
    QVERIFY(hand.isValid());
    hand.setSerialNumber(serial);
    if (widest) {
        hand.setModel(255);
        hand.setSoftwareVersion(255, 255, 255);
        hand.setHardwareVersion(255, 255, 255);
        hand.setErrorCode(0xFFFF);
        for (int joint = 1; joint <= 10; ++joint)
            hand.setMotorPosition(joint, 4096);
    }
    tavro::ScopedExtraPortNames ports({hand.portName()});

    auto window = std::make_unique<MainWidget>();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    const QSize opened = window->size();
    window->findChild<QPushButton *>(QStringLiteral("pb_calibrtion"))->click();
    auto *page = window->findChild<CalibrationWidget *>();
    QVERIFY(page);
    auto *area = page->findChild<QScrollArea *>(QStringLiteral("pageScrollArea"));
    QVERIFY(area);
    auto *combo = page->findChild<QComboBox *>(QStringLiteral("combo_serial_list"));
    QTRY_VERIFY_WITH_TIMEOUT(combo->findText(hand.portName()) >= 0, kHandWaitMs);
    combo->setCurrentIndex(combo->findText(hand.portName()));
    // Each look settles the layouts first (the scroll area resizes its
    // content on a posted request): places are taken as the grab shows them.
    QStringList findings = examineNow(QStringLiteral("MainWidget"), window.get(), QStringLiteral("/calibration before a connect"));
    const QList<QPair<QWidget *, QRect>> before = placesOf(page, window.get());

    page->findChild<QPushButton *>(QStringLiteral("btn_connect"))->click();
    auto *shownSerial = page->findChild<QLabel *>(QStringLiteral("label_port"));
    QTRY_COMPARE_WITH_TIMEOUT(shownSerial->text(), QString::fromLatin1(serial), kHandWaitMs);
    const QVector<quint16> positions = hand.motorPositions();
    const auto boxes = page->findChildren<Axis2 *>();
    QCOMPARE(boxes.size(), 10);
    for (Axis2 *box : boxes) {
        auto *shown = box->findChild<QLabel *>(QStringLiteral("label_pos_state"));
        QTRY_COMPARE_WITH_TIMEOUT(shown->text(), QString::number(positions.at(box->jointIndex() - 1)), kHandWaitMs);
    }
    if (widest)
        QTRY_COMPARE_WITH_TIMEOUT(page->findChild<QLabel *>(QStringLiteral("label_sw_ver"))->text(),
                                  QStringLiteral("255.255.255"), kHandWaitMs);
    findings += examineNow(QStringLiteral("MainWidget"), window.get(),
                                      QStringLiteral("/calibration connected to ") + QString::fromLatin1(serial));
    if (window->size() != opened)
        findings << QStringLiteral("the window went from %1 x %2 to %3 x %4")
                        .arg(opened.width()).arg(opened.height()).arg(window->width()).arg(window->height());
    if (area->horizontalScrollBar()->isVisible())
        findings << QStringLiteral("the page scrolls sideways: its content is %1 wide in a view of %2")
                        .arg(area->widget()->width()).arg(area->viewport()->width());
    const QRect view = area->viewport()->rect();
    for (const auto &[widget, was] : before) {
        const QRect now(widget->mapTo(window.get(), QPoint(0, 0)), widget->size());
        if (now != was)
            findings << QStringLiteral("%1 moved from %2 to %3").arg(nameOf(widget), placeText(was), placeText(now));
        const QRect inView(widget->mapTo(area->viewport(), QPoint(0, 0)), widget->size());
        if (!view.contains(inView))
            findings << QStringLiteral("%1 is cut at the edge of the page's view").arg(nameOf(widget));
    }
    window.reset(); // the port closes before the pty goes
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

namespace {

// An action file of `names`, with the twelve keys the CAN-FD page needs (the
// ten-joint pages read the first ten).
bool writeLibrary(const QString &folder, const QStringList &names)
{
    QJsonArray array;
    for (const QString &name : names) {
        QJsonObject action{{QStringLiteral("name"), name}};
        for (int joint = 1; joint <= 12; ++joint)
            action.insert(QStringLiteral("pos_axis_%1").arg(joint), 100 * joint);
        array.append(action);
    }
    QFile file(QDir(folder).filePath(QStringLiteral("actions.json")));
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(QJsonDocument(array).toJson()) > 0;
}

bool isActionCombo(const QComboBox *combo)
{
    static const QRegularExpression names(
        QStringLiteral("^(combo_action_player_list|combo_tester_action_list_\\d|cBox_action_\\d)$"));
    return names.match(combo->objectName()).hasMatch();
}

// Makes `widget` visible: every stack and tab above it shows the page that
// holds it.
void reveal(QWidget *widget)
{
    for (QWidget *child = widget, *parent = widget->parentWidget(); parent;
         child = parent, parent = parent->parentWidget()) {
        if (auto *stack = qobject_cast<QStackedWidget *>(parent)) {
            if (auto *tabs = qobject_cast<QTabWidget *>(stack->parentWidget()))
                tabs->setCurrentWidget(child);
            else
                stack->setCurrentWidget(child);
        }
    }
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::processEvents();
    }
}

// Where every action drop-down of the window lies when it is shown, with the
// size of the window and whether a scroll area around it scrolls sideways.
QStringList actionComboPlaces(QWidget *window)
{
    QStringList places;
    int n = 0;
    for (QComboBox *combo : window->findChildren<QComboBox *>()) {
        if (!isActionCombo(combo))
            continue;
        reveal(combo);
        QString place = QStringLiteral("%1 %2: width %3, column at %4, window %5 x %6")
                            .arg(n++)
                            .arg(combo->objectName())
                            .arg(combo->width())
                            .arg(combo->mapTo(window, QPoint(0, 0)).x())
                            .arg(window->width())
                            .arg(window->height());
        for (QWidget *p = combo->parentWidget(); p; p = p->parentWidget()) {
            if (auto *area = qobject_cast<QAbstractScrollArea *>(p); area && area->horizontalScrollBar()->isVisible())
                place += QStringLiteral(", %1 \"%2\" scrolls sideways").arg(area->metaObject()->className(), area->objectName());
        }
        places << place;
    }
    return places;
}

} // namespace

void TestLook::longActionNamesWidenNothing_data()
{
    QTest::addColumn<QString>("name");
    for (const char *name : {"MainWidget", "UserMainWidget", "K12_UserMainWidget"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

void TestLook::longActionNamesWidenNothing()
{
    // The same window with a library of short names and with one of names as
    // long as a page lists (256 characters): every action drop-down has the
    // same width and place, no column and no window grows, nothing scrolls
    // sideways that did not before.
    QFETCH(QString, name);
    const WindowKind &kind = windowKinds().value(name);
    const QStringList shortNames{QStringLiteral("握拳"), QStringLiteral("张开"), QStringLiteral("OK")};
    const QStringList longNames{QStringLiteral("pose-1-").leftJustified(256, QLatin1Char('n')),
                                QStringLiteral("动作2").leftJustified(256, QChar(0x63E1)),
                                QStringLiteral("pose 3 ").repeated(37).left(256)};
    QStringList places[2];
    for (int round = 0; round < 2; ++round) {
        QVERIFY(writeLibrary(m_dir.path(), round == 0 ? shortNames : longNames));
        std::unique_ptr<QWidget> window(kind.make());
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        // The user windows list the library when asked to.
        if (auto *refresh = window->findChild<QPushButton *>(QStringLiteral("btn_update_actions")))
            refresh->click();
        const auto combos = window->findChildren<QComboBox *>();
        const bool listed = std::any_of(combos.cbegin(), combos.cend(), [&](const QComboBox *combo) {
            return isActionCombo(combo) && combo->findText((round == 0 ? shortNames : longNames).first()) >= 0;
        });
        QVERIFY(listed);
        places[round] = actionComboPlaces(window.get());
        if (round == 1)
            examineNow(name, window.get(), QStringLiteral("/long action names")); // a picture for the eye
    }
    QVERIFY(!places[0].isEmpty());
    QCOMPARE(places[1], places[0]);
}

namespace {

// The tooltip shown now, as the user reads it; empty when none is shown.
QString shownTooltip(QRect *geometry)
{
    if (!QToolTip::isVisible())
        return QString();
    for (QWidget *top : QApplication::topLevelWidgets()) {
        if (top->inherits("QTipLabel") && top->isVisible())
            *geometry = top->geometry();
    }
    QTextDocument document;
    document.setHtml(QToolTip::text());
    return document.toPlainText().remove(QChar(0x200B)); // places to wrap, not text
}

} // namespace

void TestLook::actionNamesReadWholeInTooltips()
{
    // A name the box cannot show whole reads whole in the tooltip, on the box
    // and on its entry in the open list: as plain text (markup shown, blanks
    // kept), no wider than the screen however long.
    const QString markup = QStringLiteral("<b>握拳</b> &amp;  x");
    const QString longName = QStringLiteral("pose-1-").leftJustified(256, QLatin1Char('n'));
    const QString emoji = QLatin1Char('x') + QString::fromUtf8("\xF0\x9F\x96\x90").repeated(40); // surrogate pairs
    QVERIFY(writeLibrary(m_dir.path(), {markup, longName, emoji}));
    MainWidget window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto *combo = window.findChild<QComboBox *>(QStringLiteral("combo_action_player_list"));
    QVERIFY(combo);
    reveal(combo);
    const QRect screen = combo->screen()->geometry();

    for (const QString &name : {markup, longName, emoji}) {
        combo->setCurrentIndex(combo->findText(name));
        QCOMPARE(combo->currentText(), name);
        QHelpEvent onBox(QEvent::ToolTip, combo->rect().center(), combo->mapToGlobal(combo->rect().center()));
        QApplication::sendEvent(combo, &onBox);
        QRect tip;
        QCOMPARE(shownTooltip(&tip), name);
        // A place to wrap never falls inside a character.
        const QString raw = QToolTip::text();
        for (qsizetype i = 0; i < raw.size(); ++i)
            QVERIFY(!raw.at(i).isHighSurrogate() || (i + 1 < raw.size() && raw.at(i + 1).isLowSurrogate()));
        QVERIFY2(tip.width() <= screen.width(), qPrintable(QStringLiteral("tooltip %1 wide on a screen of %2")
                                                               .arg(tip.width())
                                                               .arg(screen.width())));
        QToolTip::hideText();
    }

    // An aging station's narrow box opens a wider list, which holds the
    // whole names.
    combo = window.findChild<QComboBox *>(QStringLiteral("cBox_action_1"));
    QVERIFY(combo);
    reveal(combo);
    combo->showPopup();
    QAbstractItemView *list = combo->view();
    QTRY_VERIFY(list->isVisible());
    QVERIFY(list->width() > combo->width());
    const QModelIndex entry = list->model()->index(combo->findText(longName), 0);
    QCOMPARE(entry.data().toString(), longName);
    list->scrollTo(entry);
    const QPoint at = list->visualRect(entry).center();
    QHelpEvent onEntry(QEvent::ToolTip, at, list->viewport()->mapToGlobal(at));
    QApplication::sendEvent(list->viewport(), &onEntry);
    QRect tip;
    QCOMPARE(shownTooltip(&tip), longName);
    QVERIFY(tip.width() <= screen.width());
    QToolTip::hideText();
    combo->hidePopup();
}

QTEST_MAIN(TestLook)
#include "tst_look.moc"
