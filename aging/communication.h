#pragma once
// The worker of one aging station. It lives on the station's own thread
// (moved there by its panel) with its serial link, its two run timers and
// its workbook writer, and talks to its panel only through signals, which
// reach the GUI thread as queued calls.
//
// It connects and disconnects the hand through the shared hand-link core
// (links/handlink.h), polls it once a second (driven by the panel's timer),
// and runs an aging test step by step: it plays the
// chosen poses in cycles, checks from the second cycle on that the hand
// reached the pose of the step before, watches the motor temperatures and
// ends the run by count or after two hours. Every event of a run becomes a
// log line: the time "yyyy-MM-dd_HH-mm-ss" followed by a fixed text and,
// for most, the number of cycles begun.
//
// Threads: every slot runs in the station thread. The workbook writer runs
// on a thread of its own and gets rows through its queue. During an
// over-temperature episode a watcher thread waits on the temperatures the
// poll replaces; when the episode lasts too long it has the step timer
// stopped by a queued call into the station thread, and only that call
// clears the episode's flag, so no second watcher starts while the first
// is still deciding. The watcher belongs to its run: a stop wakes and joins
// it at once, and a watcher of an earlier run can never pause a later one.
//
// Durations of a run (the step interval, the 300 s temperature rows, the
// two-hour limit and the watcher's 10 s) pass through tavro::TimeScale and
// are measured on tavro::Clock; wall time only makes texts and file names.

#include "aging/agingtestparameters.h"
#include "aging/filewriter.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVector>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class ComPortSerial;
class QTimer;

namespace tavro {
class TavroHandController;
}

class Communication : public QObject
{
    Q_OBJECT

public:
    static constexpr int kTemperatureRowIntervalMs = 300000;
    static constexpr qint64 kTwoHoursMs = 7200000;
    static constexpr int kWatchLimit = 60;       // above it an episode begins
    static constexpr int kWatchSpanMs = 10000;   // an episode longer than this pauses the run
    static constexpr int kPoseTolerance = 100;   // a joint further off missed its pose
    static constexpr int kSerialNumberLength = 19;

    explicit Communication(QObject *parent = nullptr);
    // Ends a watcher, lets the writer save what the run has so far, closes
    // the port. Runs in the station thread as that thread finishes.
    ~Communication() override;

    // Read-only views for the owner and for tests; safe from any thread.
    bool isTesting() const { return testing.load(); }
    bool isConnected() const { return connected.load(); }
    bool isWatching() const { return watcherRunning.load(); }
    // The station's workbook writer (owned by the worker).
    FileWriter *workbookWriter() const { return writer; }

signals:
    void send_port_nums(QStringList ports);
    void send_device_status(int ret);
    void send_prog_num(double percent);
    // The highest temperature of the last poll, signed (a cold motor reads
    // below zero); the second argument is always 1.
    void send_max_temp(int temperature, int unused);
    void send_all_temp(std::vector<int8_t> temperatures, QString serialNumber);
    void send_stop_clicked();
    void send_test_log(QString line);
    void send_sn_signals(QString s);

public slots:
    // The one-second poll: lists the ports while disconnected; else checks
    // the link, requests positions, temperatures, currents and the fault
    // code, and reports the temperatures the last replies brought.
    void timer_update();
    // Opens the port, greets the hand and learns its serial number; a typed
    // number of 19 characters is written to the hand first and must read
    // back unchanged (else status 8). A number the hand tells after the
    // read's wait is taken and sent to the page by the next poll.
    void connect_serial_port(QString serial, int baud, QString sn);
    void disconnect_serial_port();
    // Starts a run; refused while a run is active (the active run goes on
    // and will report its end), and for settings without a complete action.
    void start_test(AgingTestParameters parameters);
    // Ends the active run (status 6 and the workbook's summary row); does
    // nothing while no run is active.
    void stop_test();
    // One step of the run, at each timeout of the step timer.
    void test_fun();
    void le_sn_text_clicked(QString str);
    void test_log_write();

private:
    // Reads the hand's serial number (after forgetting the last hand's);
    // empty when the hand does not answer.
    QString readHandSerialNumber();
    // The serial number the controller holds, without its padding.
    QString cachedSerialNumber() const;

    QStringList temperatureRow();
    void sendLog(const QString &text);
    bool anyTemperatureAbove(int limit);
    void startWatcher();
    void stopWatcher();
    void overTemperatureWatch(uint64_t episode, uint64_t run, int limit);
    void watchExpired(uint64_t episode, uint64_t run);
    static QString timeText();

    std::shared_ptr<ComPortSerial> port;
    std::shared_ptr<tavro::TavroHandController> controller;

    std::mutex temperatureMutex;           // guards temperatures and watcherStop
    std::condition_variable temperaturesReplaced;
    std::vector<int8_t> temperatures;      // joints 1 to 10 of the last poll
    int8_t maxTemperature = 0;

    std::atomic<bool> connected{false};
    QTimer *stepTimer = nullptr;
    QTimer *logTimer = nullptr;
    int interval = 0;
    AgingTestParameters params;
    std::atomic<bool> testing{false};
    int actionIndex = 0;
    int cycleCount = 0;
    QVector<uint16_t> lastTarget;
    QStringList actionNames;
    QString serialNumber;
    // The connect's read of the hand's number went unanswered; a reply that
    // comes later is taken by the poll (station thread only).
    bool serialAwaited = false;
    // The number the run's report is named after, for its summary row.
    QString runSerialNumber;
    // Counts the connects; a run remembers the one it started on and ends
    // at its next step once the link is another (station thread only).
    uint64_t linkSession = 0;
    uint64_t runLinkSession = 0;
    QString startText;
    qint64 startMs = 0;                    // tavro::Clock at the run's start
    std::atomic<bool> logRowPending{false};
    FileWriter *writer = nullptr;

    uint64_t runId = 0;                    // station thread only
    std::thread watcher;
    std::atomic<bool> watcherRunning{false};
    bool watcherStop = false;              // guarded by temperatureMutex
    uint64_t watcherEpisode = 0;           // station thread only
};
