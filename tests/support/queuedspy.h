#pragma once
// A signal spy for an object that lives in another thread. QSignalSpy always
// connects directly, so it would append from the emitting thread while the
// test reads it from its own. This one is connected queued to itself, an
// object of the test's thread: every emission is recorded there, when the
// test's thread handles its events (QTest::qWaitFor does), and emissions of
// one thread are recorded in their order.

#include <QList>
#include <QObject>
#include <QVariant>

class QueuedSpy : public QObject
{
public:
    template <typename Sender, typename... Args>
    QueuedSpy(const Sender *sender, void (Sender::*signal)(Args...))
    {
        connect(
            sender, signal, this,
            [this](Args... args) { m_calls.append(QVariantList{QVariant::fromValue(args)...}); },
            Qt::QueuedConnection);
    }

    qsizetype count() const { return m_calls.size(); }
    bool isEmpty() const { return m_calls.isEmpty(); }
    // The arguments of the i-th emission recorded so far.
    const QVariantList &at(qsizetype i) const { return m_calls.at(i); }
    const QVariantList &first() const { return m_calls.first(); }

private:
    QList<QVariantList> m_calls;
};
