#include "links/portnames.h"

#include <QMutex>
#include <QMutexLocker>
#include <QSerialPortInfo>

namespace tavro {
namespace {
QMutex g_mutex;
QStringList g_extra;
} // namespace

QStringList PortNames::available()
{
    QStringList names;
    const auto ports = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo &info : ports)
        names << info.portName();
    QMutexLocker lock(&g_mutex);
    for (const QString &n : std::as_const(g_extra))
        if (!names.contains(n))
            names << n;
    return names;
}

void PortNames::addExtra(const QStringList &names)
{
    QMutexLocker lock(&g_mutex);
    for (const QString &n : names)
        if (!g_extra.contains(n))
            g_extra << n;
}

void PortNames::clearExtra()
{
    QMutexLocker lock(&g_mutex);
    g_extra.clear();
}

QStringList PortNames::extra()
{
    QMutexLocker lock(&g_mutex);
    return g_extra;
}

ScopedExtraPortNames::ScopedExtraPortNames(const QStringList &names)
    : m_previous(PortNames::extra())
{
    PortNames::addExtra(names);
}

ScopedExtraPortNames::~ScopedExtraPortNames()
{
    QMutexLocker lock(&g_mutex);
    g_extra = m_previous;
}

} // namespace tavro
