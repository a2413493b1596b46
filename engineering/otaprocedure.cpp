/*
 * Runs one firmware upgrade on its own std::thread in four steps: request, packets, finish and
 * reboot. Wording and timing come from a Profile. The worker posts every signal as a queued call
 * tagged with a run number, and start and stop bump that number so leftovers of an old run are
 * dropped. Answers reach the worker through answer(), from the owner's thread, under one mutex. A
 * condition variable wakes the worker for answers and for stop. With OnAsk answers the worker
 * emits askResult and waits for that tag's answer; with Pushed answers the host passes the last
 * command's tag.
 */
#include "engineering/otaprocedure.h"

#include "links/crc16.h"
#include "links/timescale.h"

#include <QMetaObject>

#include <chrono>

namespace {

// Little-endian, low byte first: 0x1234 gives 0x34, 0x12.
QByteArray le16(quint16 v)
{
    QByteArray out;
    out.append(char(v & 0xFF));
    out.append(char(v >> 8));
    return out;
}

// Little-endian as le16: 1000 (0x3E8) gives E8 03 00 00.
QByteArray le32(quint32 v)
{
    QByteArray out;
    for (int i = 0; i < 4; ++i)
        out.append(char((v >> (8 * i)) & 0xFF));
    return out;
}

} // namespace

QString OtaProcedure::StepRule::text(int result, int packetIndex, int packetCount) const
{
    // Looks up the text for the result, else otherText, then fills %1 and %2. Example:
    // "第%1/%2包发送成功" with 5 and 100 gives "第5/100包发送成功"; texts without placeholders are unchanged.
    QString t = texts.value(result, otherText);
    t.replace(QLatin1String("%1"), QString::number(packetIndex));
    t.replace(QLatin1String("%2"), QString::number(packetCount));
    return t;
}

OtaProcedure::Profile OtaProcedure::Profile::serial()
{
    Profile p;
    // The request starts at kWaiting, not kNoAnswer; requestUpgrade uses this to tell an
    // unanswered request apart.
    p.request.startValue = kWaiting;
    p.request.firstWaitMs = 1000;
    p.request.texts = {{0, QStringLiteral("开始升级")},
                       {1, QStringLiteral("Flash分区表获取失败")},
                       {2, QStringLiteral("Download分区擦除失败")},
                       {3, QStringLiteral("固件长度不合格")},
                       {kNoAnswer, QStringLiteral("开始升级 没有回应")}};
    p.request.otherText = QStringLiteral("拒绝OTA升级错误码定义");

    // Up to 16 retry cycles, logged from the 4th. Each cycle resets the link with a 1000 ms pause
    // after each half, resends, then checks up to 3 times, 30 ms apart, resending after each
    // check. untilAccepted false means only kNoAnswer is retried, so an error code ends the
    // request.
    p.retry.cycles = 16;
    p.retry.logFromCycle = 4;
    p.retry.retryText = QStringLiteral("请求升级没有回复，正在重试...:");
    p.retry.resetLink = true;
    p.retry.resetPauseMs = 1000;
    p.retry.checksPerCycle = 3;
    p.retry.checkPauseMs = 30;
    p.retry.resendAfterCheck = true;
    p.retry.untilAccepted = false;

    p.packet.startValue = kNoAnswer;
    p.packet.firstWaitMs = 10;
    p.packet.pollBeforeMs = 400;
    p.packet.maxPolls = 6;
    p.packet.texts = {{0, QStringLiteral("第%1/%2包发送成功")},
                      {1, QStringLiteral("校验失败，停止升级")},
                      {kNoAnswer, QStringLiteral("第%1包校验没有回应")}};
    p.packet.otherText = QStringLiteral("拒绝OTA数据包错误码定义");

    p.finish.startValue = kNoAnswer;
    p.finish.firstWaitMs = 100;
    p.finish.pollBeforeMs = 400;
    // Finish waits up to 100 + 11 × 400 = 4500 ms nominal for a result, before TimeScale scaling.
    p.finish.maxPolls = 11;
    p.finish.texts = {{0, QStringLiteral("OTA 完成正常")},
                      {1, QStringLiteral("没有OTA 请求")},
                      {2, QStringLiteral("固件不完整")},
                      {3, QStringLiteral("Flash分区表获取失败")},
                      {4, QStringLiteral("升级标志位设置失败")},
                      {kNoAnswer, QStringLiteral("升级完成 没有回应")}};
    p.finish.otherText = QStringLiteral("其他错误");

    p.reboot.startValue = kNoAnswer;
    p.reboot.firstWaitMs = 50;
    p.reboot.pollBeforeMs = 200;
    // Reboot polls also wait 200 ms after each unanswered ask, giving at most 50 + 6 × 400 = 2450
    // ms nominal.
    p.reboot.pollAfterMs = 200;
    p.reboot.maxPolls = 6;
    p.reboot.texts = {{0, QStringLiteral("重启正常")}, {kNoAnswer, QStringLiteral("重启 没有回应")}};
    p.reboot.otherText = QStringLiteral("拒绝OTA重启错误码定义");

    // Finish and reboot each carry four zero bytes.
    p.finishPayload = QByteArray(4, 0);
    p.rebootPayload = QByteArray(4, 0);
    p.attemptText = QStringLiteral("正在尝试发送升级请求...:");
    p.transferredText = QStringLiteral("数据包传输完成");
    p.hostSilentText = QStringLiteral("获取升级结果超时，停止升级");
    return p;
}

OtaProcedure::OtaProcedure(const Profile &profile, std::atomic<int> &result, QObject *parent)
    : QObject(parent)
    , m_profile(profile)
    , m_result(result)
{
}

OtaProcedure::~OtaProcedure()
{
    // Stops and joins the worker first; a std::thread still joinable when destroyed would end the
    // program.
    stop();
}

qint64 OtaProcedure::packetCountFor(qint64 size, int packetSize)
{
    if (size <= 0 || packetSize <= 0)
        return 0;
    // Ceiling division: 1000 bytes in 256-byte packets gives (1000 + 255) / 256 = 4. A size or
    // packet size of 0 or less gives 0, which start refuses.
    return (size + packetSize - 1) / packetSize;
}

QByteArray OtaProcedure::cutPacket(const QByteArray &image, int index, int packetSize)
{
    const qint64 from = qint64(index) * packetSize;
    // Example: 1000 bytes, 256 per packet, index 3: from = 768, mid gives 232 bytes, and 24 bytes
    // of 0xFF are added. An index past the end gives a packet of only 0xFF.
    QByteArray packet = (index >= 0 && from < image.size()) ? image.mid(from, packetSize) : QByteArray();
    if (packet.size() < packetSize)
        packet.append(QByteArray(packetSize - packet.size(), char(0xFF)));
    return packet;
}

bool OtaProcedure::start(const QByteArray &image)
{
    // Refused while a run is active or when the image gives no packets or more than kMaxPackets.
    if (m_running)
        return false;
    const qint64 count = packetCountFor(image.size(), m_profile.packetSize);
    if (count <= 0 || count > kMaxPackets)
        return false;

    // A worker whose run has ended is returning or has returned.
    if (m_thread.joinable())
        m_thread.join();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopRequested = false;
        m_commandTag = 0;
        m_awaitedAsk = 0;
        m_askDelivered = false;
        m_askAnswered = false;
        // Pushes counted before this run are marked as seen, so awaitAnswer waits only for new
        // ones.
        m_pushSeen = m_pushCount;
    }
    m_result.store(kWaiting);
    // Every post of this run carries this number; stop and the next start raise it, so this run's
    // queued calls then do nothing.
    const quint64 run = ++m_currentRun;
    m_running = true;
    // std::thread copies its arguments, so the worker reads its own copy of the image.
    m_thread = std::thread(&OtaProcedure::work, this, run, image, int(count));
    return true;
}

bool OtaProcedure::stop()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Set under the mutex so every wait predicate sees it; notify_all then wakes pause,
        // awaitAnswer and both waits in ask.
        m_stopRequested = true;
    }
    m_wake.notify_all();
    // Blocks the owner's thread until the worker leaves its current wait and returns.
    if (m_thread.joinable())
        m_thread.join();
    const bool wasRunning = m_running;
    // m_running is otherwise cleared only by the posted end call, which the run bump below would
    // now drop.
    m_running = false;
    // Whatever the run posted and this thread has not run yet is dropped.
    ++m_currentRun;
    return wasRunning;
}

bool OtaProcedure::answer(quint32 tag, int value)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Tag 0 never belongs to a command or an ask, so it is always refused.
        if (tag == 0)
            return false;
        if (m_profile.answers == Answers::OnAsk) {
            // OnAsk takes exactly one answer, for the ask being waited on; a second or stale
            // answer returns false.
            if (tag != m_awaitedAsk || m_askAnswered)
                return false;
            m_askAnswered = true;
        } else {
            // Pushed answers must name the latest command; each accepted one bumps m_pushCount,
            // which awaitAnswer watches.
            if (tag != m_commandTag)
                return false;
            ++m_pushCount;
        }
        m_stepAnswered = true;
        m_result.store(value);
    }
    m_wake.notify_all();
    return true;
}

// ---------------------------------------------------------------- worker

void OtaProcedure::post(quint64 run, std::function<void()> fn)
{
    // Queued, so fn runs later in the thread of this object, never in the worker.
    QMetaObject::invokeMethod(
        this,
        [this, run, fn = std::move(fn)] {
            // m_currentRun is written only by start and stop in the owner's thread, and is read
            // here in that same thread.
            if (run == m_currentRun)
                fn();
        },
        Qt::QueuedConnection);
}

void OtaProcedure::log(quint64 run, const QString &text)
{
    post(run, [this, text] { emit logLine(text); });
}

void OtaProcedure::end(quint64 run, bool succeeded)
{
    post(run, [this, succeeded] {
        // Cleared before finished is emitted, so a slot on finished can call start again.
        m_running = false;
        emit finished(succeeded);
    });
}

bool OtaProcedure::fail(quint64 run, const QString &text)
{
    log(run, text);
    end(run, false);
    // Returns false so a step can end with return fail(...).
    return false;
}

void OtaProcedure::sendCommand(quint64 run, quint8 subCommand, const QByteArray &payload)
{
    quint32 tag;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Each command gets a fresh nonzero tag; after wrap-around, 0 is skipped.
        tag = ++m_lastTag;
        if (tag == 0) // 0 means "none"
            tag = ++m_lastTag;
        m_commandTag = tag;
        // Setting m_commandTag refuses answers to earlier commands, and marking pushes seen makes
        // awaitAnswer wait for one after this command.
        m_pushSeen = m_pushCount;
    }
    post(run, [this, subCommand, payload, tag] { emit commandReady(subCommand, payload, tag); });
}

bool OtaProcedure::pause(int nominalMs)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // Nominal milliseconds go through TimeScale; only stop ends the wait early, and a false result
    // means stop.
    const auto deadline = std::chrono::steady_clock::now() + tavro::TimeScale::scaled(nominalMs);
    m_wake.wait_until(lock, deadline, [this] { return m_stopRequested; });
    return !m_stopRequested;
}

bool OtaProcedure::awaitAnswer(int nominalMs)
{
    // With OnAsk no answer arrives unasked, so the wait is a plain pause.
    if (m_profile.answers == Answers::OnAsk)
        return pause(nominalMs);
    std::unique_lock<std::mutex> lock(m_mutex);
    const auto deadline = std::chrono::steady_clock::now() + tavro::TimeScale::scaled(nominalMs);
    // With Pushed answers, any accepted answer since the last command or ask ends the wait early.
    m_wake.wait_until(lock, deadline, [this] { return m_stopRequested || m_pushCount != m_pushSeen; });
    return !m_stopRequested;
}

OtaProcedure::Outcome OtaProcedure::ask(quint64 run, int &value)
{
    quint32 tag;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_stopRequested)
            return Outcome::Stopped;
        // Pushed: no waiting; the current result is read at once, and askResult with the command's
        // tag is posted afterwards.
        if (m_profile.answers == Answers::Pushed) {
            // The link has delivered what the hand said; the ask is for hosts
            // that want to know that the procedure looked.
            m_pushSeen = m_pushCount;
            value = m_result.load();
            tag = m_commandTag;
        } else {
            // OnAsk: a fresh tag that only answer() with this tag can satisfy, once.
            tag = ++m_lastTag;
            if (tag == 0)
                tag = ++m_lastTag;
            m_awaitedAsk = tag;
            m_askDelivered = false;
            m_askAnswered = false;
        }
    }
    if (m_profile.answers == Answers::Pushed) {
        post(run, [this, tag] { emit askResult(tag); });
        return Outcome::Answered;
    }

    post(run, [this, tag] {
        emit askResult(tag); // a host answers from its slot, normally in here
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_awaitedAsk == tag)
                m_askDelivered = true;
        }
        m_wake.notify_all();
    });

    std::unique_lock<std::mutex> lock(m_mutex);
    // The answer's time limit starts when the ask reaches the owner's thread,
    // so a busy owner never counts as a silent one.
    m_wake.wait(lock, [this] { return m_stopRequested || m_askAnswered || m_askDelivered; });
    // The answer limit applies only once the ask was delivered without an answer yet.
    if (!m_stopRequested && !m_askAnswered) {
        const auto deadline = std::chrono::steady_clock::now()
                              + tavro::TimeScale::scaled(m_profile.hostAnswerTimeoutMs);
        m_wake.wait_until(lock, deadline, [this] { return m_stopRequested || m_askAnswered; });
    }
    const bool answered = m_askAnswered;
    m_awaitedAsk = 0; // a late answer to this ask is not taken any more
    if (m_stopRequested)
        return Outcome::Stopped;
    if (!answered)
        return Outcome::HostSilent;
    value = m_result.load();
    return Outcome::Answered;
}

void OtaProcedure::startStep(const StepRule &rule)
{
    // A new step closes the command before it: with pushed answers, a late
    // answer to that command could otherwise be taken between this start
    // value and the step's own command and count as the new step's answer.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_commandTag = 0;
    m_stepAnswered = false;
    // kKeepResult carries the previous step's result over; any other start value overwrites it.
    if (rule.startValue != kKeepResult)
        m_result.store(rule.startValue);
}

OtaProcedure::Outcome OtaProcedure::verdict(quint64 run, const StepRule &rule, int &value)
{
    // The first ask comes after firstWaitMs. Each later one comes pollBeforeMs after the last,
    // while the answer stays kNoAnswer, for at most maxPolls more asks. Example finish: asks at
    // 100, 500, 900 ms and so on, 12 in all.
    if (!awaitAnswer(rule.firstWaitMs))
        return Outcome::Stopped;
    Outcome o = ask(run, value);
    for (int poll = 0; o == Outcome::Answered && value == kNoAnswer && poll < rule.maxPolls; ++poll) {
        if (!awaitAnswer(rule.pollBeforeMs))
            return Outcome::Stopped;
        o = ask(run, value);
        if (o == Outcome::Answered && value == kNoAnswer && rule.pollAfterMs > 0 && !awaitAnswer(rule.pollAfterMs))
            return Outcome::Stopped;
    }
    return o;
}

// Each step that fails has already posted its log and end(false); a stop posts nothing, and the
// bumped run drops what was queued.
void OtaProcedure::work(quint64 run, QByteArray image, int packetCount)
{
    if (!requestUpgrade(run, image, packetCount))
        return;
    for (int i = 0; i < packetCount; ++i) {
        // packetIndex is a member that sendNextPacket and its frames read, so it is set before
        // each call.
        packetIndex = quint16(i);
        if (!sendNextPacket(run, image, packetCount))
            return;
    }
    if (!finishUpgrade(run))
        return;
    rebootAndReconnect(run);
}

bool OtaProcedure::requestUpgrade(quint64 run, const QByteArray &image, int packetCount)
{
    const Profile &p = m_profile;
    startStep(p.request);
    log(run, p.attemptText);
    // Image size then packet count: 1000 bytes in 4 packets gives E8 03 00 00 04 00.
    const QByteArray request = le32(quint32(image.size())) + le16(quint16(packetCount));
    sendCommand(run, OtaRequest, request);

    int value = kWaiting;
    if (!awaitAnswer(p.request.firstWaitMs))
        return false;
    Outcome o = ask(run, value);
    // Which answers cause a retry: any non-success when untilAccepted is set, else only kNoAnswer.
    const auto retry = [&p](int v) { return p.retry.untilAccepted ? v != kSucceeded : v == kNoAnswer; };
    for (int cycle = 1; o == Outcome::Answered && retry(value) && cycle <= p.retry.cycles; ++cycle) {
        // Quiet for the first cycles, then one retry line per cycle.
        if (cycle >= p.retry.logFromCycle)
            log(run, p.retry.retryText);
        if (p.retry.resetLink) {
            post(run, [this] { emit linkReset(1, 1); });
            if (!pause(p.retry.resetPauseMs))
                return false;
            post(run, [this] { emit linkReset(0, 1); });
            if (!pause(p.retry.resetPauseMs))
                return false;
        }
        sendCommand(run, OtaRequest, request);
        for (int check = 0; check < p.retry.checksPerCycle; ++check) {
            if (!awaitAnswer(p.retry.checkPauseMs))
                return false;
            o = ask(run, value);
            // An answer that needs no retry, or silence or stop, ends the checks and, through the
            // loop condition, the cycles.
            if (o != Outcome::Answered || !retry(value))
                break;
            if (p.retry.resendAfterCheck)
                sendCommand(run, OtaRequest, request);
        }
    }
    if (o == Outcome::Stopped)
        return false;
    if (o == Outcome::HostSilent)
        return fail(run, p.hostSilentText);
    bool answered;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        answered = m_stepAnswered;
    }
    // Pushed answers: none came. A hand that answered 0xFFFFFFFF (read as
    // -1) gave an error code like any other, and is logged as one.
    if (value == kWaiting && !answered)
        value = kNoAnswer;
    if (value != kSucceeded)
        return fail(run, p.request.text(value));
    log(run, p.request.text(kSucceeded));
    return true;
}

bool OtaProcedure::sendNextPacket(quint64 run, const QByteArray &image, int packetCount)
{
    const Profile &p = m_profile;
    startStep(p.packet);
    packetData = cutPacket(image, packetIndex, p.packetSize);
    // The CRC covers the whole padded packet, the same bytes the frames carry.
    const quint16 crc = crc16(packetData.constData(), uint32_t(packetData.size()));
    sendCommand(run, OtaPacketHeader, le16(packetIndex) + le16(crc));
    return sendPacketFrames(run, packetCount);
}

bool OtaProcedure::sendPacketFrames(quint64 run, int packetCount)
{
    const Profile &p = m_profile;
    // Ceiling division: 256 bytes in 64-byte frames gives 4; a subFrameSize of 0 sends no frames.
    const int frames = p.subFrameSize > 0 ? (p.packetSize + p.subFrameSize - 1) / p.subFrameSize : 0;
    for (frameIndex = 0; frameIndex < frames; ++frameIndex) {
        // frameIndex is a member, so it shows which frame is being sent.
        const QByteArray bytes = packetData.mid(qsizetype(frameIndex) * p.subFrameSize, p.subFrameSize);
        post(run, [this, bytes] { emit dataReady(bytes); });
        if (!pause(p.subFramePauseMs))
            return false;
    }

    int value = kNoAnswer;
    const Outcome o = verdict(run, p.packet, value);
    if (o == Outcome::Stopped)
        return false;
    if (o == Outcome::HostSilent)
        return fail(run, p.hostSilentText);
    if (value != kSucceeded)
        return fail(run, p.packet.text(value, packetIndex, packetCount));
    log(run, p.packet.text(kSucceeded, packetIndex, packetCount));
    // The pause's result passes a stop on to work.
    return pause(p.nextPacketPauseMs);
}

bool OtaProcedure::finishUpgrade(quint64 run)
{
    const Profile &p = m_profile;
    // Logged before the finish step starts, once every packet is confirmed.
    log(run, p.transferredText);
    startStep(p.finish);
    sendCommand(run, OtaFinish, p.finishPayload);
    int value = kNoAnswer;
    const Outcome o = verdict(run, p.finish, value);
    if (o == Outcome::Stopped)
        return false;
    if (o == Outcome::HostSilent)
        return fail(run, p.hostSilentText);
    // Any value other than success, kNoAnswer included after the last poll, fails the upgrade with
    // its text.
    if (value != kSucceeded)
        return fail(run, p.finish.text(value));
    log(run, p.finish.text(kSucceeded));
    return true;
}

void OtaProcedure::rebootAndReconnect(quint64 run)
{
    const Profile &p = m_profile;
    startStep(p.reboot);
    sendCommand(run, OtaReboot, p.rebootPayload);
    int value = kNoAnswer;
    const Outcome o = verdict(run, p.reboot, value);
    if (o == Outcome::Stopped)
        return;
    // The image is in: the hand restarts whatever it says to the reboot, so
    // the link is taken down and connected again in every case.
    log(run, o == Outcome::HostSilent ? p.hostSilentText : p.reboot.text(value));
    // Reconnect: wait, linkReset(1, 1), wait, linkReset(0, 2), wait, then success; a stop during
    // any wait ends the run without finished.
    if (!pause(p.reconnectPauseMs))
        return;
    post(run, [this] { emit linkReset(1, 1); });
    if (!pause(p.reconnectPauseMs))
        return;
    post(run, [this] { emit linkReset(0, 2); });
    if (!pause(p.reconnectPauseMs))
        return;
    end(run, true);
}
