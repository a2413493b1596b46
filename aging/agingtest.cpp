/*
 * Runs one aging station's panel. The panel owns a worker thread and a Communication object living
 * in it, and drives it only through queued signals for connect, disconnect, start, stop and
 * serial-number edits. It shows what the worker reports back: port lists, status codes, progress,
 * temperatures, log lines and the hand's serial number. A parentless temperature window receives
 * the temperature rows and the log. The connection buttons flip only when the worker reports
 * Connected, and start re-enables only when it reports RunEnded.
 */
#include "aging/agingtest.h"
#include "ui_agingtest.h"

#include "aging/communication.h"
#include "aging/displaytemperature.h"
#include "aging/labeltext.h"
#include "shell/actioncombo.h"
#include "shell/prompts.h"
#include "shell/statestyle.h"

#include <QComboBox>
#include <QLineEdit>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace {

// The entry each action selector keeps; a selector showing it adds no action to a run.
const char kNone[] = "None";
// Marks the start button while a run is going; RunEnded clears it again.
const char kStartStyle[] = "background-color: rgb(0, 85, 127);";

} // namespace

AgingTest::AgingTest(int number, QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::AgingTest)
    , stationNumber(number)
{
    ui->setupUi(this);
    // Lets the queued start signal carry the parameters by value into the worker thread.
    qRegisterMetaType<AgingTestParameters>("AgingTestParameters");

    workerThread = new QThread(this);
    workerThread->setObjectName(QStringLiteral("aging-st-%1").arg(number));
    // Created without a parent because an object with a parent cannot be moved to another thread;
    // the finished connection below deletes it.
    worker = new Communication(nullptr);
    worker->moveToThread(workerThread);
    connect(workerThread, &QThread::finished, worker, &QObject::deleteLater);
    workerThread->start(QThread::currentThread()->priority());

    ui->pb_disconnect->setEnabled(false);
    ui->pb_stop->setEnabled(false);
    ui->label_staus->setText(QStringLiteral("离线"));
    resetActionCombos();
    ui->progressBar->setRange(0, 100);
    ui->progressBar->setValue(0);

    pollTimer = new QTimer(this);
    // The timer lives in the panel's thread; each timeout is queued to the worker, which lists
    // ports while disconnected and polls the hand while connected.
    pollTimer->start(kPollIntervalMs);
    connect(pollTimer, &QTimer::timeout, worker, &Communication::timer_update);

    connect(worker, &Communication::send_port_nums, this, &AgingTest::add_port_nums);
    connect(worker, &Communication::send_device_status, this, &AgingTest::updata_device_status);
    connect(this, &AgingTest::connect_serial_signal, worker, &Communication::connect_serial_port);
    connect(this, &AgingTest::disconnect_serial_signal, worker, &Communication::disconnect_serial_port);
    connect(this, &AgingTest::start_test_signsl, worker, &Communication::start_test);
    connect(this, &AgingTest::stop_test_signal, worker, &Communication::stop_test);
    connect(worker, &Communication::send_prog_num, this, &AgingTest::set_percentage_clicked);
    connect(worker, &Communication::send_max_temp, this, &AgingTest::show_max_temp);
    connect(worker, &Communication::send_all_temp, this, &AgingTest::show_all_temp);
    connect(worker, &Communication::send_test_log, this, &AgingTest::recv_test_log_clicked);
    connect(worker, &Communication::send_sn_signals, this, &AgingTest::show_sn_clicked);
    // A number typed after the connect names the report; before the connect
    // the connect itself takes the field's text.
    connect(ui->le_sn, &QLineEdit::editingFinished, this, [this] {
        // The disconnect button is enabled only between a Connected report and a disconnect.
        if (ui->pb_disconnect->isEnabled())
            emit sn_edited_signal(ui->le_sn->text());
    });
    connect(this, &AgingTest::sn_edited_signal, worker, &Communication::le_sn_text_clicked);

    // A separate top-level window with no parent, so the destructor deletes it itself.
    temperatureWindow = new DisplayTemperature(nullptr);
}

AgingTest::~AgingTest()
{
    // The line edit still loses its focus while the widget base class goes.
    disconnect(ui->le_sn, nullptr, this, nullptr);
    // Stops further polls from being queued to a worker that is about to go.
    pollTimer->stop();
    if (workerThread->isRunning()) {
        workerThread->quit();
        workerThread->wait();
    }
    delete temperatureWindow;
    delete ui;
}

void AgingTest::warn(const QString &title, const QString &text)
{
    Prompts::instance().warning(this, title, text);
}

void AgingTest::resetActionCombos()
{
    for (QComboBox *box : {ui->cBox_action_1, ui->cBox_action_2, ui->cBox_action_3, ui->cBox_action_4})
        actioncombo::setNames(box, {}, QString::fromLatin1(kNone));
}

// ---------------------------------------------------------------- link

void AgingTest::on_pb_connect_clicked()
{
    // The baud comes from toInt, so text that is not a number sends 0. The buttons do not change
    // here; they wait for the worker's Connected report.
    emit connect_serial_signal(ui->cBox_num->currentText(), ui->lineEdit_2->text().toInt(), ui->le_sn->text());
}

void AgingTest::on_pb_disconnect_clicked()
{
    // The panel goes offline at once, without waiting for the worker. Clearing the serial-number
    // field makes the next connect read the hand's own number instead of writing this one.
    setLabelText(ui->label_staus, QStringLiteral("离线"));
    ui->pb_connect->setEnabled(true);
    ui->pb_disconnect->setEnabled(false);
    emit disconnect_serial_signal();
    ui->le_sn->clear();
}

void AgingTest::add_port_nums(QStringList sl)
{
    // The worker sends the list every second while disconnected; rebuilding the box only on a
    // change keeps the user's selection.
    QStringList shown;
    for (int i = 0; i < ui->cBox_num->count(); ++i)
        shown << ui->cBox_num->itemText(i);
    if (shown == sl)
        return;
    ui->cBox_num->clear();
    ui->cBox_num->addItems(sl);
}

void AgingTest::updata_device_status(int ret)
{
    // The cases are the AgingDeviceStatus codes; any other value is ignored.
    switch (ret) {
    case AgingDeviceStatus::PortClosed:
    case AgingDeviceStatus::LinkLost:
        // The worker has taken the link down; the panel follows before it
        // warns, so nothing that arrives while the box is open finds the
        // panel still connected.
        on_pb_disconnect_clicked();
        warn(QStringLiteral("警告"), ret == AgingDeviceStatus::PortClosed ? QStringLiteral("串口已断开")
                                                                          : QStringLiteral("设备掉线"));
        break;
    case AgingDeviceStatus::OpenFailed:
        warn(QStringLiteral("警告"), QStringLiteral("打开串口失败"));
        break;
    case AgingDeviceStatus::HandshakeFailed:
        warn(QStringLiteral("警告"), QStringLiteral("握手失败"));
        break;
    case AgingDeviceStatus::Connected:
        ui->pb_connect->setEnabled(false);
        ui->pb_disconnect->setEnabled(true);
        setLabelText(ui->label_staus, QStringLiteral("已连接"));
        break;
    case AgingDeviceStatus::RunEnded:
        // The only place start comes back, also after a stop or a refused start.
        testing = false;
        ui->pb_start->setEnabled(true);
        ui->pb_stop->setEnabled(false);
        // Resetting only when a sheet is set spares a re-polish.
        if (!ui->pb_start->styleSheet().isEmpty())
            ui->pb_start->setStyleSheet(QString());
        ui->pb_start->setText(QStringLiteral("开始测试"));
        break;
    case AgingDeviceStatus::SerialNumberLength:
        warn(QStringLiteral("SN"), QStringLiteral("sn少于19位"));
        break;
    case AgingDeviceStatus::SerialNumberNotConfirmed:
        warn(QStringLiteral("SN"), QStringLiteral("SN写入失败"));
        break;
    default:
        break;
    }
}

void AgingTest::show_sn_clicked(QString s)
{
    // An empty reply keeps whatever the user typed.
    if (!s.isEmpty())
        ui->le_sn->setText(s);
}

// ---------------------------------------------------------------- run

void AgingTest::on_pb_start_clicked()
{
    // The worker writes a serial number only when it has exactly this length.
    if (ui->le_sn->text().size() != 19) {
        warn(QStringLiteral("sn码"), QStringLiteral("没有SN或SN码少于19位"));
        return;
    }
    set_percentage_clicked(0);
    params.clear();
    // A single interval is sent; empty or non-numeric text gives 0.
    params.intervals << ui->le_invel->text().toInt();
    params.repeatCount = ui->le_num->text().toInt();
    // Qt check states: 0 unchecked, 2 checked.
    params.actionCheck = int(ui->checkBox->checkState());
    params.twoHourMode = int(ui->checkBox_2->checkState());
    for (QComboBox *box : {ui->cBox_action_1, ui->cBox_action_2, ui->cBox_action_3, ui->cBox_action_4})
        params.actionNames << box->currentText();
    // With selectors "A", "None", "B", "None", actions holds A then B, while actionNames keeps all
    // four for the report's summary row.
    for (const QString &name : std::as_const(params.actionNames)) {
        // A name the library does not hold chooses nothing.
        if (name != QLatin1String(kNone) && actionMap.contains(name))
            params.actions << actionMap.value(name);
    }
    // Nothing is sent and the buttons stay as they were.
    if (params.actions.isEmpty()) {
        warn(QStringLiteral("选择动作"), QStringLiteral("没有选择动作"));
        return;
    }
    // Also opens show_all_temp, which forwards temperatures only during a run.
    testing = true;
    ui->pb_start->setEnabled(false);
    ui->pb_stop->setEnabled(true);
    ui->pb_start->setStyleSheet(QString::fromLatin1(kStartStyle));
    ui->pb_start->setText(QStringLiteral("测试中"));
    emit start_test_signsl(params);
}

void AgingTest::on_pb_stop_clicked()
{
    // Start comes back with the worker's report of the run's end.
    testing = false;
    // Start stays off until the worker's stop_test answers with RunEnded.
    ui->pb_stop->setEnabled(false);
    emit stop_test_signal();
}

void AgingTest::on_checkBox_stateChanged(int state)
{
    actionCheckState = state;
}

void AgingTest::on_checkBox_2_stateChanged(int state)
{
    twoHourState = state;
}

void AgingTest::set_percentage_clicked(double num)
{
    // The label shows the raw value, for example 33.3333% after one of three cycles.
    setLabelText(ui->label_staus_3, QString::number(num, 'g', 6) + QLatin1Char('%'));
    // The bar shows at least 1 and at most its maximum (a timed run's last
    // cycle may end a little after the two hours).
    const int value = std::isfinite(num) ? int(std::clamp(num, 1.0, 100.0)) : 1;
    ui->progressBar->setValue(value);
}

void AgingTest::show_max_temp(int temperature, int)
{
    setLabelText(ui->label_staus_2, QString::number(temperature) + QStringLiteral("度"));
    // Below 56 degrees the normal style is used; from 56 up the offline style is used. The second
    // argument is ignored.
    const QString style = QString::fromLatin1(temperature < kHotTemperature ? statestyle::kNormal : statestyle::kOffline);
    // Twelve stations report every second; a style sheet set again re-polishes
    // the label even when it has not changed.
    if (ui->label_staus_2->styleSheet() != style)
        ui->label_staus_2->setStyleSheet(style);
}

void AgingTest::show_all_temp(std::vector<int8_t> temperatures, QString serialNumber)
{
    // Readings that arrive while the window is hidden or no run is going are dropped, not kept.
    if (temperatureWindow->isVisible() && testing)
        temperatureWindow->showTemperatures(temperatures, serialNumber);
}

void AgingTest::on_pb_check_ature_clicked()
{
    temperatureWindow->show();
}

void AgingTest::recv_test_log_clicked(QString line)
{
    // Log lines are appended even while the window is hidden, so opening it shows the whole run.
    temperatureWindow->appendLog(line);
}

void AgingTest::add_spin_box_list(AgingActionMap map)
{
    // Replaces the stored library; the names come from QMap::keys, so they are in sorted order.
    actionMap = map;
    const QStringList names = actionMap.keys();
    for (QComboBox *box : {ui->cBox_action_1, ui->cBox_action_2, ui->cBox_action_3, ui->cBox_action_4})
        actioncombo::addNames(box, names);
}
