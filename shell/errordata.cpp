/*
 * Builds the fault list dialog in code and keeps each fault twice: as a QStringList in rows,
 * guarded by rowsLock, and as a table row. addErrorRow feeds both. Saving writes only rows, and
 * deleting touches only the table. Loading parses a whole file before adding any row through
 * addErrorRow.
 */
#include "shell/errordata.h"

#include "links/regularfile.h"
#include "shell/filesave.h"
#include "shell/prompts.h"
#include "ui_errordata.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QTextStream>
#include <QVBoxLayout>

#include <mutex>

// Column 0 holds the delete check box at a fixed 40 pixels. Columns 1 to 3 share the width for
// time, code and text. Column 4 is the free-text solution at a fixed 100.
ErrorData::ErrorData(QWidget *parent)
    : QDialog(parent)
    , ui(new Ui::ErrorData)
{
    ui->setupUi(this);

    table = new QTableWidget(this);
    table->setObjectName(QStringLiteral("table"));
    table->setColumnCount(5);
    table->setHorizontalHeaderLabels(
        {QStringLiteral(" "), QStringLiteral("时间"), QStringLiteral("错误码"), QStringLiteral("错误"),
         QStringLiteral("解决方案")});
    QHeaderView *header = table->horizontalHeader();
    header->setSectionResizeMode(0, QHeaderView::Fixed);
    table->setColumnWidth(0, 40);
    for (int c = 1; c <= 3; ++c)
        header->setSectionResizeMode(c, QHeaderView::Stretch);
    header->setSectionResizeMode(4, QHeaderView::Fixed);
    table->setColumnWidth(4, 100);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setAlternatingRowColors(true);
    table->setStyleSheet(QStringLiteral("QTableWidget { gridline-color: transparent; }"));

    auto *layout = new QVBoxLayout(this);
    auto *buttons = new QHBoxLayout;
    auto makeButton = [this, buttons](const char *name, const QString &text) {
        auto *b = new QPushButton(text, this);
        b->setObjectName(QString::fromLatin1(name));
        buttons->addWidget(b);
        return b;
    };
    QPushButton *deleteButton = makeButton("btn_delete", QStringLiteral("删除"));
    QPushButton *saveButton = makeButton("btn_save", QStringLiteral("保存"));
    QPushButton *loadButton = makeButton("btn_load", QStringLiteral("加载"));
    makeButton("btn_mark", QStringLiteral("标记")); // no behaviour
    layout->addLayout(buttons);
    layout->addWidget(table);

    connect(deleteButton, &QPushButton::clicked, this, &ErrorData::deleteSelectedRows);
    // Save writes the stored rows, not the table, so rows deleted from the table are still
    // written.
    connect(saveButton, &QPushButton::clicked, this, &ErrorData::recvErrorData);
    connect(loadButton, &QPushButton::clicked, this, &ErrorData::loadErrorData);
}

ErrorData::~ErrorData()
{
    delete ui;
}

void ErrorData::addErrorRow(const QStringList &row)
{
    {
        // The exclusive lock covers only the stored vector and is released before the table is
        // touched.
        std::unique_lock<std::shared_mutex> lock(rowsLock);
        rows.push_back(row);
    }
    const int r = table->rowCount();
    table->insertRow(r);
    auto *check = new QTableWidgetItem;
    check->setFlags(check->flags() | Qt::ItemIsUserCheckable);
    check->setCheckState(Qt::Unchecked);
    table->setItem(r, 0, check);
    // A loaded line may hold fewer than three fields: the missing cells stay empty.
    for (int c = 0; c < 3; ++c) {
        // Fields beyond the third stay in the stored row but get no cell; these cells are
        // read-only.
        auto *item = new QTableWidgetItem(c < row.size() ? row.at(c) : QString());
        item->setFlags(item->flags() & ~Qt::ItemIsEditable);
        table->setItem(r, c + 1, item);
    }
    // The solution cell starts as one space and is editable, but its text goes nowhere else: it is
    // not part of the stored row.
    auto *solution = new QTableWidgetItem(QStringLiteral(" "));
    solution->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEditable | Qt::ItemIsEnabled);
    table->setItem(r, 4, solution);
}

std::vector<QStringList> ErrorData::storedRows() const
{
    std::shared_lock<std::shared_mutex> lock(rowsLock);
    return rows;
}

void ErrorData::deleteSelectedRows()
{
    // Walking from the last row down keeps the indices of rows still to visit valid: with rows 1
    // and 3 checked, 3 goes first.
    for (int r = table->rowCount() - 1; r >= 0; --r) {
        const QTableWidgetItem *item = table->item(r, 0);
        if (item && item->checkState() == Qt::Checked)
            table->removeRow(r);
    }
}

bool ErrorData::saveRowsTo(const QString &path) const
{
    // Every cell is followed by a comma, so the row {"a", "b", "c"} becomes the line "a,b,c,". The
    // text is built under the shared lock and written after it is released.
    QString text;
    {
        std::shared_lock<std::shared_mutex> lock(rowsLock);
        for (const QStringList &row : rows) {
            for (const QString &cell : row)
                text += cell + QLatin1Char(',');
            text += QLatin1Char('\n');
        }
    }
    // A failed write never leaves a truncated list behind.
    QString why;
    // Both failures return false with the reason only on the debug output; recvErrorData drops the
    // result, so the user sees nothing.
    switch (filesave::save(path, text.toUtf8(), QIODevice::Text, &why)) {
    case filesave::Result::CannotOpen:
        qWarning().noquote() << "Cannot save" << path + ':' << why;
        qDebug() << "open file fail";
        return false;
    case filesave::Result::CannotWrite:
        qDebug() << "write file fail:" << why;
        return false;
    case filesave::Result::Saved:
        break;
    }
    return true;
}

void ErrorData::recvErrorData()
{
    // The dialog proposes ErrorData.csv in the current folder; an empty path means it was
    // cancelled.
    const QString path = Prompts::instance().getSaveFileName(
        this, QStringLiteral("保存表格"), QDir::currentPath() + "/" + "ErrorData" + ".csv",
        QStringLiteral("csv File(*.csv)"));
    if (path.isEmpty())
        return;
    saveRowsTo(path);
}

bool ErrorData::loadRowsFrom(const QString &path)
{
    const auto refuse = [&path](const QString &why) {
        qWarning().noquote() << "Cannot load" << path + ':' << why;
        qDebug() << "open file fail";
        return false;
    };
    QByteArray bytes;
    QString why;
    if (!regularfile::read(path, MaxLoadBytes, QIODevice::Text, &bytes, &why))
        return refuse(why);

    // Every row is taken before any is added, so a refused file adds none.
    std::vector<QStringList> loaded;
    if (!parseRows(bytes, &loaded, &why))
        return refuse(why);
    // Each row goes through addErrorRow, so loaded rows join the stored rows and a later save
    // writes them too.
    for (const QStringList &row : loaded)
        addErrorRow(row);
    return true;
}

bool ErrorData::parseRows(const QByteArray &content, std::vector<QStringList> *rows, QString *why)
{
    rows->clear();
    QTextStream in(content);
    in.setEncoding(QStringConverter::Utf8);
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        if (line.isEmpty())
            continue;
        // The limit is checked before a row is taken, so exactly MaxLoadRows non-blank lines pass
        // and the next one fails; blank lines never count.
        if (rows->size() == size_t(MaxLoadRows)) {
            rows->clear();
            *why = QStringLiteral("more than %1 rows").arg(MaxLoadRows);
            return false;
        }
        // Empty fields are kept: the saved line "a,b,c," splits into four fields, the last empty,
        // which addErrorRow stores but does not show.
        QStringList fields = line.split(QLatin1Char(','), Qt::KeepEmptyParts);
        for (QString &f : fields)
            f = f.trimmed();
        rows->push_back(std::move(fields));
    }
    return true;
}

void ErrorData::loadErrorData()
{
    const QString path = Prompts::instance().getOpenFileName(this, QStringLiteral("打开表格"),
                                                             QStringLiteral("/home"),
                                                             QStringLiteral("csv File(*.csv)"));
    if (path.isEmpty())
        return;
    loadRowsFrom(path);
}

void ErrorData::showErrorData()
{
}
