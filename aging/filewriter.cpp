#include "aging/filewriter.h"

#include "workbook/xlsxdocument.h"

#include <QDebug>

namespace {

const char kFolder[] = "/老化测试";
const char kTimeFormat[] = "yyyy-MM-dd_HH-mm-ss";

} // namespace

FileWriter::FileWriter(QObject *parent)
    : QThread(parent)
{
    setObjectName(QStringLiteral("aging-writer"));
}

FileWriter::~FileWriter()
{
    stop();
    wait();
}

void FileWriter::setFileName(const QString &serialNumber, const QDateTime &startTime)
{
    m_serialNumber = serialNumber;
    m_startTime = startTime;
    m_fileName = xlsx::safeFileNamePart(serialNumber) + QLatin1Char('_')
        + startTime.toString(QString::fromLatin1(kTimeFormat));
}

QString FileWriter::fileName() const
{
    return m_fileName;
}

void FileWriter::beginRun(const QString &serialNumber, const QDateTime &startTime, QThread::Priority priority)
{
    // An earlier run has had its summary row or its stop; should it still
    // wait for rows, the stop ends it, so this wait is never longer than
    // the earlier run's save.
    stop();
    wait();
    setFileName(serialNumber, startTime);
    {
        QMutexLocker lock(&m_mutex);
        m_queue.clear();
        m_running = true;
    }
    start(priority);
}

void FileWriter::enqueueRow(const Row &row)
{
    QMutexLocker lock(&m_mutex);
    m_queue.push_back(row);
    m_condition.wakeOne();
}

void FileWriter::stop()
{
    QMutexLocker lock(&m_mutex);
    m_running = false;
    m_condition.wakeOne();
}

int FileWriter::queuedRows() const
{
    QMutexLocker lock(&m_mutex);
    return int(m_queue.size());
}

bool FileWriter::takeRow(Row &row)
{
    QMutexLocker lock(&m_mutex);
    while (m_queue.empty()) {
        if (!m_running)
            return false;
        m_condition.wait(&m_mutex);
    }
    row = std::move(m_queue.front());
    m_queue.pop_front();
    return true;
}

void FileWriter::finishRun()
{
    QMutexLocker lock(&m_mutex);
    m_running = false;
    m_condition.wakeOne();
}

void FileWriter::run()
{
    // A report that is not written is told with where and why, in the words
    // of the test station's aging reports, which share the folder.
    QString why;
    const QString path = xlsx::reportFilePath(QString::fromUtf8(kFolder), m_serialNumber, m_startTime, &why);
    if (path.isEmpty()) {
        const QString folder = xlsx::reportFolderPath(QString::fromUtf8(kFolder));
        qDebug().noquote() << QStringLiteral("目录创建失败：") + folder;
        emit failed(QStringLiteral("目录创建失败：") + xlsx::failedPathText(folder, why));
        return;
    }

    xlsx::Document doc;
    xlsx::Format normal;
    normal.fontSize = 16;
    xlsx::Format hot;
    hot.fillColor = QColor(Qt::yellow);
    hot.border = true;

    int counter = 1;
    Row row;
    while (takeRow(row)) {
        if (row.cells.isEmpty())
            continue;
        if (row.isFinal) {
            // The summary goes under the title and ends the run; rows still
            // queued behind it are written before the save.
            for (int c = 0; c < row.cells.size(); ++c)
                doc.write(2, c + 1, row.cells.at(c), normal);
            finishRun();
        } else if (counter < 4) {
            // The title row goes to row 1, the column row to row 3.
            const int r = counter == 2 ? 3 : counter;
            for (int c = 0; c < row.cells.size(); ++c)
                doc.write(r, c + 1, row.cells.at(c), normal);
            counter = r + 1;
        } else {
            doc.write(counter, 1, QDateTime::currentDateTime().toString(QString::fromLatin1(kTimeFormat)), normal);
            for (int c = 0; c < row.cells.size(); ++c) {
                bool ok = false;
                int value = row.cells.at(c).trimmed().toInt(&ok, 10);
                if (!ok)
                    value = 0;
                doc.write(counter, c + 2, value, value >= kHotTemperature ? hot : normal);
            }
            ++counter;
        }
    }

    // Under the first free name: the test station's aging reports share
    // the folder, and no report replaces another.
    const QString target = doc.saveAsNew(path, &why);
    if (!target.isEmpty()) {
        qDebug().noquote() << QStringLiteral("导出成功：") + target;
        emit saved(target);
    } else {
        qDebug().noquote() << QStringLiteral("导出失败！");
        emit failed(QStringLiteral("导出失败！") + xlsx::failedPathText(path, why));
    }
}
