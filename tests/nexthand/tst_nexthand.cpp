// Every kind of page that owns a serial link, on a production line: one hand
// after another on the same page, a hand whose device id is changed, what
// the first poll tick after a connect makes of a port where nothing answers
// and of a hand that answers late, and the hand that restarts after a
// firmware upgrade on the pages that host one. Each page runs its own
// poll, as it does for a user; the pages are driven by their buttons and
// read from their labels, the hands are simulated on real ptys, and the 15 s
// watchdog runs on a clock that only the test moves.

#include "aging/agingtest.h"
#include "engineering/calibrationwidget.h"
#include "engineering/seletewidget.h"
#include "engineering/usbotaupdate.h"
#include "links/clock.h"
#include "links/portnames.h"
#include "links/timescale.h"
#include "shell/seams.h"
#include "shell/widget.h"
#include "teststation/debugwidget.h"
#include "tests/support/fakeprompts.h"
#include "tests/support/pageform.h"
#include "tools/simhand/simhand.h"
#include "usermode/usercontrolnewwidget.h"
#include "usermode/usermainwidget.h"

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSerialPort>
#include <QSignalSpy>
#include <QSlider>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QtTest>

#include <algorithm>
#include <functional>
#include <memory>

namespace {

// A bound against a hang only, sized for a loaded machine.
constexpr int kWaitMs = 120000;

// What a hand tells about itself, as the pages show it.
struct Identity
{
    int id;
    QString serial;   // empty: the hand does not answer the serial-number read
    QString software;
};

const Identity kHandA{1, QStringLiteral("AAAAAAAAAAAAAAAAAA1"), QStringLiteral("1.1.1")};
// Hand A once an upgrade has put a new image in.
const Identity kHandAUpgraded{1, QStringLiteral("AAAAAAAAAAAAAAAAAA1"), QStringLiteral("1.2.0")};
const Identity kHandB{2, QStringLiteral("BBBBBBBBBBBBBBBBBB2"), QStringLiteral("2.2.2")};

void describe(SimHand &hand, const Identity &who)
{
    hand.setDeviceId(quint16(who.id));
    hand.setSerialNumber(who.serial.toLatin1());
    const QStringList v = who.software.split(QLatin1Char('.'));
    hand.setSoftwareVersion(quint8(v[0].toInt()), quint8(v[1].toInt()), quint8(v[2].toInt()));
}

template <typename T>
T *find(QWidget *in, const char *name)
{
    return in ? in->findChild<T *>(QString::fromLatin1(name)) : nullptr;
}

QString textOf(QWidget *in, const char *name)
{
    if (auto *label = find<QLabel>(in, name))
        return label->text();
    if (auto *edit = find<QLineEdit>(in, name))
        return edit->text();
    return QStringLiteral("<no %1>").arg(QString::fromLatin1(name));
}

QList<int> valuesOf(const QList<QSlider *> &sliders)
{
    QList<int> out;
    for (const QSlider *slider : sliders)
        out << slider->value();
    return out;
}

bool allEnabled(const QList<QSlider *> &sliders, bool enabled)
{
    return std::all_of(sliders.cbegin(), sliders.cend(),
                       [enabled](const QSlider *slider) { return slider->isEnabled() == enabled; });
}

// The picture of a slider like `like` (its kind and size, beside it in its
// parent, so drawn on the same background) standing at `value`, taking
// input or not.
QImage sliderPicture(const QSlider *like, int value, bool enabled)
{
    QSlider slider(like->orientation(), like->parentWidget());
    slider.hide();
    slider.setRange(like->minimum(), like->maximum());
    slider.resize(like->size());
    slider.setValue(value);
    slider.setEnabled(enabled);
    return slider.grab().toImage();
}

// Whether every slider shows `values` (joint 1 first) in the look of a
// slider that takes input (enabled) or not.
bool picturesShow(const QList<QSlider *> &sliders, const QList<int> &values, bool enabled)
{
    for (int i = 0; i < sliders.size(); ++i)
        if (sliders[i]->grab().toImage() != sliderPicture(sliders[i], values.value(i), enabled))
            return false;
    return true;
}

// One page that owns a link, seen as its user sees it.
class Owner
{
public:
    virtual ~Owner() = default;

    // Picks the port once the page's poll has listed it and presses the
    // page's connect button.
    bool pressConnect(const QString &port)
    {
        auto *ports = find<QComboBox>(area(), portBox());
        if (!ports || !QTest::qWaitFor([&] { return ports->findText(port) >= 0; }, kWaitMs))
            return false;
        ports->setCurrentIndex(ports->findText(port));
        find<QPushButton>(area(), connectButton())->click();
        return true;
    }
    // True once the page shows itself connected.
    bool connectTo(const QString &port)
    {
        return pressConnect(port) && QTest::qWaitFor([this] { return showsConnected(); }, kWaitMs);
    }
    void disconnect() { find<QPushButton>(area(), disconnectButton())->click(); }
    virtual bool showsConnected() = 0;
    // The identity as far as the page shows it, field by field.
    virtual QStringList shown() = 0;
    virtual QStringList expected(const Identity &who) = 0;
    // Has the hand report a new value that the page shows from its poll
    // and waits until the page shows it: a reply of the hand came in after
    // this call began.
    virtual bool hears(SimHand &hand, int round) = 0;
    // Writes a new device id to the hand the way the page offers it.
    virtual void writeDeviceId(int) {}
    // Warnings that this page's connect gives when the hand does not answer
    // its reads within their waits (a silent hand, or one that a loaded
    // machine did not let answer in time).
    virtual QStringList silentConnectWarnings() { return {}; }
    // The firmware upgrade page the page hosts, if any.
    virtual UsbOtaUpdate *upgradePage() { return nullptr; }
    // The joint sliders the page sets from the hand's positions, joint 1
    // first; none where the page has none.
    virtual QList<QSlider *> handSliders() { return {}; }

protected:
    virtual QWidget *area() = 0;
    virtual const char *portBox() { return "combo_serial_list"; }
    virtual const char *connectButton() { return "btn_connect"; }
    virtual const char *disconnectButton() { return "btn_disconnect"; }

    bool labelShowsSoon(const char *name, const QString &text)
    {
        return QTest::qWaitFor([&] { return textOf(area(), name) == text; }, kWaitMs);
    }
    bool showsOnline()
    {
        return textOf(area(), "label_connect_state") == QStringLiteral("设备在线")
               && find<QPushButton>(area(), disconnectButton())->isEnabled();
    }
};

class MainPageOwner : public Owner
{
public:
    bool showsConnected() override { return showsOnline(); }
    QStringList shown() override { return {textOf(&page, "label_device_id"), textOf(&page, "label_sw_ver")}; }
    QStringList expected(const Identity &who) override { return {QString::number(who.id), who.software}; }
    bool hears(SimHand &hand, int round) override
    {
        hand.setTemperature(1, qint8(30 + round));
        return labelShowsSoon("line_detail_motor_temp", QString::number(30 + round));
    }
    QStringList silentConnectWarnings() override { return {QStringLiteral("读取位置范围失败,将使用默认值360°")}; }

protected:
    QWidget *area() override { return &page; }
    Widget page;
};

class CalibrationOwner : public Owner
{
public:
    bool showsConnected() override { return showsOnline(); }
    QStringList shown() override
    {
        return {textOf(&page, "label_device_id"), textOf(&page, "label_sw_ver"), textOf(&page, "label_port")};
    }
    QStringList expected(const Identity &who) override
    {
        return {QString::number(who.id), who.software, who.serial};
    }
    bool hears(SimHand &hand, int round) override
    {
        hand.setErrorCode(quint16(0x100 + round));
        return labelShowsSoon("label_error_code", QStringLiteral("0x") + QString::number(0x100 + round, 16));
    }
    void writeDeviceId(int id) override
    {
        find<QLineEdit>(&page, "le_deviceid")->setText(QString::number(id));
        find<QPushButton>(&page, "pb_deviceid")->click();
    }

protected:
    QWidget *area() override { return &page; }
    CalibrationWidget page;
};

class HubOwner : public Owner
{
public:
    bool showsConnected() override { return showsOnline(); }
    QStringList shown() override { return {textOf(area(), "label_sw_ver"), textOf(area(), "label_sn")}; }
    QStringList expected(const Identity &who) override { return {who.software, who.serial}; }
    bool hears(SimHand &hand, int round) override
    {
        // The station sub-page shows the temperatures the hub's poll brings.
        hand.setTemperature(1, qint8(30 + round));
        return QTest::qWaitFor([&] { return textOf(&page, "label_ver_1") == QString::number(30 + round); },
                               kWaitMs);
    }
    void writeDeviceId(int id) override
    {
        // The register editor's write of address 5 of joint 1.
        emit page.registerPage()->selete_parameters_signal(1, 5, id);
    }
    QStringList silentConnectWarnings() override { return {QStringLiteral("读取位置范围失败,将使用默认值360°")}; }
    UsbOtaUpdate *upgradePage() override { return page.upgradePage(); }

protected:
    // The hub's own column; its sub-pages have widgets of the same names.
    QWidget *area() override
    {
        return pageForm(&page)->findChild<QWidget *>(QStringLiteral("widget"), Qt::FindDirectChildrenOnly);
    }
    DebugWidget page;
};

class UserWindowOwner : public Owner
{
public:
    bool showsConnected() override { return showsOnline(); }
    QStringList shown() override
    {
        return {textOf(&window, "label_device_id"), textOf(&window, "label_sw_ver"),
                textOf(&window, "label_port")};
    }
    QStringList expected(const Identity &who) override
    {
        return {QString::number(who.id), who.software, who.serial};
    }
    bool hears(SimHand &hand, int round) override
    {
        hand.setErrorCode(quint16(0x100 + round));
        return labelShowsSoon("label_error", QString::number(0x100 + round));
    }
    UsbOtaUpdate *upgradePage() override { return window.otaPage; }
    QList<QSlider *> handSliders() override
    {
        QList<QSlider *> out;
        for (int joint = 1; joint <= 10; ++joint)
            out << window.controlPage->jointSlider(joint);
        return out;
    }

protected:
    QWidget *area() override { return &window; }
    UserMainWidget window;
};

class AgingStationOwner : public Owner
{
public:
    AgingStationOwner() { station.show(); }
    bool showsConnected() override
    {
        return textOf(&station, "label_staus") == QStringLiteral("已连接")
               && find<QPushButton>(&station, "pb_disconnect")->isEnabled();
    }
    QStringList shown() override { return {textOf(&station, "le_sn")}; }
    QStringList expected(const Identity &who) override { return {who.serial}; }
    bool hears(SimHand &hand, int round) override
    {
        // The station shows the highest temperature of its last poll.
        for (int joint = 2; joint <= 10; ++joint)
            hand.setTemperature(joint, 20);
        hand.setTemperature(1, qint8(30 + round));
        return labelShowsSoon("label_staus_2", QStringLiteral("%1度").arg(30 + round));
    }

protected:
    QWidget *area() override { return &station; }
    const char *portBox() override { return "cBox_num"; }
    const char *connectButton() override { return "pb_connect"; }
    const char *disconnectButton() override { return "pb_disconnect"; }
    AgingTest station{1};
};

std::unique_ptr<Owner> makeOwner(const QString &kind)
{
    if (kind == QLatin1String("main page"))
        return std::make_unique<MainPageOwner>();
    if (kind == QLatin1String("calibration"))
        return std::make_unique<CalibrationOwner>();
    if (kind == QLatin1String("hub"))
        return std::make_unique<HubOwner>();
    if (kind == QLatin1String("user window"))
        return std::make_unique<UserWindowOwner>();
    return std::make_unique<AgingStationOwner>();
}

const QStringList kOwners{QStringLiteral("main page"), QStringLiteral("calibration"), QStringLiteral("hub"),
                          QStringLiteral("user window"), QStringLiteral("aging station")};

} // namespace

class TestNextHand : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();

    void nextHandIsHeardByItsOwnId_data();
    void nextHandIsHeardByItsOwnId();
    void deviceIdChangeIsFollowed_data();
    void deviceIdChangeIsFollowed();
    void firstTickAfterTheConnect_data();
    void firstTickAfterTheConnect();
    void handRestartedByAnUpgrade_data();
    void handRestartedByAnUpgrade();

private:
    QStringList warnings() const;
    // The warnings other than those of a connect whose reads went
    // unanswered: a lost link, a refused open.
    QStringList linkWarnings(Owner &owner) const;
    // Moves the watchdog's clock by 10 s twice, each time until the page has
    // taken in a reply of the hand since: 20 s, past the watchdog's 15 s.
    bool staysOnlineWhileTheClockMoves(Owner &owner, SimHand &hand);

    tavro::ManualClock m_clock;
    tavro::ScopedClock m_useClock{m_clock};
    FakePrompts m_prompts;
    QTemporaryDir m_dir;
    std::unique_ptr<seams::ScopedActionFolder> m_actionFolder;
};

void TestNextHand::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QFile library(m_dir.filePath(QStringLiteral("actions.json")));
    QVERIFY(library.open(QIODevice::WriteOnly));
    QCOMPARE(library.write("[]"), qint64(2));
    library.close();
    m_actionFolder = std::make_unique<seams::ScopedActionFolder>(m_dir.path());
}

void TestNextHand::init()
{
    m_prompts.clear();
}

QStringList TestNextHand::warnings() const
{
    QStringList out;
    for (const FakePrompts::Call &c : m_prompts.calls)
        if (c.kind == QLatin1String("warning") || c.kind == QLatin1String("critical"))
            out << c.text;
    return out;
}

QStringList TestNextHand::linkWarnings(Owner &owner) const
{
    QStringList out = warnings();
    for (const QString &allowed : owner.silentConnectWarnings())
        out.removeAll(allowed);
    return out;
}

bool TestNextHand::staysOnlineWhileTheClockMoves(Owner &owner, SimHand &hand)
{
    for (int round = 1; round <= 2; ++round) {
        m_clock.advance(10000);
        if (!owner.hears(hand, round))
            return false;
    }
    return owner.showsConnected();
}

void TestNextHand::nextHandIsHeardByItsOwnId_data()
{
    QTest::addColumn<QString>("owner");
    QTest::addColumn<bool>("serialAnswered");   // hand B answers the serial-number read
    for (const QString &owner : kOwners) {
        QTest::newRow(qPrintable(owner + QStringLiteral(": hand B by its id, its identity shown")))
            << owner << true;
        QTest::newRow(qPrintable(owner + QStringLiteral(": hand B without a serial number shows none")))
            << owner << false;
    }
}

void TestNextHand::nextHandIsHeardByItsOwnId()
{
    QFETCH(QString, owner);
    QFETCH(bool, serialAnswered);

    SimHand handA;
    SimHand handB;
    QVERIFY(handA.isValid() && handB.isValid());
    describe(handA, kHandA);
    describe(handB, kHandB);
    Identity expectedB = kHandB;
    if (!serialAnswered) {
        handB.setBehaviour(194, SimHand::Behaviour::silence());
        expectedB.serial.clear();
    }
    tavro::ScopedExtraPortNames ports({handA.portName(), handB.portName()});
    std::unique_ptr<Owner> page = makeOwner(owner);
    m_prompts.clear();

    QVERIFY(page->connectTo(handA.portName()));
    QTRY_COMPARE_WITH_TIMEOUT(page->shown(), page->expected(kHandA), kWaitMs);
    page->disconnect();

    QVERIFY(page->connectTo(handB.portName()));
    // Nothing of hand A is shown once the page talks to hand B.
    const QStringList ofA = page->expected(kHandA);
    for (const QString &field : page->shown())
        QVERIFY2(!ofA.contains(field) || field.isEmpty(), qPrintable(field));
    // Hand B is addressed by its own id once it has answered.
    QVERIFY(QTest::qWaitFor(
        [&] {
            const QList<SimHand::Request> requests = handB.requests();
            return std::any_of(requests.cbegin(), requests.cend(),
                               [](const SimHand::Request &r) { return r.id == kHandB.id; });
        },
        kWaitMs));
    QTRY_COMPARE_WITH_TIMEOUT(page->shown(), page->expected(expectedB), kWaitMs);
    QVERIFY(staysOnlineWhileTheClockMoves(*page, handB));
    QCOMPARE(page->shown(), page->expected(expectedB));
    const QList<SimHand::Request> requests = handB.requests();
    QCOMPARE(requests.last().id, quint16(kHandB.id));
    QCOMPARE(linkWarnings(*page), QStringList());

    page->disconnect();
    page.reset(); // the ports close before the hands' ptys go
}

void TestNextHand::deviceIdChangeIsFollowed_data()
{
    QTest::addColumn<QString>("owner");
    QTest::newRow("calibration page: 写入设备ID") << QStringLiteral("calibration");
    QTest::newRow("hub: the register editor's address 5") << QStringLiteral("hub");
}

void TestNextHand::deviceIdChangeIsFollowed()
{
    QFETCH(QString, owner);
    SimHand hand;
    QVERIFY(hand.isValid());
    describe(hand, kHandA);
    tavro::ScopedExtraPortNames ports({hand.portName()});
    std::unique_ptr<Owner> page = makeOwner(owner);
    m_prompts.clear();

    QVERIFY(page->connectTo(hand.portName()));
    QTRY_COMPARE_WITH_TIMEOUT(page->shown(), page->expected(kHandA), kWaitMs);
    page->writeDeviceId(7);
    QVERIFY(hand.waitForRequest(4, kWaitMs));
    QTRY_COMPARE_WITH_TIMEOUT(int(hand.deviceId()), 7, kWaitMs);

    // The hand answers only its new id from now on; the page's polls are
    // answered, past the watchdog's 15 s.
    QVERIFY(staysOnlineWhileTheClockMoves(*page, hand));
    QCOMPARE(hand.requests().last().id, quint16(7));
    QCOMPARE(linkWarnings(*page), QStringList());

    page->disconnect();
    page.reset();
}

void TestNextHand::firstTickAfterTheConnect_data()
{
    QTest::addColumn<QString>("owner");
    QTest::addColumn<bool>("silent");
    for (const QString &owner : kOwners) {
        QTest::newRow(qPrintable(owner + QStringLiteral(": nothing answers, dropped at the first tick")))
            << owner << true;
        QTest::newRow(qPrintable(owner + QStringLiteral(": a hand that answers late is kept"))) << owner << false;
    }
}

void TestNextHand::firstTickAfterTheConnect()
{
    // An open port is no hand: where nothing answered the connect, the first
    // poll tick takes the link down and then warns, once. A hand that
    // answers, late as it may be, keeps its link and is heard.
    QFETCH(QString, owner);
    QFETCH(bool, silent);
    SimHand hand;
    QVERIFY(hand.isValid());
    hand.setGlobalBehaviour(silent ? SimHand::Behaviour::silence() : SimHand::Behaviour::delayed(40));
    tavro::ScopedExtraPortNames ports({hand.portName()});
    std::unique_ptr<Owner> page = makeOwner(owner);
    m_prompts.clear();

    // At the warning the page shows itself disconnected and has let the
    // port go: another program opens it.
    QStringList atWarning;
    m_prompts.onWarning = [&](const QString &text) {
        if (text != QStringLiteral("设备掉线"))
            return;
        QSerialPort other;
        other.setPortName(hand.portName());
        const bool free = other.open(QIODevice::ReadWrite);
        other.close();
        atWarning << QStringLiteral("%1, %2").arg(page->showsConnected() ? "connected" : "disconnected",
                                                    free ? "port free" : "port held");
    };
    QVERIFY(page->pressConnect(hand.portName()));
    if (silent) {
        QVERIFY(QTest::qWaitFor([&] { return !atWarning.isEmpty(); }, kWaitMs));
        QCOMPARE(atWarning, QStringList{QStringLiteral("disconnected, port free")});
        QCOMPARE(warnings(), page->silentConnectWarnings() + QStringList{QStringLiteral("设备掉线")});
        // The hand heard the connect and nothing of a poll: the first tick
        // asked it nothing.
        QCOMPARE(hand.requestCount(12), 0);
    } else {
        // Every poll asks the temperatures (command 12); the connects don't.
        QVERIFY(QTest::qWaitFor([&] { return hand.requestCount(12) > 1; }, kWaitMs));
        QVERIFY(page->showsConnected());
        QVERIFY(page->hears(hand, 1));
        QVERIFY(page->showsConnected());
        QCOMPARE(linkWarnings(*page), QStringList());
    }
    m_prompts.onWarning = nullptr;

    page->disconnect();
    page.reset();
}

void TestNextHand::handRestartedByAnUpgrade_data()
{
    QTest::addColumn<QString>("owner");
    QTest::addColumn<bool>("comesBack");
    for (const QString &owner : {QStringLiteral("hub"), QStringLiteral("user window")}) {
        QTest::newRow(qPrintable(owner + QStringLiteral(": booting past the reconnect, kept, heard and its new pose "
                                                        "taken when up")))
            << owner << true;
        QTest::newRow(qPrintable(owner + QStringLiteral(": never back, dropped 15 s after its last frame")))
            << owner << false;
    }
}

void TestNextHand::handRestartedByAnUpgrade()
{
    // The upgrade's reconnect after the hand's restart is the same hand on
    // the same port, not a connect to a port where nothing ever answered:
    // the watchdog's 15 s count from the hand's last frame (the reboot's
    // answer), the poll finds the hand once it is up, and a poll that drops
    // the link never turns the finished upgrade into a stopped one. Where
    // the hand stood before is no longer known: the sliders of a page that
    // sets them from the hand's positions take no input through the boot
    // and take the pose the restarted hand tells, as after a connect.
    QFETCH(QString, owner);
    QFETCH(bool, comesBack);
    // The hand's answers come well inside every wait of the upgrade.
    tavro::ScopedTimeScale scale(0.5);
    SimHand hand;
    QVERIFY(hand.isValid());
    describe(hand, kHandA);
    const QList<int> poseBefore(10, 3000);
    const QList<int> poseAfter{100, 200, 300, 400, 500, 600, 700, 800, 900, 1000};
    for (int joint = 1; joint <= 10; ++joint)
        hand.setPosition(joint, quint16(poseBefore[joint - 1]));
    tavro::ScopedExtraPortNames ports({hand.portName()});
    std::unique_ptr<Owner> page = makeOwner(owner);
    QVERIFY(page->connectTo(hand.portName()));
    QTRY_COMPARE_WITH_TIMEOUT(page->shown(), page->expected(kHandA), kWaitMs);
    const QList<QSlider *> sliders = page->handSliders();
    // Where the page has sliders, they stand at `pose` and take input.
    const auto standFree = [&](const QList<int> &pose) {
        return sliders.isEmpty() || (valuesOf(sliders) == pose && allEnabled(sliders, true));
    };
    QVERIFY(QTest::qWaitFor([&] { return standFree(poseBefore); }, kWaitMs));
    if (!sliders.isEmpty()) {
        // A slider that takes no input looks it.
        QVERIFY(sliderPicture(sliders[0], poseBefore[0], false) != sliderPicture(sliders[0], poseBefore[0], true));
        QVERIFY(picturesShow(sliders, poseBefore, true));
    }
    m_prompts.clear();

    UsbOtaUpdate *upgrade = page->upgradePage();
    QSignalSpy ended(upgrade, &UsbOtaUpdate::upgradeEnded);
    // The hand boots its new image from its reboot's answer on and answers
    // nothing meanwhile. The page goes offline for the restart and connects
    // again; on the watchdog's clock that is 4 s after the reboot's answer,
    // the hand's last frame.
    int polledAtReconnect = -1;
    QObject watcher;
    QObject::connect(upgrade, &UsbOtaUpdate::resert_signal, &watcher, [&](int a, int b) {
        if (hand.otaReboots() == 0)
            return; // a retry of the request, not the restart
        if (a != 0) {
            hand.setGlobalBehaviour(SimHand::Behaviour::silence());
            // It comes back with the new image's version, standing where
            // the new image put it.
            describe(hand, kHandAUpgraded);
            for (int joint = 1; joint <= 10; ++joint)
                hand.setPosition(joint, quint16(poseAfter[joint - 1]));
            m_clock.advance(4000);
        } else if (b == 2) {
            polledAtReconnect = hand.requestCount(12);
        }
    });
    QTemporaryDir images;
    const QString image = images.filePath(QStringLiteral("image.bin"));
    QFile file(image);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(QByteArray(100, '\x5a')), qint64(100));
    file.close();
    m_prompts.fileNames.enqueue(image);
    upgrade->findChild<QPushButton *>(QStringLiteral("pb_start_update"))->click();

    // Two ticks of the page's own poll (every tick asks the temperatures)
    // into the hand's silence keep the link.
    const auto ticked = [&](int count) {
        return QTest::qWaitFor([&] { return hand.requestCount(12) >= count || !page->showsConnected(); }, kWaitMs)
               && page->showsConnected();
    };
    QVERIFY(QTest::qWaitFor([&] { return polledAtReconnect >= 0; }, kWaitMs));
    QVERIFY(ticked(polledAtReconnect + 2));
    // Through the boot the sliders wait for the hand's pose: they take no
    // input, look it, and a touch moves no joint.
    QVERIFY(allEnabled(sliders, false));
    QVERIFY(picturesShow(sliders, poseBefore, false));
    const int movesAtBoot = hand.requestCount(6);
    if (!sliders.isEmpty()) {
        QTest::keyClick(sliders[4], Qt::Key_Up);
        QCOMPARE(valuesOf(sliders), poseBefore);
        QVERIFY(ticked(hand.requestCount(12) + 1));
        QCOMPARE(hand.requestCount(6), movesAtBoot);
    }
    if (comesBack) {
        // 14 s after its last frame the hand is still kept; then it is up:
        // heard, and kept past the watchdog's 15 s from there on.
        m_clock.advance(10000);
        QVERIFY(ticked(hand.requestCount(12) + 2));
        hand.clearBehaviours();
        QVERIFY(page->hears(hand, 3));
        QVERIFY(staysOnlineWhileTheClockMoves(*page, hand));
        // The versions shown are the new firmware's, and no warning came:
        // not even of ranges the hand told before its restart.
        QCOMPARE(page->shown(), page->expected(kHandAUpgraded));
        QCOMPARE(warnings(), QStringList());
        // The sliders stand where the restarted hand told it stands, and
        // take input again.
        QVERIFY(QTest::qWaitFor([&] { return standFree(poseAfter); }, kWaitMs));
        QVERIFY(picturesShow(sliders, poseAfter, true));
    } else {
        // 15 s after its last frame, not after the reconnect, the hand is
        // lost: the link goes down, one warning.
        m_clock.advance(11001);
        QVERIFY(QTest::qWaitFor([&] { return !page->showsConnected(); }, kWaitMs));
        QCOMPARE(linkWarnings(*page), QStringList{QStringLiteral("设备掉线")});
        // The link is down: the sliders wait for nothing any more.
        QVERIFY(allEnabled(sliders, true));
    }
    // The image is in: the upgrade ends as done, whenever the link went.
    QVERIFY(QTest::qWaitFor([&] { return !ended.isEmpty(); }, kWaitMs));
    QCOMPARE(ended.size(), 1);
    QVERIFY(ended.first().first().toBool());
    QCOMPARE(hand.otaReboots(), 1);
    const QString log = upgrade->findChild<QTextEdit *>(QStringLiteral("textEdit"))->toPlainText();
    QVERIFY2(!log.contains(QStringLiteral("升级已停止")), qPrintable(log));
    if (comesBack && !sliders.isEmpty()) {
        // A touch moves the joint from where the hand stands now.
        const int moves = hand.requestCount(6);
        QTest::keyClick(sliders[4], Qt::Key_Up);
        QVERIFY(QTest::qWaitFor([&] { return hand.requestCount(6) > moves; }, kWaitMs));
        QCOMPARE(int(hand.target(5)), poseAfter[4] + 1);
    }

    page->disconnect();
    page.reset();
}

QTEST_MAIN(TestNextHand)
#include "tst_nexthand.moc"
