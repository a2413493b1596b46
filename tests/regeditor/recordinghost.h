#pragma once
// A scripted host for the register page, standing where the debug hub will:
// it records every read and write the page asks for, and answers a read in
// the emission (as a host in the GUI thread does) with the dense register
// record scripted for the joint, if any.

#include "engineering/seletewidget.h"

#include <QList>
#include <QMap>
#include <QObject>

#include <vector>

class RecordingRegisterHost : public QObject
{
public:
    struct Write
    {
        int joint;
        int address;
        int value;
        bool operator==(const Write &o) const
        {
            return joint == o.joint && address == o.address && value == o.value;
        }
    };

    explicit RecordingRegisterHost(SeleteWidget *page)
        : m_page(page)
    {
        connect(page, &SeleteWidget::send_switch_signal, this, [this](int joint) {
            reads << joint;
            if (records.contains(joint))
                m_page->setRecord(joint, records.value(joint));
        });
        connect(page, &SeleteWidget::selete_parameters_signal, this,
                [this](int joint, int address, int value) { writes << Write{joint, address, value}; });
        connect(page, &SeleteWidget::emit_flash_all_data, this, [this] { ++refreshes; });
    }

    QList<int> reads;                       // joints asked for, in order
    QList<Write> writes;                    // register writes asked for, in order
    int refreshes = 0;                      // presses of "刷新数据"
    QMap<int, std::vector<int>> records;    // answer per joint; none: no answer

private:
    SeleteWidget *m_page;
};
