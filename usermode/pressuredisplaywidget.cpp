/*
 * Builds the seven sensor grids in sensor-id order and lays them out with the fingers above the
 * palm and back. Byte blocks and whole frames are then mapped onto the grids by position alone.
 */
#include "usermode/pressuredisplaywidget.h"

#include "usermode/sensorgridwidget.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include <algorithm>

namespace {

QList<int> blockValues(const std::vector<std::vector<uint8_t>> &blocks, size_t index, int count)
{
    // The list is zero-filled first, so a missing block gives all zeros and a short one gives
    // zeros past its end; bytes beyond count are ignored. Example: a 10-byte block with count 16
    // gives 10 readings and 6 zeros.
    QList<int> values(count, 0);
    if (index >= blocks.size())
        return values;
    const std::vector<uint8_t> &block = blocks[index];
    const size_t available = std::min(block.size(), size_t(count));
    for (size_t i = 0; i < available; ++i)
        values[qsizetype(i)] = block[i];
    return values;
}

} // namespace

PressureDisplayWidget::RobotHandData
PressureDisplayWidget::RobotHandData::fromSensorBlocks(const std::vector<std::vector<uint8_t>> &blocks)
{
    // 16 cells per fingertip and 25 per pad.
    constexpr int finger = kFingerSide * kFingerSide;
    constexpr int pad = kPadSide * kPadSide;
    RobotHandData data;
    data.thumb = blockValues(blocks, 0, finger);
    data.indexFinger = blockValues(blocks, 1, finger);
    data.middleFinger = blockValues(blocks, 2, finger);
    data.ringFinger = blockValues(blocks, 3, finger);
    data.littleFinger = blockValues(blocks, 4, finger);
    data.palm = blockValues(blocks, 5, pad);
    data.backOfHand = blockValues(blocks, 6, pad);
    return data;
}

PressureDisplayWidget::PressureDisplayWidget(QWidget *parent)
    : QWidget(parent)
{
    // Registers the frame type so updateAllPressures can receive it through queued connections.
    qRegisterMetaType<PressureDisplayWidget::RobotHandData>();

    // The table's order is the sensor order; grid() and updateAllPressures index m_grids by it.
    const struct
    {
        const char *title;
        int side;
    } pads[kSensorCount] = {
        {"拇指", kFingerSide}, {"食指", kFingerSide}, {"中指", kFingerSide}, {"无名指", kFingerSide},
        {"小指", kFingerSide}, {"手掌", kPadSide},    {"手背", kPadSide},
    };
    for (const auto &pad : pads)
        m_grids << new SensorGridWidget(QString::fromUtf8(pad.title), pad.side, pad.side, this);

    auto *fingers = new QHBoxLayout;
    for (int i = 0; i < 5; ++i)
        fingers->addWidget(m_grids.at(i));
    auto *palmAndBack = new QHBoxLayout;
    palmAndBack->addWidget(m_grids.at(5));
    palmAndBack->addWidget(m_grids.at(6));

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(fingers);
    layout->addLayout(palmAndBack);
}

PressureDisplayWidget::~PressureDisplayWidget() = default;

SensorGridWidget *PressureDisplayWidget::grid(int sensorId) const
{
    // Sensor ids start at 1, so id 1 is m_grids[0].
    if (sensorId < 1 || sensorId > m_grids.size())
        return nullptr;
    return m_grids.at(sensorId - 1);
}

void PressureDisplayWidget::updateAllPressures(PressureDisplayWidget::RobotHandData allData)
{
    // Same order as m_grids: entry i belongs to sensor i + 1.
    const QList<int> *lists[kSensorCount] = {&allData.thumb,      &allData.indexFinger,  &allData.middleFinger,
                                             &allData.ringFinger, &allData.littleFinger, &allData.palm,
                                             &allData.backOfHand};
    for (int i = 0; i < kSensorCount; ++i)
        m_grids.at(i)->updateData(*lists[i]);
}
