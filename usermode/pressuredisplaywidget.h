#pragma once
// The tactile pressure page: the hand's seven tactile pads at once, the five
// fingertips as 4 x 4 grids in a row and beneath them the palm and the back
// of the hand as 5 x 5 grids. It has no state of its own beyond the values
// its grids show; the host hands it whole frames.

#include <QList>
#include <QMetaType>
#include <QWidget>

#include <cstdint>
#include <vector>

class SensorGridWidget;

class PressureDisplayWidget : public QWidget
{
    Q_OBJECT
public:
    // One tactile frame: seven lists of raw readings in the order of the
    // hand's sensor ids 1 to 7, each row by row. The lists carry no sizes of
    // their own: the grid that receives a list judges its length. Travels by
    // value, also through queued signals.
    struct RobotHandData
    {
        QList<int> thumb;        // sensor 1, 16 values (4 x 4)
        QList<int> indexFinger;  // sensor 2, 16 values
        QList<int> middleFinger; // sensor 3, 16 values
        QList<int> ringFinger;   // sensor 4, 16 values
        QList<int> littleFinger; // sensor 5, 16 values
        QList<int> palm;         // sensor 6, 25 values (5 x 5)
        QList<int> backOfHand;   // sensor 7, 25 values

        // A frame from the hand's tactile blocks, blocks[i] holding sensor
        // i + 1: the first 16 bytes of sensors 1 to 5 and the first 25 of
        // sensors 6 and 7, each byte as 0 to 255. A missing or short block
        // reads as zeros past its end, so a frame always has full lists.
        static RobotHandData fromSensorBlocks(const std::vector<std::vector<uint8_t>> &blocks);
    };

    // The number of pads, and the cells of a fingertip and of palm and back.
    static constexpr int kSensorCount = 7;
    static constexpr int kFingerSide = 4;
    static constexpr int kPadSide = 5;

    explicit PressureDisplayWidget(QWidget *parent = nullptr);
    ~PressureDisplayWidget() override;

    // The grid of a sensor id 1 to 7 ("拇指", "食指", "中指", "无名指",
    // "小指", "手掌", "手背"); nullptr for any other id.
    SensorGridWidget *grid(int sensorId) const;

public slots:
    // Hands each list to its grid; a list of the wrong length leaves that
    // grid alone and the others still update.
    void updateAllPressures(PressureDisplayWidget::RobotHandData allData);

private:
    QList<SensorGridWidget *> m_grids; // in sensor order
};

Q_DECLARE_METATYPE(PressureDisplayWidget::RobotHandData)
