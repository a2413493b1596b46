// The simulated peers' shared loop: the two orders of its output queue, the
// delivery of due items from the peer's thread, and a stop that does not
// wait for what is still due.

#include "tools/simpeer/peerloop.h"

#include <QtTest>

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

QTEST_GUILESS_MAIN(TestPeerLoop)
#include "tst_peerloop.moc"
