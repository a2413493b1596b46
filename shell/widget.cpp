/*
 * The main page of the hand tool: it builds the form inside a scroll area, opens a serial link to
 * the hand controller through handlink, and polls it on pollTimer for identity, joint positions,
 * temperatures and the fault code. Each Axis stands for one joint, keyed from 1 in axes, while the
 * controller's arrays start at 0, so joint j reads element j - 1. The connected flag gates the
 * poll, the commands and the ActionTester, which is given connected and faultLatch and sends its
 * steps back as stepReady; these land in targetPositions and reach the controller through
 * send_all_pos_slot. Connecting sets connected only once the link is open, disconnecting clears it
 * first, and the destructor takes the tester down before the controller and the port.
 */
#include "shell/widget.h"
#include "ui_widget.h"

#include "links/comportserial.h"
#include "links/handlink.h"
#include "links/tavrohandcontroller.h"
#include "shell/actioncombo.h"
#include "shell/actionfile.h"
#include "shell/actiontester.h"
#include "shell/axis.h"
#include "shell/axisplot.h"
#include "shell/errordata.h"
#include "shell/faultcodes.h"
#include "shell/filesave.h"
#include "shell/portlist.h"
#include "shell/prompts.h"
#include "shell/scrollpage.h"

#include <QDateTime>
#include <QLineEdit>
#include <QTextCursor>
#include <QTimer>

namespace {

const char *const kWarningTitle = "警告";

} // namespace

Widget::Widget(QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::Widget)
{
    // setupUi must come first, because wrap() moves the layout and children it creates.
    ui->setupUi(this);
    // Scrolls where its window gives it less room than its form; wrapped
    // before anything is added, so nothing built below moves again.
    scrollpage::wrap(this);
    setWindowTitle(QStringLiteral("TavroHand V0.3.0"));
    ui->tab_function->setCurrentIndex(0);
    // The log keeps at most kMaxLogLines paragraphs; the document drops the oldest as new ones are
    // appended.
    ui->text_tester_log->document()->setMaximumBlockCount(kMaxLogLines);

    port = std::make_shared<ComPortSerial>(this);
    controller = std::make_shared<tavro::TavroHandController>();
    controller->attachPort(port.get());
    // Replies reach onControllerReply with their command number; only one command is acted on
    // there.
    controller->replyCallback = [this](uint8_t command) { onControllerReply(command); };

    ui->btn_disconnect->setEnabled(false);

    // With three columns filled left to right, joints 1 to 3 make the first row, 4 to 6 the
    // second, and so on.
    ui->grid_all_axis->setDefaultPositioning(3, Qt::Horizontal);
    for (int joint = 1; joint <= tavro::TavroHandController::kJointCount; ++joint) {
        auto *axis = new Axis(joint, ui->grid_all_axis->parentWidget());
        axes[joint] = axis;
        ui->grid_all_axis->addWidget(axis);
        connect(axis, &Axis::ShowSignal, this, &Widget::ShowAxisSlot);
        connect(axis, &Axis::SetPositionSignal, this, &Widget::SetPosiionSlot);
    }

    // Qt 6.4 check boxes have no checkStateChanged signal; stateChanged
    // carries the same state as an int.
    connect(ui->check_cvp_enable, &QCheckBox::stateChanged, this,
            [this](int state) { on_check_cvp_enable_checkStateChanged(Qt::CheckState(state)); });

    // The timer starts before its timeout is connected. Ticks come through the event loop, which
    // runs only after the constructor returns, so none is lost.
    pollTimer = new QTimer(this);
    pollTimer->start(kPollIntervalMs);
    connect(pollTimer, &QTimer::timeout, this, &Widget::UpdateSlot);

    errorData = new ErrorData(this);

    for (QComboBox *combo : {ui->combo_action_player_list, ui->combo_tester_action_list_1,
                             ui->combo_tester_action_list_2, ui->combo_tester_action_list_3,
                             ui->combo_tester_action_list_4})
        actioncombo::prepare(combo);
    loadActions();

    // Both ends are this page, so with the default connection the slot runs at once when the
    // signal is emitted in the page's thread.
    connect(this, SIGNAL(send_all_pos_signal()), this, SLOT(send_all_pos_slot()));
    connect(this, &Widget::send_log_interface, this, &Widget::recv_log_clicked);
    connect(this, &Widget::send_tester_count, this, &Widget::recv_tester_count);

    // The tester's worker reaches the page only through queued calls that
    // arrive here, in the page's thread.
    tester = new ActionTester(connected, faultLatch, this);
    tester->setPositionReader([this](std::vector<uint16_t> &positions) {
        // False when no reading came back, and positions is then left as it was; otherwise it gets
        // every joint's position.
        if (!controller->readJointPositions(true))
            return false;
        positions.assign(controller->jointPositions.begin(), controller->jointPositions.end());
        return true;
    });
    connect(tester, &ActionTester::stepReady, this, [this](const QList<quint16> &targets) {
        // Stored before the emit because send_all_pos_slot() reads targetPositions.
        targetPositions.assign(targets.begin(), targets.end());
        emit send_all_pos_signal();
    });
    connect(tester, &ActionTester::logLine, this, &Widget::send_log_interface);
    connect(tester, &ActionTester::cycleCountChanged, this, &Widget::send_tester_count);
    connect(tester, &ActionTester::runningChanged, this, [this](bool running) {
        ui->btn_tester_start->setText(running ? QStringLiteral("停止") : QStringLiteral("开始"));
    });
}

Widget::~Widget()
{
    // A running tester is stopped and its thread joined before anything else goes.
    delete tester;
    tester = nullptr;

    pollTimer->stop();
    delete ui;
    ui = nullptr;
    // The controller goes before the port it writes to.
    controller.reset();
    port.reset();
}

void Widget::warn(const QString &text)
{
    Prompts::instance().warning(this, QString::fromUtf8(kWarningTitle), text);
}

// ---------------------------------------------------------------- link

void Widget::on_btn_connect_clicked()
{
    // The baud rate comes from the combo's text through handlink::baudRate().
    const tavro::handlink::OpenResult opened =
        tavro::handlink::open(*port, *controller, ui->combo_serial_list->currentText(),
                              tavro::handlink::baudRate(ui->combo_baudrate_list->currentText()));
    // Any result but Open shows its own warning and leaves the page and its controls disconnected.
    if (opened != tavro::handlink::OpenResult::Open) {
        warn(tavro::handlink::warning(opened));
        return;
    }
    // The handshake's reply is taken in while this read waits for its own.
    if (!controller->readPositionRanges())
        warn(QStringLiteral("读取位置范围失败,将使用默认值360°"));

    ui->btn_connect->setEnabled(false);
    ui->combo_serial_list->setEnabled(false);
    ui->combo_baudrate_list->setEnabled(false);
    ui->btn_disconnect->setEnabled(true);
    ui->label_connect_state->setText(QStringLiteral("设备在线"));

    // Shows what the controller holds now, which may predate the handshake reply.
    showIdentity();
    // A handshake reply that missed the waits above is shown by the poll's
    // tick once it has come in.
    identityPending = controller->replyFlags[205].load() != 1;

    // Set only now, after the controls are switched, so the poll and the tester act only on a link
    // that is fully open.
    connected = true;
    // The first position reading of this connection; a reply that misses the
    // wait still arrives, and the poll's tick picks it up.
    targetsPending = true;
    controller->readJointPositions(true);
    // Seeds the axes' targets now if the reading has come in; otherwise the poll keeps trying.
    seedTargetsOnce();
    updateJointDetails();
    controller->notifyMode = 1;
}

void Widget::showIdentity()
{
    ui->label_device_type->setText(QString::number(controller->deviceModel));
    ui->label_sw_ver->setText(QString::fromStdString(controller->softwareVersion));
    ui->label_hw_ver->setText(QString::fromStdString(controller->hardwareVersion));
    ui->label_enable_state->setText(controller->enableState != 0 ? QStringLiteral("使能")
                                                                  : QStringLiteral("失能"));
    ui->label_device_id->setText(QString::number(controller->deviceId));
}

void Widget::seedTargetsOnce()
{
    // Runs once per connection. After the flag at index 9 reads 1, targetsPending is cleared, so
    // later ticks move only the axes' actual positions and leave any targets the user has set.
    if (!targetsPending || controller->replyFlags[9].load() != 1)
        return;
    targetsPending = false;
    for (auto &[joint, axis] : axes)
        axis->setPosition(controller->jointPositions[size_t(joint - 1)]);
}

void Widget::on_btn_disconnect_clicked()
{
    // connected is cleared first, so the next tick only refreshes the port list; both pending
    // flags go with it and are set again by the next connect.
    connected = false;
    targetsPending = false;
    identityPending = false;
    ui->label_enable_state->setText(QStringLiteral("失能"));
    tavro::handlink::takeDown(*port);
    ui->btn_connect->setEnabled(true);
    ui->combo_serial_list->setEnabled(true);
    ui->combo_baudrate_list->setEnabled(true);
    ui->btn_disconnect->setEnabled(false);
    ui->label_connect_state->setText(QStringLiteral("设备离线"));
}

void Widget::dropLink(const QString &warning)
{
    // Down first: a tick that comes while the box is open finds the page
    // disconnected and raises nothing more.
    on_btn_disconnect_clicked();
    warn(warning);
}

void Widget::UpdateSlot()
{
    // While disconnected the tick only refreshes the list of serial ports, so a newly plugged
    // device appears.
    if (!connected) {
        portlist::refresh(ui->combo_serial_list);
        return;
    }

    const tavro::handlink::Health health = tavro::handlink::check(*port, *controller);
    // Any health other than Fine drops the link and ends this tick before anything else is read.
    if (health != tavro::handlink::Health::Fine) {
        dropLink(tavro::handlink::warning(health));
        return;
    }

    ui->label_enable_state->setText(controller->enableState != 0 ? QStringLiteral("使能")
                                                                  : QStringLiteral("失能"));

    controller->readErrorCode();
    // One reading of the fault code for the whole tick: a reply taken in
    // while the requests below are written shows at the next tick, and the
    // label, the fault list and the tester never see two different codes.
    const uint16_t faultCode = controller->errorCode;
    ui->label_error_code->setText(faultCodeHex(faultCode));

    // A handshake reply that arrived after the connect is shown once, after which identityPending
    // stays false.
    if (identityPending && controller->replyFlags[205].load() == 1) {
        identityPending = false;
        showIdentity();
    }
    seedTargetsOnce();
    // Unlike the connect's reading, this one passes false, and the positions go to
    // setActualPosition() only, not to the targets.
    controller->readJointPositions(false);
    for (auto &[joint, axis] : axes)
        axis->setActualPosition(controller->jointPositions[size_t(joint - 1)]);

    controller->readTemperatures();
    updateJointDetails();

    currentFaultCode = faultCode;
    faultLatch.see(faultCode);
    // A new non-zero code becomes the last recorded one and a row of the list.
    recordPolledFault(lastFaultCode, currentFaultCode.load(), errorData);
}

void Widget::updateJointDetails()
{
    // A selected joint outside 1 to kJointCount shows zeros in every field.
    const int j = selectedJoint;
    double angle = 0;
    float range = 0;
    int temperature = 0;
    unsigned speed = 0;
    unsigned current = 0;
    if (j >= 1 && j <= tavro::TavroHandController::kJointCount) {
        const size_t i = size_t(j - 1);
        angle = tavro::handlink::jointAngle(handModel, j, controller->jointPositions[i]);
        range = controller->positionRanges[i];
        temperature = controller->temperatures[i];
        speed = controller->speeds[i];
        current = controller->currents[i];
    }
    ui->line_detail_pos_deg->setText(QString::number(angle, 'f', 2));
    // Up to six significant digits: 360 shows as "360", 123.4567 as "123.457".
    ui->line_detail_pos_range->setText(QString::number(double(range), 'g', 6));
    ui->line_detail_motor_temp->setText(QString::number(temperature));
    ui->line_cur->setText(QString::number(speed));
    ui->line_vel->setText(QString::number(current));
}

void Widget::onControllerReply(uint8_t command)
{
    // Replies to any other command are ignored here; for this one every joint's plot gets a sample
    // of position, speed and current.
    if (command != 50)
        return;
    for (auto &[joint, axis] : axes) {
        const size_t i = size_t(joint - 1);
        axis->plot->addSample(controller->jointPositions[i], controller->speeds[i], controller->currents[i]);
    }
}

// ---------------------------------------------------------------- joints

void Widget::ShowAxisSlot(int index)
{
    // Switches to the first tab and moves the spin box to the same joint, so the switch button
    // then reads the same choice.
    selectedJoint = index;
    ui->tab_function->setCurrentIndex(0);
    ui->spin_detail_cur_axis->setValue(index);
    updateJointDetails();
}

void Widget::SetPosiionSlot(int index, uint16_t pos)
{
    // Joints outside 1 to 10 are refused by the controller.
    if (index < 0 || index > 255)
        return;
    // The check above keeps the value within uint8_t, so 256 cannot wrap to joint 0.
    controller->setJointPosition(uint8_t(index), pos);
}

void Widget::on_btn_detail_switch_clicked()
{
    selectedJoint = ui->spin_detail_cur_axis->value();
    updateJointDetails();
}

void Widget::on_btn_axis_plot_clicked()
{
    // Nothing happens when no axis has the selected number, such as 0.
    const auto it = axes.find(selectedJoint);
    if (it == axes.end())
        return;
    it->second->plot->setRunning(true);
    it->second->plot->show();
}

// ---------------------------------------------------------------- whole hand

void Widget::on_btn_enable_clicked()
{
    // The label changes only when the controller reports success; a failure leaves it as it was.
    if (controller->setEnabled(1))
        ui->label_enable_state->setText(QStringLiteral("使能"));
    else
        warn(QStringLiteral("使能失败"));
}

void Widget::on_btn_disable_clicked()
{
    if (controller->setEnabled(0))
        ui->label_enable_state->setText(QStringLiteral("失能"));
    else
        warn(QStringLiteral("失能失败"));
}

void Widget::on_btn_homing_all_clicked()
{
    if (!connected)
        return;
    controller->homeAll();
}

void Widget::on_btn_zero_all_clicked()
{
    if (!connected)
        return;
    // The axes' targets are zeroed along with the command; zeros{} value-initialises every element
    // to 0.
    for (auto &[joint, axis] : axes)
        axis->setPosition(0);
    tavro::TavroHandController::JointU16 zeros{};
    controller->setAllPositions(zeros);
}

void Widget::on_btn_current_pos_clicked()
{
    tavro::TavroHandController::JointU16 pose = tavro::handlink::kInitialPose;
    controller->setAllPositions(pose);
}

void Widget::on_btn_save_clicked()
{
    if (!connected)
        return;
    if (controller->saveParameters())
        Prompts::instance().information(this, QStringLiteral("提示"), QStringLiteral("保存成功"));
    else
        warn(QStringLiteral("保存失败"));
}

void Widget::on_btn_action_player_internal_play_clicked()
{
    if (!connected)
        return;
    controller->playBuiltinAction(uint8_t(ui->spin_action_player_internal_id->value()));
}

void Widget::on_check_cvp_enable_checkStateChanged(Qt::CheckState state)
{
    // Blocking keeps setChecked() below from raising stateChanged and running this handler again
    // with another command; the earlier blocking state is restored at the end.
    const bool blocked = ui->check_cvp_enable->blockSignals(true);
    if (state == Qt::Checked) {
        bool ok = false;
        // Text that is no number sends 0 and "1500" sends 1500; the cast keeps the low 16 bits, so
        // 70000 sends 4464.
        const int interval = ui->line_cvp_interval->text().toInt(&ok);
        if (!controller->setCvpEnable(uint16_t(ok ? interval : 0))) {
            warn(QStringLiteral("设置失败"));
            ui->check_cvp_enable->setChecked(false);
        }
    } else {
        // Unchecking sends 0; when that fails the box is checked again, so it still shows the
        // state that was not changed.
        if (!controller->setCvpEnable(0)) {
            warn(QStringLiteral("设置失败"));
            ui->check_cvp_enable->setChecked(true);
        }
    }
    ui->check_cvp_enable->blockSignals(blocked);
}

void Widget::on_btn_open_action_2_clicked()
{
    errorData->show();
}

// ---------------------------------------------------------------- log

void Widget::recv_log_clicked(QString s)
{
    // Each line becomes its own paragraph, stamped in the form yyyy-MM-dd_HH-mm-ss; the block
    // limit set in the constructor drops the oldest.
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss"));
    ui->text_tester_log->append(stamp + QStringLiteral(": ") + s);
}

void Widget::LogSlot()
{
    const std::string text = logBuffer.str();
    if (text.empty())
        return;
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    QTextCursor cursor = ui->text_tester_log->textCursor();
    cursor.insertText(QStringLiteral("[%1] %2").arg(stamp, QString::fromStdString(text)));
    // str() with an empty string empties the buffer and clear() resets its state flags, so the
    // next text starts fresh.
    logBuffer.str(std::string());
    logBuffer.clear();

    // Keeps only the last kLogSlotLines lines, so with five lines over the limit the first five
    // go. setPlainText() resets the document, which is why the cursor is moved to the end
    // afterwards.
    const QStringList lines = ui->text_tester_log->toPlainText().split(QLatin1Char('\n'));
    if (lines.size() > kLogSlotLines)
        ui->text_tester_log->setPlainText(lines.mid(lines.size() - kLogSlotLines).join(QLatin1Char('\n')));
    ui->text_tester_log->moveCursor(QTextCursor::End);
}

void Widget::on_btn_tester_save_log_clicked()
{
    const QString path = Prompts::instance().getSaveFileName(this, QStringLiteral("保存日志文件"), QString(),
                                                             QStringLiteral("Text Files (*.txt);;All Files (*)"));
    // An empty path means the dialog was cancelled.
    if (path.isEmpty())
        return;
    QString why;
    // The log is written as UTF-8; each failure has its own warning and returns before the success
    // message.
    switch (filesave::save(path, ui->text_tester_log->toPlainText().toUtf8(), {}, &why)) {
    case filesave::Result::CannotOpen:
        warn(QStringLiteral("无法打开文件进行保存"));
        return;
    case filesave::Result::CannotWrite:
        warn(QStringLiteral("日志保存失败: %1").arg(why));
        return;
    case filesave::Result::Saved:
        break;
    }
    Prompts::instance().information(this, QStringLiteral("提示"), QStringLiteral("日志保存成功"));
}

void Widget::on_btn_teseter_clear_log_clicked()
{
    ui->text_tester_log->clear();
}

// ---------------------------------------------------------------- action file

bool Widget::loadActions()
{
    const actionfile::ReadResult result = actionfile::readActionFile(tavro::TavroHandController::kJointCount, this);
    if (!result.arrayRead())
        return false; // the library and the lists stay as they were
    actions = result.library();
    // The names are built once and given to all five combos; the four tester lists also offer
    // "None".
    const QStringList names = actioncombo::names(actions);
    actioncombo::setNames(ui->combo_action_player_list, names);
    for (QComboBox *combo : {ui->combo_tester_action_list_1, ui->combo_tester_action_list_2,
                             ui->combo_tester_action_list_3, ui->combo_tester_action_list_4})
        actioncombo::setNames(combo, names, QStringLiteral("None"));
    // True only when the library holds at least one action, so a file read with no actions reports
    // failure even though the lists were refreshed.
    return !actions.empty();
}

void Widget::on_btn_update_actions_clicked()
{
    if (loadActions())
        Prompts::instance().information(this, QStringLiteral("提示"), QStringLiteral("更新成功"));
    else
        warn(QStringLiteral("更新失败"));
}

void Widget::on_btn_open_action_clicked()
{
    actionfile::openActionFileInEditor(this);
}

void Widget::on_btn_save_current_pos_clicked()
{
    const std::vector<uint16_t> positions(controller->jointPositions.begin(), controller->jointPositions.end());
    actionfile::askNameAndSaveAction(this, positions);
}

// ---------------------------------------------------------------- action player and tester

namespace {

QLineEdit *playerField(QWidget *tab, int joint)
{
    // Null when the form has no field for that joint; callers skip such joints.
    return tab->findChild<QLineEdit *>(QStringLiteral("line_action_player_axis_%1").arg(joint));
}

} // namespace

void Widget::on_btn_action_player_load_clicked()
{
    const auto it = actions.find(ui->combo_action_player_list->currentText());
    if (it == actions.end())
        return;
    const std::vector<uint16_t> &positions = it->second;
    for (int joint = 1; joint <= tavro::TavroHandController::kJointCount; ++joint) {
        QLineEdit *field = playerField(ui->tab_action_player, joint);
        if (field && size_t(joint - 1) < positions.size())
            field->setText(QString::number(positions[size_t(joint - 1)]));
    }
}

void Widget::on_btn_action_player_play_clicked()
{
    if (!connected)
        return;
    tavro::TavroHandController::JointU16 values{};
    for (int joint = 1; joint <= tavro::TavroHandController::kJointCount; ++joint) {
        QLineEdit *field = playerField(ui->tab_action_player, joint);
        bool ok = false;
        // A missing field or text that is no number gives 0, and 70000 becomes 4464.
        const uint value = field ? field->text().toUInt(&ok) : 0;
        values[size_t(joint - 1)] = uint16_t(ok ? value : 0); // its low 16 bits
    }
    for (auto &[joint, axis] : axes)
        axis->setPosition(values[size_t(joint - 1)]);
    controller->setAllPositions(values);
}

void Widget::on_btn_action_player_zero_clicked()
{
    on_btn_zero_all_clicked();
}

void Widget::on_btn_tester_start_clicked()
{
    if (tester->isRunning())
        stopTester();
    else
        startTester();
}

void Widget::on_check_tester_infinite_repeat_stateChanged(int state)
{
    // Takes effect at the next cycle start, also during a test.
    tester->setInfiniteRepeat(state != 0);
}

void Widget::startTester()
{
    if (!connected || tester->isRunning())
        return;
    const QStringList chosen{ui->combo_tester_action_list_1->currentText(),
                             ui->combo_tester_action_list_2->currentText(),
                             ui->combo_tester_action_list_3->currentText(),
                             ui->combo_tester_action_list_4->currentText()};
    ActionTester::Settings settings;
    settings.actions = ActionTester::chooseActions(chosen, actions);
    if (settings.actions.empty()) {
        warn(QStringLiteral("未选择任何动作"));
        return;
    }
    settings.actionCheck = ui->check_tester_action_check->isChecked();
    // A negative count reads as a huge unsigned number: no practical limit.
    settings.repeatCount = uint32_t(ActionTester::numberOrZero(ui->line_tester_repeat_time->text()));
    const QLineEdit *const intervals[] = {ui->line_tester_interval_1, ui->line_tester_interval_2,
                                          ui->line_tester_interval_3, ui->line_tester_interval_4};
    // The four fields cover intervalsMs, so intervalsMs may hold no more than four entries.
    for (size_t i = 0; i < settings.intervalsMs.size(); ++i)
        settings.intervalsMs[i] = ActionTester::numberOrZero(intervals[i]->text());
    // The repeat mode is taken from the tester, which the check box handler keeps up to date.
    settings.infiniteRepeat = tester->infiniteRepeat();
    tester->start(settings);
}

void Widget::stopTester()
{
    tester->stop();
}

void Widget::send_all_pos_slot()
{
    std::vector<uint16_t> targets = targetPositions;
    // A shorter action is padded with zeros and a longer one is cut to the joint count.
    targets.resize(size_t(tavro::TavroHandController::kJointCount), 0);
    const QList<int> values = ActionTester::stepCommandValues(targets);
    controller->setPositionsWithSpeeds(std::vector<uint16_t>(values.begin(), values.end()));
    // The axes get the targets themselves, not the command values derived from them.
    for (auto &[joint, axis] : axes)
        axis->setPosition(targets[size_t(joint - 1)]);
}

void Widget::recv_tester_count(int count)
{
    ui->label_count->setText(QString::number(count));
}
