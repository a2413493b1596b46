#pragma once
// The aging page of the engineering window (its page 3): twelve aging
// stations, four to a row, and one action library for all of them, read
// from the action file once, while the page is built. Every failure of the
// action file leaves the stations with "None" only; they still connect and
// poll.

#include "aging/agingtestparameters.h"

#include <QWidget>

#include <map>

class AgingTest;

namespace Ui {
class AgingTestMatrix;
}

class AgingTestMatrix : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kStations = 12;
    static constexpr int kColumns = 4;

    // Built by the engineering window with itself as parent. The action
    // file's failures are told in boxes through Prompts while it is built.
    explicit AgingTestMatrix(QWidget *parent = nullptr);
    // The stations, Qt descendants of the page, stop their threads as they go.
    ~AgingTestMatrix() override;

    // Station 1 to 12; null for other numbers.
    AgingTest *station(int number) const;

signals:
    void send_action_list(AgingActionMap actionMap);

private:
    // Reads the action file and hands the library to every station; true
    // when a library with at least one action was sent.
    bool loadActions();

    Ui::AgingTestMatrix *ui;
    std::map<int, AgingTest *> stations;
    AgingActionMap actionMap;
};
