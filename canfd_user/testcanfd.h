#pragma once
// A developer form for a CAN-FD adapter: "打开并发送" and "关闭", which do
// nothing, and the signals a host would use to open, close, start and send
// on an adapter. Nothing emits or connects them.

#include "links/canfdframe.h"

#include <QByteArray>
#include <QStringList>
#include <QWidget>

namespace Ui {
class TestCanFd;
}

class TestCanFd : public QWidget
{
    Q_OBJECT
public:
    explicit TestCanFd(QWidget *parent = nullptr);
    ~TestCanFd() override;

signals:
    void open_canfd_signal(quint32 device, quint32 index);
    void close_canfd_signal();
    void start_canfd_signal(QStringList vec);
    void send_canfd_data_signal(CanFdFrame cfd, QByteArray data, int len);

public slots:
    void on_pushButton_clicked();
    void on_pushButton_2_clicked();

private:
    Ui::TestCanFd *ui;
};
