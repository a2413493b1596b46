/*
 * Builds the aging page: twelve station panels numbered 1 to 12, laid out four to a row and kept
 * by number for station(). After all stations are connected to send_action_list, it reads the
 * action file once and broadcasts the library to every station's add_spin_box_list.
 */
#include "aging/agingtestmatrix.h"
#include "ui_agingtestmatrix.h"

#include "aging/agingtest.h"
#include "shell/actionfile.h"
#include "shell/scrollpage.h"

AgingTestMatrix::AgingTestMatrix(QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::AgingTestMatrix)
{
    ui->setupUi(this);
    // Scrolls where its window gives it less room than its form; wrapped
    // before the stations come, so they never move.
    scrollpage::wrap(this);
    qRegisterMetaType<AgingActionMap>();

    // Lets addWidget without a position fill rows of four, left to right.
    ui->gridLayout->setDefaultPositioning(kColumns, Qt::Horizontal);
    // 12 / 4 gives three rows of equal stretch.
    for (int row = 0; row < kStations / kColumns; ++row)
        ui->gridLayout->setRowStretch(row, 1);

    for (int number = 1; number <= kStations; ++number) {
        // Parented to the widget holding the grid, which after the wrap need not be this page.
        auto *station = new AgingTest(number, ui->gridLayout->parentWidget());
        stations[number] = station;
        connect(this, &AgingTestMatrix::send_action_list, station, &AgingTest::add_spin_box_list);
        ui->gridLayout->addWidget(station);
    }
    // Runs after the loop so every station is connected when the list is emitted.
    loadActions();
}

AgingTestMatrix::~AgingTestMatrix()
{
    delete ui;
}

AgingTest *AgingTestMatrix::station(int number) const
{
    const auto it = stations.find(number);
    return it == stations.end() ? nullptr : it->second;
}

bool AgingTestMatrix::loadActions()
{
    const actionfile::ReadResult result = actionfile::readActionFile(10, this);
    // On failure nothing is emitted, and the selectors keep only "None".
    if (!result.arrayRead())
        return false;
    actionMap.clear();
    for (const auto &[name, positions] : result.library())
        actionMap.insert(name, QVector<uint16_t>(positions.cbegin(), positions.cend()));
    // An empty library is not sent.
    if (actionMap.isEmpty())
        return false;
    emit send_action_list(actionMap);
    return true;
}
