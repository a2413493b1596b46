#include "aging/displaytemperature.h"
#include "ui_displaytemperature.h"

#include <QLabel>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextDocument>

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
    ui->label_SN->setText(serialNumber);
    for (int i = 1; i <= 10 && size_t(i) <= temperatures.size(); ++i) {
        if (auto *label = findChild<QLabel *>(QStringLiteral("label_t%1").arg(i)))
            label->setText(QString::number(int(temperatures[size_t(i - 1)])));
    }
}

void DisplayTemperature::appendLog(const QString &line)
{
    // Inserted as text through a cursor: QTextEdit::append would take a line
    // that looks like markup for rich text.
    QScrollBar *bar = ui->textEdit->verticalScrollBar();
    const bool atEnd = bar->value() == bar->maximum();
    QTextCursor cursor(ui->textEdit->document());
    cursor.movePosition(QTextCursor::End);
    if (m_hasLines)
        cursor.insertBlock();
    cursor.insertText(line);
    m_hasLines = true;
    if (atEnd)
        bar->setValue(bar->maximum());
}
