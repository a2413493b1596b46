#pragma once
// The fault list dialog "故障": the faults seen since the page was built,
// with time, code and text, a check box for deleting rows and a free-text
// solution column; the recorded faults are saved to and loaded from CSV.

#include <QDialog>
#include <QStringList>

#include <shared_mutex>
#include <vector>

class QPushButton;
class QTableWidget;

namespace Ui {
class ErrorData;
}

class ErrorData : public QDialog
{
    Q_OBJECT

public:
    // The largest file a load reads, and the most rows it takes from one
    // file; a larger file is refused whole (the list is never loaded in part).
    static constexpr qint64 MaxLoadBytes = 16 * 1024 * 1024;
    static constexpr int MaxLoadRows = 100000;

    explicit ErrorData(QWidget *parent = nullptr);
    ~ErrorData() override;

    // Stores the row and appends it to the table.
    void addErrorRow(const QStringList &row);

    // Every row added since construction, in order (what a save writes).
    std::vector<QStringList> storedRows() const;
    QTableWidget *tableWidget() const { return table; }

    // Writes the stored rows to `path` as CSV; false (and a debug message)
    // when the file cannot be opened or written. A failed write leaves an
    // existing file as it was.
    bool saveRowsTo(const QString &path) const;
    // Appends the lines of the CSV file at `path` as rows; false (and the
    // reason on the debug output) when the file cannot be opened, is not a
    // regular file, or holds more than MaxLoadBytes or MaxLoadRows.
    bool loadRowsFrom(const QString &path);
    // The rows of CSV content as loadRowsFrom takes them: one row per
    // non-blank line, fields split at commas and trimmed. False (and the
    // reason in *why, *rows then empty) when it holds more than MaxLoadRows.
    static bool parseRows(const QByteArray &content, std::vector<QStringList> *rows, QString *why);

public slots:
    // Removes the checked rows from the table (the stored rows stay).
    void deleteSelectedRows();
    // Asks for a file and saves the stored rows ("保存").
    void recvErrorData();
    // Asks for a file and appends its lines as rows ("加载").
    void loadErrorData();
    // Does nothing.
    void showErrorData();

private:
    Ui::ErrorData *ui;
    QTableWidget *table = nullptr;
    std::vector<QStringList> rows;
    mutable std::shared_mutex rowsLock;
};
