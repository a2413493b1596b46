#include "canfd_user/k12_canfdota.h"

#include "engineering/otapagekit.h"
#include "links/canfdframe.h"
#include "shell/filesave.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>

OtaProcedure::Profile K12_CanFdOta::profile()
{
    OtaProcedure::Profile p = OtaProcedure::Profile::serial();
    p.packetSize = kBlockSize;
    p.subFrameSize = kPacketSize;
    p.answers = OtaProcedure::Answers::Pushed;

    // After the first second: resend and look again 30 ms later, at most
    // eleven times, until the hand accepts. A request given up is logged
    // with the request's texts and the page is usable again.
    p.retry = OtaProcedure::RequestRetry{};
    p.retry.cycles = 11;
    p.retry.logFromCycle = 12; // no retry line
    p.retry.resetLink = false;
    p.retry.checksPerCycle = 1;
    p.retry.checkPauseMs = 30;
    p.retry.resendAfterCheck = false;
    p.retry.untilAccepted = true;

    // The reboot starts from the finish's result: a hand that restarts
    // without answering has still rebooted normally.
    p.reboot.startValue = OtaProcedure::kKeepResult;
    p.rebootPayload = QByteArray::fromHex("04000000");
    p.finishPayload = QByteArray(4, 0);
    return p;
}

K12_CanFdOta::K12_CanFdOta(QWidget *parent)
    : QWidget(parent)
    , firmwareFolder(otapage::firmwareFolder())
{
    buildForm();
    connect(this, &K12_CanFdOta::showOtaLog, this, &K12_CanFdOta::showOtaUpdateLogClicket);
    connect(this, &K12_CanFdOta::selete_pb_status, this, &K12_CanFdOta::selete_pb_status_clicked);

    m_procedure = new OtaProcedure(profile(), otaResult, this);
    // The procedure emits in this thread, in order.
    connect(m_procedure, &OtaProcedure::commandReady, this, &K12_CanFdOta::onCommand);
    connect(m_procedure, &OtaProcedure::dataReady, this, &K12_CanFdOta::onPacket);
    connect(m_procedure, &OtaProcedure::askResult, this, [this] { emit obtain_upgrade_return_value(); });
    connect(m_procedure, &OtaProcedure::linkReset, this, [this](int a, int b) { emit resert_signal(a, b); });
    connect(m_procedure, &OtaProcedure::logLine, this, &K12_CanFdOta::showOtaLog);
    connect(m_procedure, &OtaProcedure::finished, this, [this](bool succeeded) {
        m_commandTag = 0;
        emit selete_pb_status(0);
        emit upgradeEnded(succeeded);
    });
}

K12_CanFdOta::~K12_CanFdOta()
{
    m_procedure->stop();
}

void K12_CanFdOta::buildForm()
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("K12_CanFdOta"));
    resize(693, 508);
    setWindowTitle(QStringLiteral("Form"));

    auto *outer = new QHBoxLayout(this);
    outer->setObjectName(QStringLiteral("horizontalLayout"));
    auto *widget = new QWidget(this);
    widget->setObjectName(QStringLiteral("widget"));
    auto *column = new QVBoxLayout(widget);
    column->setObjectName(QStringLiteral("verticalLayout_2"));

    m_log = new QTextEdit(widget);
    m_log->setObjectName(QStringLiteral("textEdit"));
    otapage::prepareLog(m_log);
    column->addWidget(m_log, 8);

    auto *buttons = new QWidget(widget);
    buttons->setObjectName(QStringLiteral("widget_3"));
    column->addWidget(buttons, 1);
    outer->addWidget(widget);

    const auto button = [buttons](const char *name, const QString &text, int x) {
        auto *b = new QPushButton(text, buttons);
        b->setObjectName(QString::fromLatin1(name));
        b->setMinimumSize(100, 40);
        b->setMaximumSize(100, 40);
        b->setGeometry(x, 10, 100, 40);
        return b;
    };
    QPushButton *query = button("pb_query_version", QStringLiteral("查询版本号"), 13);
    m_start = button("pb_start_update", QStringLiteral("开始升级"), 120);
    QPushButton *save = button("pb_update_log", QStringLiteral("保存日志"), 230);
    connect(query, &QPushButton::clicked, this, &K12_CanFdOta::on_pb_query_version_clicked);
    connect(m_start, &QPushButton::clicked, this, &K12_CanFdOta::on_pb_start_update_clicked);
    connect(save, &QPushButton::clicked, this, &K12_CanFdOta::on_pb_update_log_clicked);
}

// ---------------------------------------------------------------- the procedure and the host

void K12_CanFdOta::onCommand(quint8 subCommand, const QByteArray &payload, quint32 tag)
{
    m_commandTag = tag;
    m_commandSub = subCommand;
    m_packetsOut = 0;
    if (subCommand == OtaPacketHeader && payload.size() >= 4)
        qDebug().nospace() << "crc: " << (quint8(payload.at(2)) | quint8(payload.at(3)) << 8);
    emit sendOtaRequet(subCommand, payload, int(payload.size()));
}

void K12_CanFdOta::onPacket(const QByteArray &bytes)
{
    ++m_packetsOut;
    emit sendOtaPacket(bytes);
}

bool K12_CanFdOta::setOtaAnswer(int command, int subCommand, int result)
{
    bool belongs = false;
    if (m_commandTag != 0 && m_procedure->isRunning()) {
        // A hand that leaves the sub-command bits of its answer's identifier
        // at 0 answers the step that waits; one that sets them is matched
        // with the step, so a late answer of another step is dropped.
        const bool ofStep = subCommand == 0 || subCommand == m_commandSub;
        if (m_commandSub == OtaPacketHeader) {
            // The hand judges a block after its last packet: an answer before
            // that is no verdict of this block.
            const bool verdict = command == canfd::kOtaAnswer || (command == canfd::kOtaCommand && ofStep);
            belongs = verdict && m_packetsOut >= kBlockSize / kPacketSize;
        } else {
            belongs = command == canfd::kOtaCommand && ofStep;
        }
    }
    if (belongs && m_procedure->answer(m_commandTag, result))
        return true;
    qDebug().noquote() << QStringLiteral("升级应答未采用: 命令 0x%1, 子命令 %2, 结果 %3")
                              .arg(command, 2, 16, QLatin1Char('0'))
                              .arg(subCommand)
                              .arg(result);
    return false;
}

bool K12_CanFdOta::isUpgrading() const
{
    return m_procedure->isRunning();
}

void K12_CanFdOta::stopUpgrade(const QString &reason)
{
    if (!m_procedure->stop())
        return;
    m_commandTag = 0;
    emit showOtaLog(reason.isEmpty() ? QStringLiteral("升级已停止") : reason);
    emit selete_pb_status(0);
    emit upgradeEnded(false);
}

// ---------------------------------------------------------------- buttons

void K12_CanFdOta::on_pb_query_version_clicked()
{
    otapage::appendLine(m_log, otapage::versionLine(softwareVersion, hardwareVersion, serialNumber));
}

void K12_CanFdOta::on_pb_start_update_clicked()
{
    if (!deviceOnline) {
        emit showOtaLog(QStringLiteral("设备未连接"));
        return;
    }
    if (m_procedure->isRunning())
        return; // the button is disabled meanwhile
    // The block count and index are 16-bit fields: at most 65535 blocks.
    const qint64 maxBytes = qint64(OtaProcedure::kMaxPackets) * kBlockSize;
    const otapage::ImageChoice choice = otapage::chooseImage(this, firmwareFolder, maxBytes);
    if (!choice.refusal.isEmpty()) {
        emit showOtaLog(choice.refusal);
        return;
    }

    firmwareFile.setFileName(choice.path);
    firmwareData = choice.image;
    blockCount = quint16(OtaProcedure::packetCountFor(firmwareData.size(), kBlockSize));
    m_log->clear();
    m_start->setEnabled(false);
    if (!m_procedure->start(firmwareData)) {
        m_start->setEnabled(true);
        return;
    }
    // The procedure's first command is queued behind this.
    emit upgradeStarted();
}

void K12_CanFdOta::on_pb_update_log_clicked()
{
    filesave::saveLogAs(this, m_log->toPlainText());
}

// ---------------------------------------------------------------- log and button state

void K12_CanFdOta::showOtaUpdateLogClicket(QString str)
{
    otapage::appendLine(m_log, otapage::timeStamp() + QLatin1Char(' ') + str);
}

void K12_CanFdOta::selete_pb_status_clicked(int id)
{
    if (id == 0)
        m_start->setEnabled(true);
    else if (id == 1)
        m_start->setEnabled(false);
}
