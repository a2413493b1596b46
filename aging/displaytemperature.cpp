/*
 * Fills the temperature window: the constructor caps the log at kMaxLogLines blocks,
 * showTemperatures writes the serial number and the readings, and appendLog adds each line as a
 * plain-text paragraph.
 */
#include "aging/displaytemperature.h"
#include "ui_displaytemperature.h"

#include "aging/labeltext.h"

#include <QLabel>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextDocument>

#include <iterator>

DisplayTemperature::DisplayTemperature(QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::DisplayTemperature)
{
    ui->setupUi(this);
    setWindowFlags(windowFlags() & ~(Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
    ui->textEdit->document()->setMaximumBlockCount(kMaxLogLines);
}

DisplayTemperature::~DisplayTemperature()
{
    delete ui;
}

void DisplayTemperature::showTemperatures(const std::vector<int8_t> &temperatures, const QString &serialNumber)
{
    setLabelText(ui->label_SN, serialNumber);
    QLabel *const labels[] = {ui->label_t1, ui->label_t2, ui->label_t3, ui->label_t4, ui->label_t5,
                              ui->label_t6, ui->label_t7, ui->label_t8, ui->label_t9, ui->label_t10};
    // Stops at the shorter of the ten labels and the vector: with 6 readings, labels 7 to 10 keep
    // their old text.
    for (size_t i = 0; i < std::size(labels) && i < temperatures.size(); ++i)
        setLabelText(labels[i], QString::number(int(temperatures[i])));
}

void DisplayTemperature::appendLog(const QString &line)
{
    // Inserted as text through a cursor: QTextEdit::append would take a line
    // that looks like markup for rich text.
    QScrollBar *bar = ui->textEdit->verticalScrollBar();
    // Read before inserting, since the insert raises the maximum; only a view already at the
    // bottom is kept there.
    const bool atEnd = bar->value() == bar->maximum();
    QTextCursor cursor(ui->textEdit->document());
    cursor.movePosition(QTextCursor::End);
    // The first line fills the document's empty first block; each later line opens a new block.
    if (m_hasLines)
        cursor.insertBlock();
    cursor.insertText(line);
    m_hasLines = true;
    if (atEnd)
        bar->setValue(bar->maximum());
}
