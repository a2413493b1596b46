// The simulated peers' shared loop: the two orders of its output queue, the
// delivery of due items from the peer's thread, a stop that does not wait
// for what is still due, and the record of requests every answering peer
// keeps (bounded, by command).

#include "tools/simpeer/peerloop.h"

#include <QtTest>

#include <thread>
#include <vector>

using simpeer::Clock;
using std::chrono::hours;
using std::chrono::milliseconds;

namespace {

// A peer without input whose line records what leaves, in order.
class RecordingPeer : public simpeer::PeerLoop<int>
{
public:
    RecordingPeer() { startLoop(); }
    ~RecordingPeer() override { stopLoop(); }

    void queue(Clock::time_point due, int item)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            queueLocked(due, item);
        }
        wake();
    }
    bool waitForDelivered(std::size_t n)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(30), [&] { return delivered.size() >= n; });
    }
    std::vector<int> deliveredItems()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return delivered;
    }
    bool running() const { return loopRunning(); }

protected:
    Delivery deliverLocked(int &item) override
    {
        delivered.push_back(item);
        return Delivery::Done;
    }

private:
    std::vector<int> delivered;
};

// A request as a peer records it: a command and a serial number.
struct Note
{
    quint8 command = 0;
    int serial = 0;
};

// A peer whose requests the test hands in directly, on the test's thread.
class NotingPeer : public simpeer::RecordingPeerLoop<int, Note, &Note::command>
{
public:
    NotingPeer() { startLoop(); }
    ~NotingPeer() override { stopLoop(); }

    void receive(quint8 command, int serial)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        recordRequestLocked(Note{command, serial});
    }
    int cleared = 0;

protected:
    Delivery deliverLocked(int &) override { return Delivery::Done; }
    void clearRecordsLocked() override { ++cleared; }
};

std::vector<int> drain(simpeer::TimedQueue<int> &q)
{
    std::vector<int> out;
    while (!q.empty()) {
        out.push_back(q.front());
        q.pop();
    }
    return out;
}

} // namespace

class TestPeerLoop : public QObject
{
    Q_OBJECT
private slots:
    void queueOrders_data();
    void queueOrders();
    void dueItemsLeaveFromThePeersThread();
    void stopDoesNotWaitForLaterItems();
    void requestRecordByCommand();
    void requestRecordKeepsTheNewest();
};

void TestPeerLoop::queueOrders_data()
{
    // Items 1, 2, 3 queued in this order, due at the given offsets (ms).
    QTest::addColumn<bool>("append");
    QTest::addColumn<QList<int>>("dueMs");
    QTest::addColumn<QList<int>>("order");
    QTest::newRow("by due time: a prompt answer overtakes a late one") << false << QList<int>{50, 0, 10} << QList<int>{2, 3, 1};
    QTest::newRow("by due time: equal times keep their order") << false << QList<int>{5, 5, 5} << QList<int>{1, 2, 3};
    QTest::newRow("appended: a byte stream is never reordered") << true << QList<int>{50, 0, 10} << QList<int>{1, 2, 3};
}

void TestPeerLoop::queueOrders()
{
    QFETCH(bool, append);
    QFETCH(QList<int>, dueMs);
    QFETCH(QList<int>, order);
    simpeer::TimedQueue<int> q;
    const auto t0 = Clock::now();
    for (int i = 0; i < dueMs.size(); ++i) {
        if (append)
            q.append(t0 + milliseconds(dueMs[i]), i + 1);
        else
            q.push(t0 + milliseconds(dueMs[i]), i + 1);
    }
    if (append)
        QCOMPARE(q.nextDue(), t0 + milliseconds(50)); // item 1 holds the line
    const std::vector<int> got = drain(q);
    QCOMPARE(QList<int>(got.begin(), got.end()), order);
}

void TestPeerLoop::dueItemsLeaveFromThePeersThread()
{
    RecordingPeer peer;
    QVERIFY(peer.running());
    const auto now = Clock::now();
    peer.queue(now + milliseconds(30), 2);
    peer.queue(now, 1);
    QVERIFY(peer.waitForDelivered(2));
    QCOMPARE(peer.deliveredItems(), (std::vector<int>{1, 2}));
}

void TestPeerLoop::stopDoesNotWaitForLaterItems()
{
    // The thread sleeps until an item due in an hour; the destructor's stop
    // wakes it at once (a stop that waited would hang the test).
    auto peer = std::make_unique<RecordingPeer>();
    peer->queue(Clock::now() + hours(1), 7);
    peer.reset();
}

// Requests by command: counts, the last of each, the list in arrival order,
// a waiter woken by a request recorded on another thread, and a clear that
// also clears what the peer keeps beside them.
void TestPeerLoop::requestRecordByCommand()
{
    NotingPeer peer;
    QVERIFY(!peer.waitForRequest(6, 10));
    QVERIFY(!peer.lastRequest(6).has_value());
    peer.receive(6, 1);
    peer.receive(9, 2);
    peer.receive(6, 3);
    QCOMPARE(peer.requestCount(6), 2);
    QCOMPARE(peer.requestCount(9), 1);
    QCOMPARE(peer.requestCount(255), 0);
    QCOMPARE(peer.lastRequest(6)->serial, 3);
    QCOMPARE(peer.requests().size(), 3);
    QCOMPARE(peer.requests(6).at(0).serial, 1);
    QCOMPARE(peer.requests(6).at(1).serial, 3);

    std::thread late([&] { peer.receive(6, 4); });
    QVERIFY(peer.waitForRequest(6, 30000, 3));
    late.join();

    peer.clearRequests();
    QCOMPARE(peer.cleared, 1);
    QCOMPARE(peer.requestCount(6), 0);
    QVERIFY(peer.requests().isEmpty());
    QVERIFY(!peer.lastRequest(9).has_value());
}

// A peer left running keeps the newest requests only: the oldest goes
// first, and a command whose every request went has no last request.
void TestPeerLoop::requestRecordKeepsTheNewest()
{
    NotingPeer peer;
    peer.receive(200, 0);
    for (int i = 1; i <= simpeer::kRequestLogLimit; ++i)
        peer.receive(quint8(i % 2 ? 9 : 13), i);
    QCOMPARE(peer.requests().size(), simpeer::kRequestLogLimit);
    QCOMPARE(peer.requestCount(200), 0);
    QVERIFY(!peer.lastRequest(200).has_value());
    QCOMPARE(peer.requests().first().serial, 1);
    QCOMPARE(peer.requestCount(9) + peer.requestCount(13), simpeer::kRequestLogLimit);
    peer.receive(13, simpeer::kRequestLogLimit + 1);
    QCOMPARE(peer.requests().first().serial, 2);
    QCOMPARE(peer.requestCount(9), simpeer::kRequestLogLimit / 2 - 1);
    QCOMPARE(peer.lastRequest(13)->serial, simpeer::kRequestLogLimit + 1);
}

QTEST_GUILESS_MAIN(TestPeerLoop)
#include "tst_peerloop.moc"
