#pragma once
// The firmware upgrade procedure of the upgrade pages. The serial page and
// the CAN-FD page run the same procedure: a request, per packet one header
// and its data sub-frames, a finish, a reboot and a reconnection of the link.
// What differs between them is a Profile: the waits and polls of each step,
// how the request is retried, the texts, the sizes and the payload of the
// reboot, and whether the hand's answers come when asked or on their own.
// The page turns the procedure's signals into its own signals to its host
// (the bytes of a command are the page's business) and hands the host's
// answers back with answer().
//
// Threads. The procedure runs on a worker thread that this object owns.
// start() joins a finished worker before it starts the next one; stop() and
// the destructor wake every wait at once and join. The worker touches no
// widget and never calls into the owner's thread: everything it has to say
// is posted to the owner's thread, tagged with its run, and emitted there as
// a signal of this object, in the order the worker said it. After stop() has
// returned nothing of the stopped run is emitted any more.
//
// Answers. Every command and every ask carries a tag of its own, counted
// across runs. With Answers::OnAsk the procedure emits askResult(tag) and
// the owner answers with answer(tag, value), normally from the slot that
// took the ask; an answer to any other ask (an earlier one, one of an earlier
// run, a second answer to the same ask) is ignored, so an answer never counts
// for a later step. An ask whose answer does not come within
// Profile::hostAnswerTimeoutMs after the ask was emitted ends the run (at the
// reboot, with the image already in, the link is still reconnected). With
// Answers::Pushed the link delivers the hand's answers on its own with
// answer(tag, value), the tag being that of the command answered
// (commandReady's tag); answers to an earlier command are ignored, and the
// waits for an answer end at once when one comes.
//
// Durations are nominal milliseconds passed through tavro::TimeScale.

#include <QByteArray>
#include <QMap>
#include <QObject>
#include <QString>

#include <atomic>
#include <climits>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

// The first byte of an upgrade command (the CAN-FD link sends it beside the
// data); data sub-frames carry 0.
enum OtaSubCommand : quint8 {
    OtaData = 0,
    OtaRequest = 1,
    OtaPacketHeader = 2,
    OtaFinish = 3,
    OtaReboot = 4,
};

class OtaProcedure : public QObject
{
    Q_OBJECT

public:
    // Results: the hand's answer to a step, or these.
    static constexpr int kWaiting = -1;    // the request has no answer yet
    static constexpr int kSucceeded = 0;
    static constexpr int kNoAnswer = 99;   // the hand did not answer
    // StepRule::startValue: the step starts from the result of the step before.
    static constexpr int kKeepResult = INT_MIN;
    // The packet count and index are 16-bit fields.
    static constexpr int kMaxPackets = 65535;

    enum class Answers { OnAsk, Pushed };

    // How one step waits for its verdict: it stores startValue, sends its
    // command (and data), waits firstWaitMs and asks; while the answer is
    // kNoAnswer it waits pollBeforeMs, asks and waits pollAfterMs, at most
    // maxPolls times. The result is logged with texts (by result) or
    // otherText; %1 is the packet index and %2 the packet count.
    struct StepRule
    {
        int startValue = kNoAnswer;
        int firstWaitMs = 0;
        int pollBeforeMs = 0;
        int pollAfterMs = 0;
        int maxPolls = 0;
        QMap<int, QString> texts;
        QString otherText;

        QString text(int result, int packetIndex = 0, int packetCount = 0) const;
    };

    // How the request is retried after its first verdict (the request's own
    // StepRule gives its start value, first wait and texts): while the answer
    // asks for a retry, up to `cycles` cycles: from cycle logFromCycle on
    // (1-based) log retryText; with resetLink take the link offline, wait
    // resetPauseMs, reopen it and wait again; send the request; then up to
    // checksPerCycle times wait checkPauseMs and ask, leaving as soon as the
    // answer needs no retry, else (with resendAfterCheck) send it again.
    struct RequestRetry
    {
        int cycles = 0;
        int logFromCycle = 1;
        QString retryText;
        bool resetLink = false;
        int resetPauseMs = 0;
        int checksPerCycle = 1;
        int checkPauseMs = 0;
        bool resendAfterCheck = false;
        bool untilAccepted = false; // retry every answer but 0, not only kNoAnswer
    };

    struct Profile
    {
        int packetSize = 2048;       // the last packet is filled with 0xFF
        int subFrameSize = 64;       // image bytes per data sub-frame
        int subFramePauseMs = 3;     // after each data sub-frame
        int nextPacketPauseMs = 5;   // after a verified packet
        int reconnectPauseMs = 2000; // before going offline, before and after reconnecting
        Answers answers = Answers::OnAsk;
        int hostAnswerTimeoutMs = 5000;

        StepRule request;
        RequestRetry retry;
        StepRule packet;
        StepRule finish;
        StepRule reboot;
        QByteArray finishPayload = QByteArray(4, 0);
        QByteArray rebootPayload = QByteArray(4, 0);

        QString attemptText;     // before the first request
        QString transferredText; // after the last packet
        QString hostSilentText;  // an ask was never answered

        // The upgrade over the serial link.
        static Profile serial();
    };

    // `result` is the page's result, written by this procedure only: the
    // start value of each step and every answer it takes.
    OtaProcedure(const Profile &profile, std::atomic<int> &result, QObject *parent = nullptr);
    // Stops a running upgrade and joins the worker; emits nothing more.
    ~OtaProcedure() override;

    const Profile &profile() const { return m_profile; }

    // Packets needed for an image of `size` bytes: 0 for none, and possibly
    // more than kMaxPackets, which start() refuses.
    static qint64 packetCountFor(qint64 size, int packetSize);
    // Packet `index` of the image, filled up to packetSize with 0xFF.
    static QByteArray cutPacket(const QByteArray &image, int index, int packetSize);

    // Starts an upgrade of `image` in the owner's thread. False (nothing
    // started) while a run is on, for an empty image, or for one that needs
    // more than kMaxPackets packets.
    bool start(const QByteArray &image);
    // Ends the run: wakes every wait at once and joins the worker. True when
    // a run was on; nothing of it is emitted afterwards (not even finished).
    // A stop while no run is on changes nothing, so it cannot end the next.
    bool stop();
    // From start() until finished() has been emitted or stop().
    bool isRunning() const { return m_running; }

    // The answer `value` to the ask or command tagged `tag` (see Answers).
    // True when the procedure took it.
    bool answer(quint32 tag, int value);

signals:
    // One command: its sub-command and the bytes after it.
    void commandReady(quint8 subCommand, const QByteArray &payload, quint32 tag);
    // One data sub-frame: subFrameSize bytes of the packet.
    void dataReady(const QByteArray &bytes);
    // Asks the owner for the hand's answer to the last command.
    void askResult(quint32 tag);
    // Link control: a != 0 offline; a == 0 and b == 2 reconnect; else reopen.
    void linkReset(int a, int b);
    void logLine(const QString &text);
    // Every end of a run but a stop; `succeeded` when the hand took the image.
    void finished(bool succeeded);

private:
    enum class Outcome { Answered, Stopped, HostSilent };

    void work(quint64 run, QByteArray image, int packetCount);
    bool requestUpgrade(quint64 run, const QByteArray &image, int packetCount);
    bool sendNextPacket(quint64 run, const QByteArray &image, int packetCount);
    bool sendPacketFrames(quint64 run, int packetCount);
    bool finishUpgrade(quint64 run);
    void rebootAndReconnect(quint64 run);

    // Runs fn in the owner's thread while `run` is the current run.
    void post(quint64 run, std::function<void()> fn);
    void log(quint64 run, const QString &text);
    void end(quint64 run, bool succeeded);
    void sendCommand(quint64 run, quint8 subCommand, const QByteArray &payload);
    // Ends the run after a step that did not succeed; false for convenience.
    bool fail(quint64 run, const QString &text);
    // Waits a nominal duration, or until a stop. False on a stop.
    bool pause(int nominalMs);
    // As pause(), but with pushed answers also ends when an answer to the
    // current command arrives.
    bool awaitAnswer(int nominalMs);
    // The hand's answer to the last command, in `value`.
    Outcome ask(quint64 run, int &value);
    // The verdict of a step after its command: first wait, ask, polls.
    Outcome verdict(quint64 run, const StepRule &rule, int &value);
    void startStep(const StepRule &rule);

    const Profile m_profile;
    std::atomic<int> &m_result;

    // Owner's thread only.
    std::thread m_thread;
    quint64 m_currentRun = 0;
    bool m_running = false;

    // The worker's own state while it runs; nothing else reads it.
    quint16 packetIndex = 0;
    int frameIndex = 0;
    QByteArray packetData;

    // Shared; guarded by m_mutex.
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stopRequested = false;
    quint32 m_lastTag = 0;       // last tag handed out (commands and asks)
    quint32 m_commandTag = 0;    // the command last sent; 0 between a step's start and its command
    quint32 m_awaitedAsk = 0;    // the ask waiting for its answer, 0 none
    bool m_askDelivered = false; // askResult(m_awaitedAsk) has been emitted
    bool m_askAnswered = false;
    quint64 m_pushCount = 0;     // pushed answers taken
    quint64 m_pushSeen = 0;      // pushed answers the worker has looked at
    bool m_stepAnswered = false; // an answer was taken since the step started
};
