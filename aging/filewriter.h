#pragma once
// The workbook writer of one aging station: a thread of its own that takes
// the rows an aging run hands over, builds the run's workbook in memory and
// saves it once, when the run's summary row has arrived (or the writer is
// stopped).
//
// Threads: the station's worker queues rows (enqueueRow), names and starts
// each run (beginRun) and stops it; the writer thread alone touches the
// document and the file. Queue and running flag are guarded by one mutex;
// the writer waits on a condition that every row and every stop wakes.
//
// The workbook lies in "<current dir>/老化测试", named by the report file
// name rule: serial number, "_", the run's start time, ".xlsx". A name taken
// already (by an earlier report or by another station saving the same serial
// number in the same second) gets "_2", "_3", ... before ".xlsx", so two
// reports never overwrite each other.
//
// Rows of a run (by the order in which they arrive): the first goes to row 1,
// the second to row 3, the final (summary) row to row 2, every other row to
// rows 4, 5, ... with the writing time in column 1 and its cells as numbers
// (a text that is no number counts 0) in columns 2 on; a number of 56 or more
// is filled yellow with a thin border. A row without cells is dropped.

#include <QDateTime>
#include <QMutex>
#include <QStringList>
#include <QThread>
#include <QWaitCondition>

#include <deque>

class FileWriter : public QThread
{
    Q_OBJECT

public:
    struct Row
    {
        QStringList cells;
        bool isFinal = false; // the summary row, which ends the run
    };

    static constexpr int kHotTemperature = 56;

    explicit FileWriter(QObject *parent = nullptr);
    // Stops a running run, which saves what it has, and waits for the thread.
    ~FileWriter() override;

    // Names the next run's workbook. Only while the thread does not run.
    void setFileName(const QString &serialNumber, const QDateTime &startTime);
    // The base name: serial number (kept to [A-Za-z0-9_-]), "_", start time.
    QString fileName() const;

    // Starts the next run: ends and waits for the thread of an earlier run,
    // names the workbook, arms the writer and starts the thread. Rows still
    // queued from an earlier run (one whose folder could not be created) are
    // dropped, so they never reach this run's workbook.
    void beginRun(const QString &serialNumber, const QDateTime &startTime,
                  QThread::Priority priority = QThread::InheritPriority);

    // Hands a copy of the row over; returns at once. Rows queued while no
    // thread runs wait for the thread (or are dropped by the next beginRun).
    void enqueueRow(const Row &row);
    // Ends the run: the thread writes the rows queued, saves and ends.
    void stop();

    // Rows handed over and not written yet.
    int queuedRows() const;

signals:
    // From the writer thread, as its run ends: the workbook was saved ...
    void saved(const QString &path);
    // ... or nothing was saved: where and why, in the words the reports
    // use ("目录创建失败：<folder>（已有同名文件）", "导出失败！<path>（没有写入权限）").
    void failed(const QString &message);

protected:
    void run() override;

private:
    // Takes the oldest row; false once the queue is empty and the run ended.
    bool takeRow(Row &row);
    void finishRun();

    mutable QMutex m_mutex;
    QWaitCondition m_condition;
    std::deque<Row> m_queue; // guarded by m_mutex
    bool m_running = true;   // guarded by m_mutex

    // Written only while the thread does not run.
    QString m_fileName;
    QString m_serialNumber;
    QDateTime m_startTime;
};
