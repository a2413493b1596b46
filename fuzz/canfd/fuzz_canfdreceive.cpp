// Feeds arbitrary received records to the CAN-FD manager's decoding: any
// identifier word (flags included), any length byte (also past the 64 bytes
// of a record) and any data.
//
// Input: repeated [identifier word, 4 bytes LE][length byte][data], where
// the data are the next min(length, 64) bytes, or what is left.

#include "links/canfdcontrolmanager.h"

#include <QtGlobal>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

void quiet(QtMsgType, const QMessageLogContext &, const QString &) {}

CanFdControlManager *manager = nullptr;
std::size_t consumed = 0;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    qInstallMessageHandler(quiet);
    // One manager for the whole run: its receive thread sleeps (no adapter
    // is open), so the decoding runs in this thread only.
    manager = new CanFdControlManager;
    const auto take = [](const QList<int> &list) {
        if (list.size() != 12)
            abort();
        consumed += std::size_t(list.size());
    };
    using M = CanFdControlManager;
    for (auto signal : {&M::deviceInformationAll, &M::currentThresholdAll, &M::temperatureThresholdAll,
                        &M::controlModeAll, &M::torqueControlAll, &M::speedControlAll, &M::positionControlAll,
                        &M::errorReportingAll, &M::temperatureReportingAll, &M::currentReportingAll}) {
        if (signal == &M::deviceInformationAll)
            QObject::connect(manager, signal, [](const QList<int> &list) {
                if (list.size() != 5)
                    abort();
            });
        else
            QObject::connect(manager, signal, take);
    }
    QObject::connect(manager, &M::manufacturerInformation, [](const QStringList &list) {
        if (list.size() != 5)
            abort();
        for (const QString &s : list)
            consumed += std::size_t(s.size());
    });
    QObject::connect(manager, &M::canfd_reponse, [](int ret) {
        if (manager->otaResult.load() != ret || manager->replyFlags[0xF1].load() != 1)
            abort();
    });
    QObject::connect(manager, &M::canfdErrorSignals, [](int type, int data) {
        if (type != 2 || !(quint32(data) & (1u << 29)))
            abort();
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::vector<zcan::ReceiveRecord> records;
    std::size_t pos = 0;
    while (size - pos >= 5 && records.size() < 100) {
        zcan::ReceiveRecord r;
        std::memcpy(&r.frame.id, data + pos, 4);
        r.frame.len = data[pos + 4];
        pos += 5;
        const std::size_t n = std::min<std::size_t>({r.frame.len, sizeof r.frame.data, size - pos});
        std::memcpy(r.frame.data, data + pos, n);
        pos += n;
        records.push_back(r);
    }
    if (!records.empty())
        manager->decodeRecords(records.data(), int(records.size()));
    return 0;
}
