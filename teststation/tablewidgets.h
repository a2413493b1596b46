#pragma once
// The production checklist: one table of 39 rows built from the fixed list of
// final-inspection items, filled by the tester and by the debug hub, and
// exported as a CSV file, a main report workbook and seven category workbooks.

#include "workbook/xlsxdocument.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <map>
#include <memory>

class QTableView;
class QTableWidgetItem;

namespace Ui {
class TableWidgets;
}

// The 0-based row number of the checklist table.
using ChecklistRow = int;

// Orders the checklist keys [sequence number, category, description]: by the
// sequence number as an integer first, then text by text (UTF-16 code units).
struct RowKeyLess
{
    bool operator()(const QStringList &a, const QStringList &b) const;
};

class TableWidgets : public QWidget
{
    Q_OBJECT

public:
    using Checklist = std::map<QStringList, QList<QStringList>, RowKeyLess>;

    explicit TableWidgets(QWidget *parent = nullptr);
    ~TableWidgets() override;

    // Sets the text of the cell (row, column - 1) when it holds an item; row
    // counts from 0, column from 1. Cells without an item are left alone.
    void setResultText(int row, int column, const QString &text);

    // Fills tableWidget from the checklist.
    void populateTable();

    // Merging of equal neighbouring texts (columns 0 to 2).
    static void mergeSameCells(QTableView *view);
    static void mergeColumnRuns(QTableView *view, int column);
    static void mergeColumnRunsInRange(QTableView *view, int column, int firstRow, int rowCount);
    // The span groups (first row, row span) of one column from top to bottom.
    static QList<QPair<int, int>> rowSpans(QTableView *view, int column);

    // One CSV line without its line end.
    static QString csvLine(const QStringList &fields);
    // The workbook cell format of a table item.
    static xlsx::Format itemFormat(QTableWidgetItem *item);

    const Checklist &entries() const { return checklist; }

private slots:
    void on_pb_save_csv_clicked();
    void on_pb_save_csv_2_clicked();
    void on_pb_save_csv_3_clicked();

private:
    std::unique_ptr<Ui::TableWidgets> ui;
    Checklist checklist;

public:
    // The connected hand, written by the debug hub; read by the workbooks.
    QString serialNumber;
    QString deviceModel;
    QString softwareVersion;
    QString hardwareVersion;
};
