#pragma once
// Helpers of the CAN-FD tests: a record of the manager's signals kept in the
// test's thread, and a record of the debug output of every thread.

#include "links/canfdcontrolmanager.h"

#include <QList>
#include <QMutex>
#include <QObject>
#include <QStringList>
#include <QTest>

#include <functional>

namespace canfdtest {

// The signals of a manager as they reach the test's thread. The manager
// emits from its receive thread; the connections with this object as
// context deliver them queued, so the test reads the record in its own
// thread only, and in the order of emission.
class SignalLog : public QObject
{
public:
    struct Entry
    {
        QString name;
        QList<int> list;
        QStringList strings;
        int a = 0;
        int b = 0;
    };

    explicit SignalLog(CanFdControlManager &m)
    {
        using M = CanFdControlManager;
        const auto lists = [&](void (M::*signal)(QList<int>), const char *name) {
            connect(&m, signal, this, [this, name](const QList<int> &list) { add(Entry{name, list, {}, 0, 0}); });
        };
        connect(&m, &M::canfd_reponse, this, [this](int ret) { add(Entry{"canfd_reponse", {}, {}, ret, 0}); });
        connect(&m, &M::canfdErrorSignals, this, [this](int type, int data) { add(Entry{"canfdErrorSignals", {}, {}, type, data}); });
        connect(&m, &M::otaAnswer, this,
                [this](int command, int sub, int result) { add(Entry{"otaAnswer", {command, sub}, {}, result, 0}); });
        connect(&m, &M::manufacturerInformation, this,
                [this](const QStringList &list) { add(Entry{"manufacturerInformation", {}, list, 0, 0}); });
        lists(&M::deviceInformationAll, "deviceInformationAll");
        lists(&M::currentThresholdAll, "currentThresholdAll");
        lists(&M::temperatureThresholdAll, "temperatureThresholdAll");
        lists(&M::controlModeAll, "controlModeAll");
        lists(&M::torqueControlAll, "torqueControlAll");
        lists(&M::speedControlAll, "speedControlAll");
        lists(&M::positionControlAll, "positionControlAll");
        lists(&M::errorReportingAll, "errorReportingAll");
        lists(&M::temperatureReportingAll, "temperatureReportingAll");
        lists(&M::currentReportingAll, "currentReportingAll");
    }

    QList<Entry> entries;

    QList<Entry> named(const QString &name) const
    {
        QList<Entry> out;
        for (const Entry &e : entries)
            if (e.name == name)
                out.append(e);
        return out;
    }
    int count(const QString &name) const { return int(named(name).size()); }
    Entry last(const QString &name) const { return named(name).value(count(name) - 1); }
    // Waits (running the event loop) until `n` signals of the name arrived.
    bool waitFor(const QString &name, int n = 1, int timeoutMs = 10000)
    {
        return QTest::qWaitFor([&] { return count(name) >= n; }, timeoutMs);
    }

private:
    void add(const Entry &e) { entries.append(e); }
};

// Debug and warning lines of every thread while it exists; each line also
// goes on to the handler that was installed before (Qt Test's).
class MessageLog
{
public:
    MessageLog()
    {
        QMutexLocker lock(&mutex());
        current() = this;
        m_previous = qInstallMessageHandler(&MessageLog::handle);
    }
    ~MessageLog()
    {
        QMutexLocker lock(&mutex());
        qInstallMessageHandler(m_previous);
        current() = nullptr;
    }
    MessageLog(const MessageLog &) = delete;
    MessageLog &operator=(const MessageLog &) = delete;

    QStringList lines() const
    {
        QMutexLocker lock(&mutex());
        return m_lines;
    }
    bool contains(const QString &line) const { return lines().contains(line); }
    bool anyStartsWith(const QString &prefix) const
    {
        for (const QString &l : lines())
            if (l.startsWith(prefix))
                return true;
        return false;
    }
    bool waitFor(const QString &line, int timeoutMs = 10000) const
    {
        return QTest::qWaitFor([&] { return contains(line); }, timeoutMs);
    }

private:
    static QMutex &mutex()
    {
        static QMutex m;
        return m;
    }
    static MessageLog *&current()
    {
        static MessageLog *log = nullptr;
        return log;
    }
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &text)
    {
        QtMessageHandler previous = nullptr;
        {
            QMutexLocker lock(&mutex());
            if (current()) {
                current()->m_lines.append(text);
                previous = current()->m_previous;
            }
        }
        if (previous)
            previous(type, context, text);
    }

    QtMessageHandler m_previous = nullptr;
    QStringList m_lines;
};

} // namespace canfdtest
