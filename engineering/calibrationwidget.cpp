#include "engineering/calibrationwidget.h"
#include "ui_calibrationwidget.h"

#include "engineering/axis2.h"
#include "engineering/calibrationworkbook.h"
#include "links/comportserial.h"
#include "links/handlink.h"
#include "links/tavrohandcontroller.h"
#include "shell/portlist.h"
#include "shell/prompts.h"
#include "shell/scrollpage.h"

#include <QDateTime>
#include <QDebug>
#include <QThread>
#include <QTimer>

#include <array>

namespace {

const QString kWarningTitle = QStringLiteral("警告");
// How long the page waits for the hand to confirm a change it reports to
// the user (the enable state, the serial number). The hand may be busy
// storing the change, so this is longer than a plain read's reply wait.
constexpr int kConfirmWaitMs = 1000;

// Joint numbers outside 1 to 10 become 0, which every joint command refuses,
// so no number is ever cut to a byte that names another joint.
uint8_t jointByte(int joint)
{
    return joint >= 1 && joint <= tavro::TavroHandController::kJointCount ? uint8_t(joint) : 0;
}

} // namespace

const char *const CalibrationWidget::HighlightStyle = "background-color: #00aaff; color: black;";

CalibrationWidget::CalibrationWidget(QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::CalibrationWidget)
{
    ui->setupUi(this);
    // Scrolls where its window gives it less room than its form; wrapped
    // before anything is added, so nothing built below moves again.
    scrollpage::wrap(this);
    // What a connect shows sizes nothing: the serial number has a row of the
    // status group to itself, whose width its text never changes (19 wide
    // characters fit), and each joint box holds room for its position from
    // the start. So at the window's opening size the page keeps every widget
    // where it stood, whole, and never scrolls sideways once a hand reports.
    setWindowTitle(QStringLiteral("TavroHand V0.3.0"));

    port = std::make_shared<ComPortSerial>(this);
    controller = std::make_shared<tavro::TavroHandController>();
    controller->attachPort(port.get());

    ui->btn_disconnect->setEnabled(false);
    ui->btn_scandevice->setEnabled(false);

    for (int joint = 1; joint <= tavro::TavroHandController::kJointCount; ++joint) {
        auto *box = new Axis2(joint, ui->grid_all_axis->parentWidget());
        axes[joint] = box;
        ui->grid_all_axis->addWidget(box, (joint - 1) / 3, (joint - 1) % 3);
        connect(box, &Axis2::SetActualPosSignal, this, &CalibrationWidget::SetActualPosiionSlot);
        connect(box, &Axis2::ActualHomingSignal, this, &CalibrationWidget::ActualHomingSlot);
        connect(box, &Axis2::ActualShowSignal, this, &CalibrationWidget::ShowActualAxisSlot);
        connect(box, &Axis2::SetMinPosSignal, this, &CalibrationWidget::SetMinAxisSlot);
        connect(box, &Axis2::SetMaxPosSignal, this, &CalibrationWidget::SetMaxAxisSlot);
        connect(box, &Axis2::SetPosition_BD, this, &CalibrationWidget::SetPosition_BD_clicked);
    }

    connect(this, &CalibrationWidget::send_test_signal, this, &CalibrationWidget::send_test_clicked);

    pollTimer = new QTimer(this);
    connect(pollTimer, &QTimer::timeout, this, &CalibrationWidget::pollDevice);
    pollTimer->start(kPollIntervalMs);

    highlight(ui->btn_disconnect, ui->btn_connect);
    ui->pb_autoclear->setEnabled(false);
    ui->pb_autozero->setEnabled(false);
}

CalibrationWidget::~CalibrationWidget()
{
    delete ui;
    // The port's receive callback is bound to the controller: both go here,
    // one after the other, before any event could deliver bytes.
    controller.reset();
    port.reset();
}

void CalibrationWidget::highlight(QPushButton *on, QPushButton *off)
{
    on->setStyleSheet(QString::fromLatin1(HighlightStyle));
    on->setEnabled(false);
    off->setStyleSheet(QString());
    off->setEnabled(true);
}

bool CalibrationWidget::confirmed(uint8_t command, bool answeredInTime)
{
    // A refusal (flag 0) ends the further wait at once.
    return answeredInTime
        || controller->waitForReply(command, kConfirmWaitMs - tavro::TavroHandController::kReplyTimeoutMs);
}

void CalibrationWidget::warn(const QString &title, const QString &text)
{
    Prompts::instance().warning(this, title, text);
}

QString CalibrationWidget::serialNumberText() const
{
    // The hand keeps 19 bytes, written from Latin-1 text.
    const std::string &sn = controller->serialNumber;
    return QString::fromLatin1(sn.data(), qsizetype(sn.size()));
}

void CalibrationWidget::showStatus()
{
    ui->label_device_type->setText(QString::number(controller->deviceModel));
    ui->label_port->setText(serialNumberText());
    ui->label_sw_ver->setText(QString::fromStdString(controller->softwareVersion));
    ui->label_hw_ver->setText(QString::fromStdString(controller->hardwareVersion));
    ui->label_device_id->setText(QString::number(controller->deviceId));
}

// ---------------------------------------------------------------- link

void CalibrationWidget::pollDevice()
{
    if (!connected) {
        portlist::refresh(ui->combo_serial_list);
        return;
    }
    const tavro::handlink::Health health = tavro::handlink::check(*port, *controller);
    if (health != tavro::handlink::Health::Fine) {
        dropLink(tavro::handlink::warning(health));
        return;
    }

    if (identityPending && controller->replyFlags[205].load() == 1) {
        identityPending = false;
        showStatus();
    }
    controller->readErrorCode();
    ui->label_error_code->setText(QStringLiteral("0x") + QString::number(controller->errorCode, 16));
    controller->readMotorPositions();
    for (const auto &entry : axes)
        entry.second->setActualPosition(controller->motorPositions[size_t(entry.first - 1)]);
    controller->sendCommand(11, nullptr, 0); // its reply is not used here
    controller->readTemperatures();
    refreshLimits();
}

void CalibrationWidget::refreshLimits()
{
    controller->readLimits();
    controller->readMotorLoads();
    if (jointByte(selectedJoint) != 0) {
        const size_t i = size_t(selectedJoint - 1);
        ui->line_minpos->setText(QString::number(controller->minLimits[i]));
        ui->line_maxpos->setText(QString::number(controller->maxLimits[i]));
    }
    // Gives the hand a moment before the serial-number request; no reply is
    // parsed meanwhile.
    QThread::msleep(3);
    for (int joint = 1; joint <= tavro::TavroHandController::kJointCount; ++joint) {
        const size_t i = size_t(joint - 1);
        jointLimits[joint] = {controller->minLimits[i], controller->maxLimits[i]};
    }
    controller->readSerialNumber();
    ui->label_port->setText(serialNumberText());
}

void CalibrationWidget::on_btn_connect_clicked()
{
    if (connected)
        return;
    // A handshake that could not be written has closed the port again.
    const tavro::handlink::OpenResult opened =
        tavro::handlink::open(*port, *controller, ui->combo_serial_list->currentText(),
                              tavro::handlink::baudRate(ui->combo_baudrate_list->currentText()));
    if (opened != tavro::handlink::OpenResult::Open) {
        warn(kWarningTitle, tavro::handlink::warning(opened));
        return;
    }
    // Takes in the handshake's reply as well.
    controller->readSerialNumber();

    ui->btn_connect->setEnabled(false);
    ui->combo_serial_list->setEnabled(false);
    ui->combo_baudrate_list->setEnabled(false);
    ui->btn_disconnect->setEnabled(true);
    ui->btn_scandevice->setEnabled(true);
    ui->label_connect_state->setText(QStringLiteral("设备在线"));
    showStatus();
    identityPending = controller->replyFlags[205].load() != 1;
    highlight(ui->btn_connect, ui->btn_disconnect);
    connected = true;
    refreshLimits();
}

void CalibrationWidget::takeLinkDown()
{
    connected = false;
    identityPending = false;
    tavro::handlink::takeDown(*port);
    highlight(ui->btn_disconnect, ui->btn_connect);
    ui->combo_serial_list->setEnabled(true);
    ui->combo_baudrate_list->setEnabled(true);
    ui->btn_scandevice->setEnabled(false);
    ui->label_connect_state->setText(QStringLiteral("设备离线"));
}

void CalibrationWidget::dropLink(const QString &warning)
{
    // A lost link can't be kept, so the question about unset limits is not
    // asked: the link goes down first, and only then the user is told.
    takeLinkDown();
    warn(kWarningTitle, warning);
}

void CalibrationWidget::on_btn_disconnect_clicked()
{
    bool unset = false;
    for (const auto &entry : limitMarks)
        unset = unset || !entry.second.first || !entry.second.second;
    if (unset) {
        const auto answer = Prompts::instance().question(this, QStringLiteral("提示"),
                                                         QStringLiteral("有关节未标定，确定要退出吗?"),
                                                         QMessageBox::Yes | QMessageBox::No);
        if (answer != QMessageBox::Yes)
            return;
    }
    takeLinkDown();
}

void CalibrationWidget::on_btn_scandevice_clicked()
{
    controller->handshake();
    ui->label_connect_state->setText(QStringLiteral("设备在线"));
    showStatus();
    // The reply comes after this returns; the poll shows it.
    identityPending = true;
}

// ---------------------------------------------------------------- joint boxes

void CalibrationWidget::SetActualPosiionSlot(int index, uint16_t pos)
{
    controller->setMotorPosition(jointByte(index), pos);
}

void CalibrationWidget::ActualHomingSlot(int index, int value)
{
    if (connected)
        controller->setHomingPosition(jointByte(index), static_cast<uint16_t>(value));
}

void CalibrationWidget::ShowActualAxisSlot(int index)
{
    selectedJoint = index;
    ui->spin_detail_cur_axis_2->setValue(index);
    refreshLimits();
}

void CalibrationWidget::on_btn_detail_switch_2_clicked()
{
    selectedJoint = ui->spin_detail_cur_axis_2->value();
    refreshLimits();
}

void CalibrationWidget::SetMinAxisSlot(int index, uint16_t pos)
{
    if (!connected)
        return;
    controller->setMinLimit(jointByte(index), pos);
    jointLimits[index].first = pos;
    limitMarks[index].first = true;
}

void CalibrationWidget::SetMaxAxisSlot(int index, uint16_t pos)
{
    if (!connected)
        return;
    controller->setMaxLimit(jointByte(index), pos);
    jointLimits[index].second = pos;
    limitMarks[index].second = true;
}

void CalibrationWidget::SetPosition_BD_clicked(int index, uint16_t pos)
{
    controller->setJointPosition(jointByte(index), pos);
}

void CalibrationWidget::send_test_clicked(std::vector<uint16_t> positions)
{
    tavro::TavroHandController::JointU16 all{};
    if (positions.size() != all.size())
        return;
    std::copy(positions.begin(), positions.end(), all.begin());
    controller->setAllPositions(all);
}

// ---------------------------------------------------------------- buttons

void CalibrationWidget::on_pb_autozero_clicked()
{
    if (connected)
        controller->homeAll();
}

void CalibrationWidget::on_pb_autoclear_clicked()
{
    if (!connected)
        return;
    // The hand does not answer this command; only a frame that did not go
    // out is known to have failed.
    if (controller->clearLimits())
        Prompts::instance().information(this, QStringLiteral("一键清空限位"), QStringLiteral("清空限位成功"));
    else
        warn(QStringLiteral("一键清空限位"), QStringLiteral("清空限位失败"));
}

void CalibrationWidget::on_pb_left_clicked()
{
    if (!connected)
        return;
    controller->setHandSide(true); // the hand has no such command yet
    highlight(ui->pb_left, ui->pb_right);
}

void CalibrationWidget::on_pb_right_clicked()
{
    if (!connected)
        return;
    controller->setHandSide(false);
    highlight(ui->pb_right, ui->pb_left);
}

void CalibrationWidget::on_pb_current_pos_clicked()
{
    if (!connected)
        return;
    tavro::TavroHandController::JointU16 pose = tavro::handlink::kInitialPose;
    controller->setAllPositions(pose);
}

void CalibrationWidget::on_pb_enable_clicked()
{
    if (!connected)
        return;
    // The highlight stands for the hand's state, so it moves only when the
    // hand has confirmed the change.
    if (confirmed(1, controller->setEnabled(1)))
        highlight(ui->pb_enable, ui->pb_disenable);
    else
        warn(kWarningTitle, QStringLiteral("使能失败"));
}

void CalibrationWidget::on_pb_disenable_clicked()
{
    if (!connected)
        return;
    if (confirmed(1, controller->setEnabled(0)))
        highlight(ui->pb_disenable, ui->pb_enable);
    else
        warn(kWarningTitle, QStringLiteral("失能失败"));
}

void CalibrationWidget::on_pb_interference_test_clicked()
{
    // The finger-to-finger test is not defined yet: the button does nothing.
}

void CalibrationWidget::on_pb_deviceid_clicked()
{
    if (!connected)
        return;
    bool ok = false;
    const int id = ui->le_deviceid->text().trimmed().toInt(&ok, 10);
    if (!ok || id < 1 || id > tavro::TavroHandController::kMaxDeviceId) {
        warn(QStringLiteral("设置失败"), QStringLiteral("设备ID必须是1到2046之间的整数"));
        return;
    }
    controller->setDeviceId(static_cast<uint16_t>(id));
}

void CalibrationWidget::on_pb_devicetype_clicked()
{
    if (!connected)
        return;
    const QString text = ui->le_prot->text();
    if (text.size() != qsizetype(tavro::TavroHandController::kSerialNumberLength)) {
        warn(QStringLiteral("设置失败"), QStringLiteral("序列号长度不对"));
        return;
    }
    // The hand keeps bytes; a character that Latin-1 can't hold would reach
    // it as "?", so such a number is refused instead of written corrupted.
    for (const QChar c : text) {
        if (c.unicode() > 0xFF) {
            warn(QStringLiteral("设置失败"), QStringLiteral("序列号含有无法写入的字符"));
            return;
        }
    }
    const QByteArray bytes = text.toLatin1();
    const bool written = controller->writeSerialNumber(std::vector<uint8_t>(bytes.begin(), bytes.end()));
    // Only the number the hand reports back counts as set.
    const bool answered = written && confirmed(194, controller->readSerialNumber());
    ui->label_port->setText(serialNumberText());
    const QString title = QStringLiteral("设置序列号");
    if (answered && controller->serialNumber == bytes.toStdString())
        Prompts::instance().information(this, title, QStringLiteral("设置成功"));
    else if (!answered)
        warn(title, QStringLiteral("设置失败：设备没有应答"));
    else
        warn(title, QStringLiteral("设置失败：设备回读的序列号与输入不一致"));
}

// ---------------------------------------------------------------- workbook

void CalibrationWidget::on_pb_autosavelimit_clicked()
{
    // One moment for the file name and the time in the sheet.
    const QDateTime now = QDateTime::currentDateTime();
    const calibration::WorkbookHeader header{serialNumberText(), ui->label_device_type->text(),
                                             ui->label_sw_ver->text(), ui->label_hw_ver->text()};
    const reportsave::Outcome saved = calibration::save(header, jointLimits, now);
    const QString title = QStringLiteral("保存限位");
    if (saved.saved())
        Prompts::instance().information(this, title, QStringLiteral("保存成功"));
    else
        reportsave::tell(this, title, saved, QStringLiteral("保存失败"));
}

void CalibrationWidget::on_pb_loadlimit_clicked()
{
    const QString handSerial = serialNumberText();
    const QString path = Prompts::instance().getOpenFileName(this, tr("打开表格"), QStringLiteral("/home"),
                                                             tr("xlsx File(*.xlsx)"));
    if (path.isEmpty())
        return;

    const QString title = QStringLiteral("加载限位");
    const calibration::ReadResult book = calibration::read(path);
    // A workbook that was not read has no serial number to compare.
    if (book.error == calibration::ReadResult::Unreadable || book.error == calibration::ReadResult::TooLarge) {
        qDebug().noquote() << book.message();
        warn(title, book.message());
        return;
    }
    if (book.serialNumber != handSerial) {
        qDebug().noquote().nospace() << QStringLiteral("sn不一样 old: ") << book.serialNumber
                                     << QStringLiteral(", new: ") << handSerial;
        warn(title, QStringLiteral("表格的序列号与设备的序列号不一致"));
        return;
    }
    if (!book.ok()) {
        qDebug().noquote() << book.message();
        warn(title, book.message());
        return;
    }
    if (!connected)
        return;

    // Only joints 1 to 10 reach the hand; later rows are kept on the page.
    for (const calibration::LimitRow &row : book.rows) {
        controller->setMinLimit(jointByte(row.joint), row.lower);
        jointLimits[row.joint].first = row.lower;
        limitMarks[row.joint].first = true;
        controller->setMaxLimit(jointByte(row.joint), row.upper);
        jointLimits[row.joint].second = row.upper;
        limitMarks[row.joint].second = true;
    }
}
