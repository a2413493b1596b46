#pragma once
// The calibration page (page 1 of the engineering window): a serial link of
// its own to the hand, ten joint boxes that move motors and joints and set
// the joints' axis positions and limits, the hand's status, its device id and
// serial number, the enable and initial-pose buttons, and the calibration
// workbook (save the limits the page knows, load limits back into the hand).
//
// Everything runs in the GUI thread. The page polls every 500 ms: while not
// connected it refreshes the port list, while connected it asks the hand for
// its fault code, motor positions, temperatures, limits and serial number.
// What it shows right after a request is, as a rule, the answer to an earlier
// one: replies are parsed when the thread returns to its event loop or while
// an operation waits.
//
// A poll that finds the port closed or the hand silent takes the link down
// first and then warns, so a tick that comes while the warning is open finds
// the page disconnected and asks nothing of the hand.

#include <QString>
#include <QWidget>

#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

class Axis2;
class ComPortSerial;
class QPushButton;
class QTimer;

namespace tavro {
class TavroHandController;
}

namespace Ui {
class CalibrationWidget;
}

class CalibrationWidget : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kPollIntervalMs = 500;
    // The style of the button that stands for the current state.
    static const char *const HighlightStyle;

    explicit CalibrationWidget(QWidget *parent = nullptr);
    ~CalibrationWidget() override;

    // The poll tick (connected to the timer by member pointer).
    void pollDevice();
    // Reads the limits of every joint from the controller's cache into
    // jointLimits, shows the selected joint's, asks the hand for its limits,
    // loads and serial number (the latter with a reply wait of 100 ms).
    void refreshLimits();

signals:
    // Sends ten joint positions at once; a vector of another length sends
    // nothing. Nothing emits it in the tool.
    void send_test_signal(std::vector<uint16_t> positions);

public slots:
    // Joint boxes.
    void SetActualPosiionSlot(int index, uint16_t pos);
    void ActualHomingSlot(int index, int value);
    void ShowActualAxisSlot(int index);
    void SetMinAxisSlot(int index, uint16_t pos);
    void SetMaxAxisSlot(int index, uint16_t pos);
    void SetPosition_BD_clicked(int index, uint16_t pos);
    void send_test_clicked(std::vector<uint16_t> positions);

    // The page's own buttons.
    void on_btn_connect_clicked();
    void on_btn_disconnect_clicked();
    void on_btn_scandevice_clicked();
    void on_btn_detail_switch_2_clicked();
    void on_pb_autozero_clicked();
    void on_pb_autoclear_clicked();
    void on_pb_left_clicked();
    void on_pb_right_clicked();
    void on_pb_autosavelimit_clicked();
    void on_pb_loadlimit_clicked();
    void on_pb_current_pos_clicked();
    void on_pb_enable_clicked();
    void on_pb_disenable_clicked();
    void on_pb_interference_test_clicked();
    void on_pb_deviceid_clicked();
    void on_pb_devicetype_clicked();

private:
    friend class TestCalibrationPage;

    // `on` gets the highlight and is disabled, `off` is cleared and enabled.
    static void highlight(QPushButton *on, QPushButton *off);
    // Closes the port and shows the page as disconnected; asks nothing.
    void takeLinkDown();
    // Takes the link down, then tells the user why.
    void dropLink(const QString &warning);
    // The five status labels from the controller's cache.
    void showStatus();
    // The cached serial number as the page shows and saves it.
    QString serialNumberText() const;
    void warn(const QString &title, const QString &text);
    // Whether the hand confirmed `command`: answeredInTime (the operation's
    // own 100 ms wait succeeded), or its reply flag becomes 1 within the
    // page's longer confirmation wait.
    bool confirmed(uint8_t command, bool answeredInTime);

    Ui::CalibrationWidget *ui;
    std::map<int, Axis2 *> axes;
    QTimer *pollTimer = nullptr;
    bool connected = false;
    // The handshake's reply (model, versions, device id) had not come in
    // when the status was last shown; the poll shows it once it has.
    bool identityPending = false;
    int selectedJoint = 1;
    std::shared_ptr<ComPortSerial> port;
    std::shared_ptr<tavro::TavroHandController> controller;
    // Joint -> (lower, upper): the limits the page knows; what a save writes.
    std::map<int, std::pair<uint16_t, uint16_t>> jointLimits;
    // Joint -> (lower set, upper set) on this page or by a load; only grows.
    std::map<int, std::pair<bool, bool>> limitMarks;
};
