#pragma once

#include "engineering/registerrecord.h"

#include <QPoint>
#include <QString>
#include <QTableView>

#include <vector>

class QStandardItemModel;

// Table of register rows in seven fixed columns: address, name, value, minimum, maximum, unit and
// description. It shows a cell's full text as a tool tip while the mouse rests on it and reports
// the address and name of a pressed row; the pages decide what a row means. Nothing is editable.
class DBTableView : public QTableView
{
    Q_OBJECT
public:
    explicit DBTableView(QWidget *parent = nullptr);
    ~DBTableView() override;

    // Appends one row: address, name, "0" in the value cell, minimum, maximum, unit, description.
    void addRow(const registerRecord &record);
    // Removes every row; headers and columns stay.
    void clearRows();
    // Fixes the column widths; call after refilling the rows.
    void setupColumns();
    // Row i shows values[i]; rows without a value keep their text, surplus values are ignored.
    void setValues(const std::vector<int> &values);
    // The first row whose address text equals key shows value; no such row: nothing changes.
    void setValueByName(QString key, double value);

    bool eventFilter(QObject *watched, QEvent *event) override;

signals:
    // s: address (column 0), s1: name (column 1) of the row under a mouse press.
    void SetUpModificationsSignal(QString s, QString s1);

protected:
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    QStandardItemModel *m_model = nullptr;
    QPoint m_lastMousePos;
};
