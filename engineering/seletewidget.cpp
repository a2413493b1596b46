/*
 * Shows the register table of the tree entry the user chooses and turns a pressed row plus a typed
 * value into one checked write request. Choosing an entry resets the pressed row, refills the
 * table from registerTable() and asks the host for values. The host's answer arrives through
 * setRecord, which drops records meant for another entry or of the wrong length before setData
 * fills the rows. A write goes through registerwrite::check and is searched only among the rows of
 * the entry recorded in m_shownKey.
 */
#include "engineering/seletewidget.h"
#include "ui_seletewidget.h"

#include "engineering/registerwrite.h"
#include "links/tavrohandcontroller.h"
#include "shell/prompts.h"

#include <QDebug>
#include <QHeaderView>
#include <QTreeWidgetItem>

#include <algorithm>

namespace {

const char kGreyButton[] = "background-color: rgb(100,100,100);";
// Registers 0 to 6 open every record; a joint's own registers follow them.
constexpr std::size_t kWholeHandEntries = 7;

// These texts must equal the keys of registerTable(); a mismatch leaves that entry's table empty.
const QStringList &treeTexts()
{
    static const QStringList texts{
        QStringLiteral("0整手信息"),    QStringLiteral("1#大拇指侧摆"), QStringLiteral("2#大拇指自旋"),
        QStringLiteral("3#大拇指弯曲"), QStringLiteral("4#食指侧摆"),   QStringLiteral("5#食指弯曲"),
        QStringLiteral("6#中指弯曲"),   QStringLiteral("7#无名指侧摆"), QStringLiteral("8#无名指弯曲"),
        QStringLiteral("9#小指侧摆"),   QStringLiteral("10#小指弯曲")};
    return texts;
}

} // namespace

SeleteWidget::SeleteWidget(QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::SeleteWidget)
{
    ui->setupUi(this);
    ui->tableView->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    connect(ui->tableView, &DBTableView::SetUpModificationsSignal, this, &SeleteWidget::SetUpModifications_slots);

    buildTree();
    // Shows the whole-hand rows and asks for them; no host listens yet.
    ui->treeWidget->setCurrentItem(ui->treeWidget->topLevelItem(0));
    // The constructor's last step disables writing. The constructor sets the current item first,
    // and that selection change also clears any pressed row.
    setWriteEnabled(false);
}

SeleteWidget::~SeleteWidget()
{
    delete ui;
}

void SeleteWidget::buildTree()
{
    for (const QString &text : treeTexts())
        ui->treeWidget->addTopLevelItem(new QTreeWidgetItem(QStringList{text}));
    connect(ui->treeWidget, &QTreeWidget::currentItemChanged, this, &SeleteWidget::handleTreeSelectionChanged);
}

void SeleteWidget::setWriteEnabled(bool enabled)
{
    ui->pb_select->setStyleSheet(enabled ? QString() : QString::fromLatin1(kGreyButton));
    ui->pb_select->setEnabled(enabled);
}

void SeleteWidget::forgetPressedRow()
{
    m_selectedAddress.clear();
    ui->lb_select->setText(QStringLiteral("当前选择"));
    setWriteEnabled(false);
}

void SeleteWidget::handleTreeSelectionChanged(QTreeWidgetItem *current, QTreeWidgetItem *previous)
{
    Q_UNUSED(previous);
    if (!current)
        return;

    const QString text = current->text(0);
    // "10#小指弯曲" gives 10; "0整手信息" is no number and gives 0, the whole hand.
    m_selectedJoint.store(text.split(QLatin1Char('#')).first().toInt(nullptr, 10));
    // A row pressed before belongs to the entry shown before: a write must never reach the same
    // address of another joint, so the choice goes with the entry.
    forgetPressedRow();

    // The table is emptied before the new rows are added, and setupColumns runs only after every
    // row is in.
    ui->tableView->clearRows();
    for (const registerRecord &record : registerTable().value(text))
        ui->tableView->addRow(record);
    ui->tableView->setupColumns();
    // m_shownKey is recorded after the rows are filled. on_pb_select_clicked searches only this
    // key's rows, so a pressed address can never be matched against another entry.
    m_shownKey = text;

    // The signal is emitted last: a host that answers inside the emission via setRecord already
    // finds m_selectedJoint and the new rows in place.
    emit send_switch_signal(m_selectedJoint.load());
}

void SeleteWidget::SetUpModifications_slots(QString value, QString name)
{
    ui->lb_select->setText(name);
    // The address is kept even for a read-only row, but the write button is enabled only for a
    // writable one.
    m_selectedAddress = value;
    bool ok = false;
    const int address = value.toInt(&ok, 10);
    setWriteEnabled(ok && registerwrite::isWritable(address));
}

void SeleteWidget::on_pb_select_clicked()
{
    const int joint = m_selectedJoint.load();
    const QList<registerRecord> rows = registerTable().value(m_shownKey);
    // An empty m_selectedAddress matches no row, so the warning below also covers "nothing
    // pressed".
    const auto row = std::find_if(rows.cbegin(), rows.cend(), [this](const registerRecord &r) {
        return !m_selectedAddress.isEmpty() && r.value(0) == m_selectedAddress;
    });
    if (row == rows.cend()) {
        Prompts::instance().warning(this, QStringLiteral("警告"), QStringLiteral("请先在表格中选择要修改的寄存器"));
        return;
    }

    const registerwrite::Verdict verdict = registerwrite::check(joint, *row, ui->le_selete->text());
    if (!verdict.accepted) {
        Prompts::instance().warning(this, QStringLiteral("警告"), verdict.message);
        return;
    }
    // The address is taken from the matched row, not from the pressed text.
    emit selete_parameters_signal(joint, row->value(0).toInt(nullptr, 10), verdict.value);
}

void SeleteWidget::on_pb_flashselect_clicked()
{
    emit emit_flash_all_data();
}

void SeleteWidget::setData(std::vector<int> values)
{
    ui->tableView->setValues(values);
}

void SeleteWidget::setRecord(int joint, const std::vector<int> &record)
{
    // A late answer for an entry no longer shown is dropped, so it cannot fill the current table.
    if (joint != m_selectedJoint.load())
        return;

    if (joint == 0) {
        // The whole hand takes at most the first 7 entries, even from a joint's longer record.
        const std::size_t count = std::min(record.size(), kWholeHandEntries);
        setData(std::vector<int>(record.cbegin(), record.cbegin() + std::ptrdiff_t(count)));
        return;
    }

    const int expected = tavro::TavroHandController::statusRecordSize(joint);
    // A 3606 joint expects 40 entries and shows entries 7 to 39 as its 33 rows. A record of any
    // other length belongs to another model and is refused.
    if (expected <= int(kWholeHandEntries) || record.size() != std::size_t(expected)) {
        qWarning() << "register record of" << record.size() << "entries does not fit joint" << joint;
        return;
    }
    setData(std::vector<int>(record.cbegin() + std::ptrdiff_t(kWholeHandEntries), record.cend()));
}
