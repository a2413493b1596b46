/*
 * Builds the station's checklist table and exports it three ways. The constructor fills the
 * checklist with entries keyed by sequence number, category and description, each holding one or
 * more sub-rows. populateTable() turns every sub-row into a table row with read-only key cells, an
 * editable result, a pass button or blank cell, and extra field columns, then merges equal
 * neighbouring key cells. The CSV export writes every cell as text. The main report writes a
 * formatted workbook whose merged ranges follow the table's spans. The category export writes one
 * small workbook per entry of categories(), picking table rows by index.
 */
#include "teststation/tablewidgets.h"
#include "ui_tablewidgets.h"

#include "shell/filesave.h"
#include "shell/prompts.h"
#include "shell/reportsave.h"
#include "teststation/checklistdelegates.h"

#include <QApplication>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QTableWidgetItem>

#include <iterator>

namespace {

// The per-sub-row fields start right after these, at column 5.
const int kFixedColumns = 5;       // sequence number, category, description, result, button
const int kResultColumn = 3;
const int kButtonColumn = 4;
// Rows at this index and beyond get an empty item in the button column instead of a pass button.
const int kFirstRowWithoutButton = 28;
// Row 1 holds the title, rows 2 to 4 the tester and device info, row 5 a spacer and row 6 the
// column headers, so table row 0 lands in row 7.
const int kFirstBodyRow = 7;       // workbook row of table row 0 in the main report

// Written into a row's result cell by that row's pass button.
const QString kPass = QStringLiteral("合格");
// Formats the time value written into each category report's heading row.
const QString kTimeFormat = QStringLiteral("yyyy-MM-dd_HH-mm-ss");
const QString kReportTitle = QStringLiteral("导出报告");

// The main report's column widths in characters, per table column (the
// button column is not written). Testers' spreadsheets read the report in
// this layout, so it stays whatever the on-screen table shows: the widths
// the table was laid out with (30, 100, 450 and 60 pixels, the header's
// default 100 for the rest) at 7 pixels a character.
const int kReportColumnWidths[] = {30 / 7, 100 / 7, 450 / 7, 60 / 7, 0, 100 / 7, 100 / 7, 100 / 7, 100 / 7, 100 / 7};

// A cell that has no item reads as an empty string.
QString cellText(const QTableWidget *table, int row, int column)
{
    const QTableWidgetItem *item = table->item(row, column);
    return item ? item->text() : QString();
}

// Reads through the model, so it serves any QTableView; a view without a model gives an empty
// string.
QString viewText(const QTableView *view, int row, int column)
{
    const QAbstractItemModel *model = view->model();
    return model ? model->index(row, column).data(Qt::DisplayRole).toString() : QString();
}

// Workbook column of a table column in the main report; 0 for the button column.
int reportColumn(int tableColumn)
{
    // Example: table columns 0 to 3 map to 1 to 4, column 4 maps to 0, and column 5 stays 5, so
    // workbook columns 1 to 9 leave no gap where the button column is dropped.
    if (tableColumn < kButtonColumn)
        return tableColumn + 1;
    if (tableColumn == kButtonColumn)
        return 0;
    return tableColumn;
}

// folder names the report's folder and prefixes its failure message, itemLabel fills the test-item
// heading, subTitle goes in row 3, and rows lists the table row indices copied into the report.
struct Category
{
    QString folder;
    QString itemLabel;
    QString subTitle;
    QList<ChecklistRow> rows;
};

const QList<Category> &categories()
{
    // Built once on first use. The row numbers index the table as populateTable() lays it out, so
    // they must follow any change to that order.
    static const QList<Category> list = {
        {QStringLiteral("单指功能测试"), QStringLiteral("拇指功能测试"), QStringLiteral("关节功能测试"), {0, 1}},
        {QStringLiteral("通讯接口测试"), QStringLiteral("通信接口测试"), QStringLiteral("通讯接口测试"), {2, 3, 4}},
        {QStringLiteral("供电测试"), QStringLiteral("供电测试"), QStringLiteral("供电测试"), {5, 6, 7, 8}},
        {QStringLiteral("手指运动测试"), QStringLiteral("手指运动测试"), QStringLiteral("手指运动测试"), {9, 10, 11}},
        {QStringLiteral("噪音测试"), QStringLiteral("噪音测试"), QStringLiteral("噪音功能测试"), {17, 18}},
        {QStringLiteral("高温测试"), QStringLiteral("高温测试"), QStringLiteral("高温测试"), {19}},
        {QStringLiteral("手指检查"), QStringLiteral("手指检查"), QStringLiteral("手指检查"), {20}},
    };
    return list;
}

} // namespace

bool RowKeyLess::operator()(const QStringList &a, const QStringList &b) const
{
    // Sequence numbers compare as integers first, so "9" sorts before "10", the reverse of string
    // order; a number that does not parse counts as 0.
    const int na = a.value(0).toInt(nullptr, 10);
    const int nb = b.value(0).toInt(nullptr, 10);
    if (na != nb)
        return na < nb;
    // Ties fall back to the first three fields as strings, with a missing field read as empty;
    // equal keys return false both ways.
    for (int i = 0; i < 3; ++i) {
        const QString ta = a.value(i);
        const QString tb = b.value(i);
        if (ta != tb)
            return ta < tb;
    }
    return false;
}

TableWidgets::TableWidgets(QWidget *parent) : QWidget(parent), ui(new Ui::TableWidgets)
{
    ui->setupUi(this);

    // Texts are stored code point for code point: several descriptions use
    // Kangxi radicals (U+2Fxx) where a look-alike ideograph would be expected.
    const std::initializer_list<std::pair<const QStringList, QList<QStringList>>> items = {
        {{QStringLiteral("1"), QStringLiteral("大拇指功能测试"), QStringLiteral("检查老化各自由度关节运动是否异常")},
         {{QString()}}},
        {{QStringLiteral("2"), QStringLiteral("四指功能测试"), QStringLiteral("检查老化各自由度关节运动是否异常")},
         {{QString()}}},
        {{QStringLiteral("3"), QStringLiteral("通信接口测试"), QStringLiteral("位置指令控制手指运动正常")},
         {{QString()}}},
        {{QStringLiteral("3"), QStringLiteral("通信接口测试"), QStringLiteral("使用定制上位机连接，连接成功读取状态正常")},
         {{QString()}}},
        {{QStringLiteral("3"), QStringLiteral("通信接口测试"), QStringLiteral("手指控制托条控制手指正常运动")},
         {{QString()}}},
        {{QStringLiteral("4"), QStringLiteral("供电测试"), QStringLiteral("上电后5个手指各自由度依次自检，自由度运行正常")},
         {{QString()}}},
        {{QStringLiteral("4"), QStringLiteral("供电测试"), QStringLiteral("供电电压分别使用24V,27V")},
         {{QString()}}},
        {{QStringLiteral("4"), QStringLiteral("供电测试"), QStringLiteral("供电电压，自检手指弯曲正常，判定合格")},
         {{QString()}}},
        {{QStringLiteral("4"), QStringLiteral("供电测试"), QStringLiteral("开关电源上电自检，确认动作是否正常，手指不卡顿，不回弹")},
         {{QString()}}},
        {{QStringLiteral("5"), QStringLiteral("手指运动测试"), QStringLiteral("测试过程无卡顿，无报警，合格")},
         {{QString()}}},
        {{QStringLiteral("5"), QStringLiteral("手指运动测试"), QStringLiteral("灵巧手的四指捏合，可以弯曲大于等于85度，判定合格")},
         {{QString()}}},
        {{QStringLiteral("5"), QStringLiteral("手指运动测试"), QStringLiteral("灵巧手的拇指捏合，可以与其他四指对指，判定合格")},
         {{QString()}}},
        {{QStringLiteral("6"), QStringLiteral("抓取功能测试"), QStringLiteral("根据实际抓取的物品进行调试位置，确认抓取无异常（捏住2mm厚卡片，抓住60mm直径矿泉水")},
         {{QString()}}},
        {{QStringLiteral("7"), QStringLiteral("灵巧手手指运动时间测试"), QStringLiteral("使用上位机四指抓握速度功能让大拇指从伸展状态运动到握拳状态，从此控制方式运动10次，根据10次运动时间来计算运动平均时间，四指张握时间")},
         {{QString()}}},
        {{QStringLiteral("7"), QStringLiteral("灵巧手手指运动时间测试"), QStringLiteral("将灵巧手通过CANFD串口工具连接电脑上位机，使用上位机四指抓握速度测试功能让四指从伸展状态运动到握拳状态从此控制方式运动10次，根据10次运动时间来计算运动平均时间，四指张握时间")},
         {{QString()}}},
        {{QStringLiteral("8"), QStringLiteral("灵巧手抓握力测试"), QStringLiteral("准备测试⽤的500g负载（圆柱体）铁块；将灵巧⼿供电连接⾄上位机；负载放置在五指可抓握的范围；操作上位机使铁块抓取测试，抓握3次；抓取成功且⽆脱落，持续1min，即为合格；")},
         {{QString()}}},
        {{QStringLiteral("9"), QStringLiteral("灵巧⼿钩握⼒测试"), QStringLiteral("准备测试⽤的1kg负载哑铃；将灵巧⼿供电连接⾄上位机；负载放置在五指可抓握的范围；操作上位机使哑铃钩握抓取测试，抓取3次；抓取成功且⽆脱落，持续10s，即为合格；")},
         {{QString()}}},
        {{QStringLiteral("10"), QStringLiteral("噪音异响测试"), QStringLiteral("噪声传感器在灵巧⼿⽔平正前⽅100CM处；使⽤灵巧⼿的噪声测试功能，分别对11个主动⾃由度每⼀个项⽬测试时间⼤于10S，记录最⼤噪声值，使⽤停⽌按钮停⽌项⽬测试；每个⼿指标准≤50dB合格。")},
         {{QString()}}},
        {{QStringLiteral("10"), QStringLiteral("噪音异响测试"), QStringLiteral("检测⼈员通过⽿听运动声⾳，检测是否有异响，有显著异响（尖锐、刺⽿、鸣叫等）的灵巧⼿需要检查原因。")},
         {{QString()}}},
        {{QStringLiteral("11"), QStringLiteral("⾼温/⽆故障"), QStringLiteral("测试过程中不允许出现过温和功能异常；上位机如果出现过流、堵转等故障，先记录。")},
         {{QString()}}},
        {{QStringLiteral("12"), QStringLiteral("⼿势检查"), QStringLiteral("按⼿势动作清单，上位机定义特定⼿势动作，检查动作执⾏情况")},
         {{QString()}}},
        {{QStringLiteral("13"), QStringLiteral("老化测试"), QStringLiteral("检查⽼化各⾃由度关节运动是否异常")},
         {{QString()}}},
        {{QStringLiteral("13"), QStringLiteral("老化测试"), QStringLiteral("进⾏全⾃由度空载⽼化2H,记录温度")},
         {{QString()}}},
        {{QStringLiteral("14"), QStringLiteral("灵巧⼿⼿指⼒测试"), QStringLiteral("准备测试⽤的⼯装；将灵巧⼿供电连接⾄上位机；将灵巧⼿固定安装⼯装上；操作上位机使⽤⼿指⼒测试进⾏按压，确认测⼒计显⽰数值是否可以达到标准（四指≥4N，拇指≥4N")},
         {{QStringLiteral("3号")}, {QStringLiteral("5号")}, {QStringLiteral("6号")}, {QStringLiteral("8号")}, {QStringLiteral("10号")}}},
        {{QStringLiteral("15"), QStringLiteral("灵巧⼿⼿指运动精度测试"), QStringLiteral("准备测试⼯具千分尺（⾼度规）、测试⼯装等；将灵巧⼿供电连接⾄上位机；将灵巧⼿固定，运动到初始位置，千分尺复位到零点；将五指弯曲到指定位置，读取千分尺数值。每个点位操作测量3次，计算最⼤最⼩偏差值，得出重复定位精度。测试结果：⼿指重复定位精度±2")},
         {{QStringLiteral("舵机"), QStringLiteral("最大值"), QStringLiteral("中间值"), QStringLiteral("最小值"), QStringLiteral("差值")}, {QStringLiteral("1号")}, {QStringLiteral("2号")}, {QStringLiteral("3号")}, {QStringLiteral("4号")}, {QStringLiteral("5号")}, {QStringLiteral("6号")}, {QStringLiteral("7号")}, {QStringLiteral("8号")}, {QStringLiteral("9号")}, {QStringLiteral("10号")}}},
    };
    // Each list in an entry's value becomes one table row: a single empty string gives one plain
    // row, while entries 14 and 15 give 5 and 11 rows, the first of 15's being a header of five
    // field names.
    for (const auto &entry : items)
        checklist.insert(entry);

    // This must run after the checklist is filled, because populateTable() builds the rows from
    // it.
    populateTable();
    ui->tableWidget->setItemDelegate(new ReadOnlyDelegate(ui->tableWidget));
}

TableWidgets::~TableWidgets() = default;

void TableWidgets::setResultText(int row, int column, const QString &text)
{
    // The column argument counts from 1: column 4 writes table column 3, the result column. A
    // missing item leaves the call with nothing to do.
    QTableWidgetItem *item = ui->tableWidget->item(row, column - 1);
    if (!item)
        return;
    item->setText(text);
    ui->tableWidget->viewport()->update();
}

void TableWidgets::populateTable()
{
    QTableWidget *table = ui->tableWidget;

    // The longest sub-row sets how many field columns follow the fixed five; with this data it is
    // 5, giving 10 columns, which matches the ten header labels and report widths.
    int longest = 0;
    int rows = 0;
    for (const auto &entry : checklist) {
        for (const QStringList &sub : entry.second)
            longest = std::max(longest, int(sub.size()));
        // Each sub-row is one table row, so the row count is the sum of all sub-list sizes.
        rows += int(entry.second.size());
    }
    table->setColumnCount(kFixedColumns + longest);
    // Clearing before resizing discards the items from any earlier fill, so a repeat call starts
    // from empty cells.
    table->clearContents();
    table->setRowCount(rows);
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);

    int r = 0;
    for (const auto &entry : checklist) {
        const QStringList &key = entry.first;
        for (const QStringList &sub : entry.second) {
            // The three key fields repeat on every sub-row, so the merge step can span them, and
            // they stay read-only.
            for (int c = 0; c < 3; ++c) {
                auto *item = new QTableWidgetItem(key.value(c));
                item->setFlags(item->flags() & ~Qt::ItemIsEditable);
                table->setItem(r, c, item);
            }
            auto *result = new QTableWidgetItem(QString());
            // The result cell is the one cell of the fixed columns a tester may type in.
            result->setFlags(result->flags() | Qt::ItemIsEditable);
            table->setItem(r, kResultColumn, result);

            if (r >= kFirstRowWithoutButton) {
                table->setItem(r, kButtonColumn, new QTableWidgetItem(QString()));
            } else {
                auto *button = new QPushButton(QStringLiteral("测试通过"), table);
                // The row is captured by value, so each button writes its own row; this is the
                // connection's context, so the lambda stops being called once this widget is gone.
                const int row = r;
                connect(button, &QPushButton::clicked, this, [table, row]() {
                    if (QTableWidgetItem *item = table->item(row, kResultColumn))
                        item->setText(kPass);
                });
                table->setCellWidget(r, kButtonColumn, button);
            }

            // Sub-row fields fill columns from 5 onward, one field per column.
            for (int k = 0; k < sub.size(); ++k)
                table->setItem(r, kFixedColumns + k, new QTableWidgetItem(sub.at(k)));
            // Single-field sub-rows get editable empty cells in the remaining columns for notes;
            // wider sub-rows already fill those columns themselves.
            if (sub.size() == 1) {
                for (int c = kFixedColumns + 1; c < table->columnCount(); ++c) {
                    auto *note = new QTableWidgetItem(QString());
                    note->setFlags(note->flags() | Qt::ItemIsEditable);
                    table->setItem(r, c, note);
                }
            }
            ++r;
        }
    }

    // Merging runs after every item is set, because it compares the cells' texts.
    mergeSameCells(table);

    QHeaderView *header = table->horizontalHeader();
    header->setMinimumSectionSize(30);
    header->setMaximumSectionSize(700);
    // Wide enough for the headers' texts and the "测试通过" buttons.
    const int widths[] = {40, 100, 420, 80, 80};
    // Bounded by the column count in case the table has fewer than five columns.
    for (int c = 0; c < 5 && c < table->columnCount(); ++c)
        table->setColumnWidth(c, widths[c]);

    QHeaderView *vertical = table->verticalHeader();
    vertical->setDefaultSectionSize(45);
    // At least 45 high, higher where an item's wrapped text needs it.
    vertical->setMinimumSectionSize(45);
    // Rows fit their wrapped content but never drop below the 45-pixel minimum.
    vertical->setSectionResizeMode(QHeaderView::ResizeToContents);
    vertical->setVisible(true);

    table->setHorizontalHeaderLabels({QStringLiteral("序号"), QStringLiteral("分类"), QStringLiteral("测试项"),
                                      QStringLiteral("合格/不合格"), QStringLiteral("设置按钮"), QStringLiteral(" "),
                                      QStringLiteral("备注"), QStringLiteral("备注"), QStringLiteral("备注"),
                                      QStringLiteral("备注")});

    table->setAlternatingRowColors(true);
    table->setStyleSheet(QStringLiteral(
        "QTableWidget { background-color: white; alternate-background-color: yellow; color: #b00000; }"
        "QTableWidget::item:selected { background-color: #0078d4; color: white; }"
        "QHeaderView::section { background-color: #D5F2F7; color: #245A6A; font-size: 12px;"
        " border: none; border-bottom: 1px solid #7B95AF; outline: 1px; }"));
}

void TableWidgets::mergeSameCells(QTableView *view)
{
    // Column 0 merges across the whole table. Column 1 merges only inside each column-0 group, and
    // column 2 only inside each column-1 group, so the same category text under two sequence
    // numbers stays in separate cells.
    mergeColumnRuns(view, 0);
    for (const auto &group : rowSpans(view, 0))
        mergeColumnRunsInRange(view, 1, group.first, group.second);
    for (const auto &group : rowSpans(view, 1))
        mergeColumnRunsInRange(view, 2, group.first, group.second);
}

void TableWidgets::mergeColumnRuns(QTableView *view, int column)
{
    if (!view || !view->model())
        return;
    mergeColumnRunsInRange(view, column, 0, view->model()->rowCount());
}

void TableWidgets::mergeColumnRunsInRange(QTableView *view, int column, int firstRow, int rowCount)
{
    if (!view || !view->model() || column < 0 || column >= view->model()->columnCount() || rowCount <= 0)
        return;
    // The range is clamped to the model; for example, firstRow 5 with rowCount 10 on a 12-row
    // model covers rows 5 to 11.
    const int first = std::max(0, firstRow);
    const int end = std::min(view->model()->rowCount(), firstRow + rowCount);
    if (first >= end)
        return;

    int runStart = first;
    QString runText = viewText(view, first, column);
    // r runs up to and including end, so the last run closes too. Example: texts A, A, B in rows 0
    // to 2 give a 2-row span at row 0, while B's single row gets no span.
    for (int r = first + 1; r <= end; ++r) {
        const bool closes = r == end || viewText(view, r, column) != runText;
        if (!closes)
            continue;
        if (r - runStart > 1)
            view->setSpan(runStart, column, r - runStart, 1);
        if (r < end) {
            runStart = r;
            runText = viewText(view, r, column);
        }
    }
}

QList<QPair<int, int>> TableWidgets::rowSpans(QTableView *view, int column)
{
    QList<QPair<int, int>> groups;
    if (!view || !view->model())
        return groups;
    const int rows = view->model()->rowCount();
    for (int r = 0; r < rows;) {
        // An unspanned cell reports 1, and max guards against 0. Spans of 3 at row 0 then none at
        // row 3 give the groups (0,3) and (3,1).
        const int span = std::max(1, view->rowSpan(r, column));
        groups.append({r, span});
        r += span;
    }
    return groups;
}

QString TableWidgets::csvLine(const QStringList &fields)
{
    QStringList out;
    out.reserve(fields.size());
    for (const QString &field : fields) {
        // Only fields containing a quote, comma or newline are quoted, with inner quotes doubled:
        // a"b becomes "a""b".
        if (field.contains(QLatin1Char('"')) || field.contains(QLatin1Char(',')) || field.contains(QLatin1Char('\n'))) {
            QString quoted = field;
            quoted.replace(QLatin1String("\""), QLatin1String("\"\""));
            out.append(QLatin1Char('"') + quoted + QLatin1Char('"'));
        } else {
            out.append(field);
        }
    }
    return out.join(QLatin1Char(','));
}

xlsx::Format TableWidgets::itemFormat(QTableWidgetItem *item)
{
    xlsx::Format format;
    // Every cell gets general horizontal and top vertical alignment, whether or not an item
    // exists.
    format.hAlign = xlsx::Format::HGeneral;
    format.vAlign = xlsx::Format::VTop;
    // A blank cell without an item uses the application font in black.
    if (!item) {
        const QFont font = QApplication::font();
        format.fontName = font.family();
        format.fontSize = font.pointSizeF();
        format.fontColor = QColor(Qt::black);
        return format;
    }
    const QBrush background = item->background();
    // A fill is set only when the item has a brush, so cells without one stay unfilled.
    if (background.style() != Qt::NoBrush)
        format.fillColor = background.color();
    const QVariant fontData = item->data(Qt::FontRole);
    const QFont font = fontData.isValid() ? qvariant_cast<QFont>(fontData) : QApplication::font();
    format.fontName = font.family();
    format.fontSize = font.pointSizeF();
    const QVariant foreground = item->data(Qt::ForegroundRole);
    // The item's colour is used only when a foreground role is set; otherwise the text is black.
    format.fontColor = foreground.isValid() ? item->foreground().color() : QColor(Qt::black);
    return format;
}

void TableWidgets::on_pb_save_csv_clicked()
{
    Prompts &prompts = Prompts::instance();
    // Both the tester's name and employee number are required before any file dialog opens.
    if (ui->le_name->text().isEmpty() || ui->le_id->text().isEmpty()) {
        prompts.warning(nullptr, QStringLiteral("警告"), QStringLiteral("用户名或工号输入为空"));
        return;
    }
    const QString path = prompts.getSaveFileName(this, QStringLiteral("保存 CSV 文件"), QString(),
                                                 QStringLiteral("CSV 文件 (*.csv)"));
    // An empty path means no file was chosen, so nothing is written.
    if (path.isEmpty())
        return;

    const QTableWidget *table = ui->tableWidget;
    QString text;
    text += csvLine({QStringLiteral("测试人"), ui->le_name->text()}) + QLatin1Char('\n');
    text += csvLine({QStringLiteral("工号"), ui->le_id->text()}) + QLatin1Char('\n');
    text += csvLine({QStringLiteral("sn"), QStringLiteral("test")}) + QLatin1Char('\n');
    QStringList labels;
    for (int c = 0; c < table->columnCount(); ++c) {
        const QTableWidgetItem *header = table->horizontalHeaderItem(c);
        // A column without a header item gets an empty label, which keeps the fields aligned.
        labels.append(header ? header->text() : QString());
    }
    text += csvLine(labels) + QLatin1Char('\n');
    for (int r = 0; r < table->rowCount(); ++r) {
        QStringList fields;
        for (int c = 0; c < table->columnCount(); ++c)
            fields.append(c == kButtonColumn ? QString() : cellText(table, r, c));
        text += csvLine(fields) + QLatin1Char('\n');
    }
    // UTF-8 with a byte order mark, so that spreadsheet programs take it as such.
    const QByteArray bytes = QByteArray("\xEF\xBB\xBF") + text.toUtf8();
    // A write that failed (full disk, lost device) is not reported as saved,
    // and leaves the file it would have replaced as it was.
    switch (filesave::save(path, bytes, QIODevice::Text)) {
    case filesave::Result::CannotOpen:
        prompts.warning(nullptr, QStringLiteral("错误"), QStringLiteral("无法创建文件！"));
        return;
    case filesave::Result::CannotWrite:
        prompts.warning(nullptr, QStringLiteral("错误"), QStringLiteral("CSV文件保存失败！"));
        return;
    case filesave::Result::Saved:
        break;
    }
    prompts.information(nullptr, QStringLiteral("成功"), QStringLiteral("CSV文件已保存！"));
}

void TableWidgets::on_pb_save_csv_2_clicked()
{
    // Unlike the CSV export, this one also needs a serial number.
    if (ui->le_name->text().isEmpty() || ui->le_id->text().isEmpty() || serialNumber.isEmpty()) {
        Prompts::instance().warning(this, QStringLiteral("导出报告"), QStringLiteral("失败，测试人/工号/sn为空"));
        return;
    }
    const QDateTime now = QDateTime::currentDateTime();

    QTableWidget *table = ui->tableWidget;
    xlsx::Document doc;

    xlsx::Format title;
    title.fontSize = 16;
    title.bold = true;
    title.hAlign = xlsx::Format::HCenter;
    doc.write(1, 1, QStringLiteral("设备测试报告"), title);
    // The title spans row 1 over workbook columns 1 to columnCount-1; with 10 table columns that
    // is 1 to 9, the last column written once the button column is dropped.
    doc.mergeCells({1, 1, 1, table->columnCount() - 1}, title);

    xlsx::Format info;
    info.fontSize = 12;
    const QString pairs[][2] = {
        {QStringLiteral("测试人员:"), ui->le_name->text()}, {QStringLiteral("工号:"), ui->le_id->text()},
        {QStringLiteral("SN:"), serialNumber},             {QStringLiteral("设备型号"), deviceModel},
        {QStringLiteral("软件版本"), softwareVersion},       {QStringLiteral("硬件版本"), hardwareVersion},
    };
    for (int i = 0; i < 6; ++i) {
        // The six pairs form two blocks of three rows: pairs 0 to 2 go in columns 1 and 2, pairs 3
        // to 5 in columns 3 and 4. For example, pair 4 goes to row 3, with its label in column 3
        // and its value in column 4.
        const int row = 2 + i % 3;
        const int column = i < 3 ? 1 : 3;
        doc.write(row, column, pairs[i][0], info);
        doc.write(row, column + 1, pairs[i][1], info);
    }
    // Row 5 is a narrow spacer between the info block and the column headers.
    doc.setRowHeight(5, 10);

    xlsx::Format header;
    header.bold = true;
    header.fillColor = QColor(200, 200, 200);
    header.hAlign = xlsx::Format::HCenter;
    for (int c = 0; c < table->columnCount(); ++c) {
        const int column = reportColumn(c);
        if (column == 0)
            continue;
        const QTableWidgetItem *label = table->horizontalHeaderItem(c);
        doc.write(6, column, label ? label->text() : QString(), header);
    }

    for (int r = 0; r < table->rowCount(); ++r) {
        for (int c = 0; c < table->columnCount(); ++c) {
            const int column = reportColumn(c);
            if (column == 0)
                continue;
            // Cells without an item are left unwritten in the workbook.
            if (QTableWidgetItem *item = table->item(r, c))
                doc.write(r + kFirstBodyRow, column, item->text(), itemFormat(item));
        }
    }

    // Only the three key columns carry spans. Each span becomes a merged range in workbook column
    // c+1, so a 3-row span at table row 2 covers workbook rows 9 to 11.
    for (int c = 0; c < 3; ++c) {
        for (const auto &group : rowSpans(table, c)) {
            if (group.second <= 1)
                continue;
            const int first = group.first + kFirstBodyRow;
            const xlsx::Format format = itemFormat(table->item(group.first, c));
            doc.mergeCells({first, c + 1, first + group.second - 1, c + 1}, format);
            // The range shows its first cell's text; the cells it covers are blank.
            for (int k = 1; k < group.second; ++k)
                doc.write(first + k, c + 1, QString(), format);
        }
    }

    // Bounded by both the table's columns and the width table; the button column's zero entry is
    // skipped.
    for (int c = 0; c < table->columnCount() && c < int(std::size(kReportColumnWidths)); ++c) {
        const int column = reportColumn(c);
        if (column != 0)
            doc.setColumnWidth(column, kReportColumnWidths[c]);
    }

    // Success stays on the debug output; a report that could not be written
    // is told, so that the hand's record is not lost without a trace.
    const reportsave::Outcome saved = reportsave::save(doc, QStringLiteral("/测试报告主表"), serialNumber, now);
    if (saved.saved()) {
        qDebug().noquote().nospace() << QStringLiteral("导出成功:") << saved.path;
        return;
    }
    // When the folder itself failed, the debug line is skipped; the warning from tell is shown in
    // either case.
    if (!saved.folderFailed)
        qDebug().noquote() << QStringLiteral("导出失败!");
    reportsave::tell(this, kReportTitle, saved);
}

void TableWidgets::on_pb_save_csv_3_clicked()
{
    const QString employee = ui->le_id->text();
    if (employee.isEmpty())
        Prompts::instance().warning(this, QStringLiteral("输入工号"), QStringLiteral("工号为空"));

    const QDateTime now = QDateTime::currentDateTime();
    // One timestamp is taken for all categories, so every category report carries the same time.
    const QString time = now.toString(kTimeFormat);
    const QTableWidget *table = ui->tableWidget;

    // A category that can't be written is no reason to leave the others
    // unwritten: every category is tried, and those that failed are told
    // together at the end.
    QStringList failures;
    for (const Category &category : categories()) {
        xlsx::Document doc;
        const QStringList heading = {QStringLiteral("测试人工号"), QStringLiteral("SN"), QStringLiteral("测试项"),
                                     QStringLiteral("设备"), QStringLiteral("软件版本"), QStringLiteral("硬件版本"),
                                     QStringLiteral("测试时间")};
        const QStringList values = {employee, serialNumber, category.itemLabel, deviceModel,
                                    softwareVersion, hardwareVersion, time};
        // Headings fill row 1 and their values row 2, column for column.
        for (int c = 0; c < heading.size(); ++c) {
            doc.write(1, c + 1, heading.at(c));
            doc.write(2, c + 1, values.at(c));
        }
        doc.write(3, 1, category.subTitle);
        int row = 4;
        // Listed table rows go into consecutive workbook rows starting at 4: rows {2, 3, 4} land
        // in rows 4, 5 and 6, using table columns 1 to 3, the category, description and result.
        for (ChecklistRow r : category.rows) {
            for (int c = 1; c <= 3; ++c)
                doc.write(row, c, cellText(table, r, c));
            ++row;
        }
        const reportsave::Outcome saved = reportsave::save(doc, QLatin1Char('/') + category.folder, serialNumber, now);
        if (saved.saved())
            continue;
        if (!saved.folderFailed)
            qDebug().noquote() << QStringLiteral("导出失败！");
        // Each failure line names the category's folder with its reason, and the loop goes on to
        // the next category.
        failures.append(category.folder + QStringLiteral("：") + saved.failure());
    }
    if (failures.isEmpty())
        return;
    QString text = QStringLiteral("以下报告导出失败：\n") + failures.join(QLatin1Char('\n'));
    // The note that the others were exported is added only when at least one category saved, for
    // example 2 failures out of 7.
    if (failures.size() < categories().size())
        text += QStringLiteral("\n其余报告已导出。");
    Prompts::instance().warning(this, kReportTitle, text);
}
