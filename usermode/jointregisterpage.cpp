/*
 * Builds the register page from its layout and keeps the tree and the table in step. Each change
 * of current tree item refills the table with the rows stored under that item's exact text and
 * reports the joint number. A pressed row comes back from the table through
 * SetUpModificationsSignal and only updates registerAddress. The row table is held by pointer, so
 * the layout's table must outlive the page.
 */
#include "usermode/jointregisterpage.h"

#include "engineering/dbtableview.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// Style of the joint tree: 28 px items, light blue on hover, a blue fill with white text on the
// selected joint; the header rule is commented out, so the header keeps its default look.
const char kTreeStyle[] = R"(QTreeWidget {
    background: #ffffff;
    color: #1c2833;
    border: 1px solid #d3d3d3;
    border-radius: 4px;
    margin-top: 5px;
}
QTreeWidget::item {
    height: 28px;
    padding: 2px 5px;
    border: 1px solid transparent;
}
QTreeWidget::item:hover {
    background: #e6f3ff;
    border: 1px solid #cce0ff;
}
QTreeWidget::item:selected {
    background: #0078d4;
    color: white;
}
/* QHeaderView::section {
    background-color: #f0f0f0;
} */
)";

} // namespace

JointRegisterPage::JointRegisterPage(const JointRegisterLayout &layout, QWidget *parent)
    : QWidget(parent)
    , registerAddress(layout.initialAddress)
    , m_rows(layout.table)
    , m_addressBase(layout.addressBase)
{
    if (objectName().isEmpty())
        setObjectName(layout.objectName);
    resize(layout.size);
    setWindowTitle(QStringLiteral("Form"));

    auto *pageLayout = new QHBoxLayout(this);
    pageLayout->setObjectName(QStringLiteral("horizontalLayout"));

    m_tree = new QTreeWidget(this);
    m_tree->setObjectName(QStringLiteral("treeWidget"));
    m_tree->headerItem()->setText(0, QString());
    m_tree->setMinimumSize(150, 0);
    m_tree->setMaximumSize(150, 16777215);
    m_tree->setToolTip(QString());
    m_tree->setStyleSheet(QString::fromUtf8(kTreeStyle));
    pageLayout->addWidget(m_tree);

    m_tableColumn = new QVBoxLayout;
    m_tableColumn->setObjectName(QStringLiteral("verticalLayout"));
    m_table = new DBTableView(this);
    m_table->setObjectName(QStringLiteral("tableView"));
    m_table->setStyleSheet(QString());
    m_tableColumn->addWidget(m_table);
    pageLayout->addLayout(m_tableColumn);

    // Stretch until the first selection fixes the column widths.
    m_table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    // Rows as high as the view makes them, higher where a wrapped text needs it.
    m_table->verticalHeader()->setMinimumSectionSize(m_table->verticalHeader()->defaultSectionSize());
    m_table->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // Connected through a pointer to the virtual slot, so a subclass override of
    // SetUpModifications_slots is the one that runs.
    connect(m_table, &DBTableView::SetUpModificationsSignal, this, &JointRegisterPage::SetUpModifications_slots);

    // The tree connects currentItemChanged here, before the first item is made current below, so
    // that first selection already runs handleTreeSelectionChanged.
    buildJointTree(layout.joints);
    if (m_tree->topLevelItemCount() > 0)
        m_tree->setCurrentItem(m_tree->topLevelItem(0));
    m_tree->setHeaderLabel(QStringLiteral("  所有关节信息"));
}

JointRegisterPage::~JointRegisterPage() = default;

void JointRegisterPage::buildJointTree(const QStringList &joints)
{
    for (const QString &joint : joints)
        m_tree->addTopLevelItem(new QTreeWidgetItem(QStringList{joint}));
    m_tree->expandAll();
    connect(m_tree, &QTreeWidget::currentItemChanged, this, &JointRegisterPage::handleTreeSelectionChanged);
}

void JointRegisterPage::handleTreeSelectionChanged(QTreeWidgetItem *current, QTreeWidgetItem *)
{
    if (!current)
        return;

    const QString text = current->text(0);
    // The joint number is the text before the first '#': "3#x" gives 3, a text without '#' is read
    // whole, and a text that is no number gives 0.
    const QStringList parts = text.split(QLatin1Char('#'));
    if (!parts.isEmpty())
        selectedJoint = parts.first().toInt(); // 0 when it is no number

    // Rows are found by the whole item text, not by the number: an item missing from the row
    // table, or no table at all, leaves the table empty, yet the columns are still set up and the
    // switch is still reported.
    m_table->clearRows();
    if (m_rows) {
        const auto rows = m_rows->constFind(text);
        if (rows != m_rows->constEnd()) {
            for (const registerRecord &record : *rows)
                m_table->addRow(record);
        }
    }
    m_table->setupColumns();
    emit send_switch_signal(selectedJoint);
}

void JointRegisterPage::SetUpModifications_slots(QString value, QString)
{
    // Example: with base 16 the text "1A" gives 26, and with base 10 the same text gives 0.
    registerAddress = value.toInt(nullptr, m_addressBase); // 0 when it is no number
}

void JointRegisterPage::setData(const std::vector<int> &values)
{
    m_table->setValues(values);
}
