#pragma once
// The temperature window of one aging station: a top-level window that its
// station panel creates hidden, shows on request and deletes with itself.
// It shows the hand's serial number and the ten motor temperatures, and
// keeps the station's log lines (the last 10,000) as plain text.

#include <QString>
#include <QWidget>

#include <cstdint>
#include <vector>

namespace Ui {
class DisplayTemperature;
}

class DisplayTemperature : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kMaxLogLines = 10000;

    explicit DisplayTemperature(QWidget *parent = nullptr);
    ~DisplayTemperature() override;

    // The serial number and the temperatures of joints 1 to 10, signed, in
    // decimal; entries beyond the vector keep their last text.
    void showTemperatures(const std::vector<int8_t> &temperatures, const QString &serialNumber);
    // Appends one line to the log as a paragraph of its own.
    void appendLog(const QString &line);

private:
    Ui::DisplayTemperature *ui;
    bool m_hasLines = false;
};
