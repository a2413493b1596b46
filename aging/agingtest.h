#pragma once
// The panel of one aging station. It runs the station's worker on a thread
// of its own and talks to it only through queued signals: the user picks a
// port and connects the hand, chooses up to four actions, the interval, the
// repeat count and two options, and starts and stops a run; the panel shows
// the connection state, the highest motor temperature and the progress, and
// opens the station's temperature window, which also keeps the run's log.
//
// Start stays off from a start until the worker reports the run's end
// (status 6), also when the user stops the run: a second start can only
// reach a worker whose run has ended.

#include "aging/agingtestparameters.h"

#include <QString>
#include <QStringList>
#include <QWidget>

#include <cstdint>
#include <vector>

class Communication;
class DisplayTemperature;
class QThread;
class QTimer;

namespace Ui {
class AgingTest;
}

class AgingTest : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kPollIntervalMs = 1000;
    static constexpr int kHotTemperature = 56; // shown red from here on

    AgingTest(int number, QWidget *parent = nullptr);
    // Quits the station thread and waits for it; the worker, and with it the
    // workbook writer, is deleted as the thread ends.
    ~AgingTest() override;

    int number() const { return stationNumber; }
    // The station's worker; it lives in the station thread, so callers reach
    // it only through queued calls (tests drive its poll this way).
    Communication *stationWorker() const { return worker; }
    QTimer *stationPollTimer() const { return pollTimer; }
    DisplayTemperature *stationTemperatureWindow() const { return temperatureWindow; }

signals:
    void connect_serial_signal(QString port, int baud, QString sn);
    void disconnect_serial_signal();
    void start_test_signsl(AgingTestParameters parameters);
    void stop_test_signal();
    // A serial number the user finished typing into "le_sn" while the
    // station is connected: the worker takes it for the report (or answers
    // status 7 when it has not 19 characters).
    void sn_edited_signal(QString sn);

public slots:
    void on_pb_connect_clicked();
    void on_pb_disconnect_clicked();
    void on_pb_start_clicked();
    void on_checkBox_stateChanged(int state);
    void on_checkBox_2_stateChanged(int state);
    void add_port_nums(QStringList sl);
    void updata_device_status(int ret);
    void on_pb_stop_clicked();
    void set_percentage_clicked(double num);
    void show_max_temp(int temperature, int unused);
    void show_all_temp(std::vector<int8_t> temperatures, QString serialNumber);
    void on_pb_check_ature_clicked();
    void recv_test_log_clicked(QString line);
    void add_spin_box_list(AgingActionMap actionMap);
    void show_sn_clicked(QString s);

private:
    void resetActionCombos();
    void warn(const QString &title, const QString &text);

    Ui::AgingTest *ui;
    int stationNumber = 0;
    AgingActionMap actionMap;
    QTimer *pollTimer = nullptr;
    Communication *worker = nullptr;
    QThread *workerThread = nullptr;
    AgingTestParameters params;
    bool testing = false;
    int actionCheckState = 0;
    int twoHourState = 0;
    DisplayTemperature *temperatureWindow = nullptr;
};
