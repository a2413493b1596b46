/*
 * Builds the joint control page from a layout description. A hand picture sits beside a grid of
 * per-joint columns, each with two name labels, a vertical slider, a readout and a details button.
 * Below them is a tab widget with the detail, action player and loop tabs. A slider the user moves
 * emits a per-joint command, while setJointSlider moves sliders from code without emitting one.
 * The page can wait for the hand's reported positions to seed its sliders. It creates the loop
 * tester at the end of its construction and stops it in its destructor.
 */
#include "usermode/jointcontrolpage.h"

#include "shell/actiontester.h"

#include <QFont>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QOpenGLContext>
#include <QOpenGLWidget>
#include <QPixmap>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// Whether this platform gives widgets an OpenGL context; asked once.
bool openGLAvailable()
{
    // The lambda runs once. A throwaway context that can be created on this thread shows that
    // OpenGL works, and the context is destroyed when the lambda returns.
    static const bool available = [] {
        QOpenGLContext context;
        return context.create();
    }();
    return available;
}

} // namespace

JointControlPage::JointControlPage(const JointControlLayout &layout, QWidget *parent)
    : QWidget(parent)
    , m_jointCount(std::max(layout.jointCount, 0))
    , m_positionMaximum(layout.positionMaximum)
    , m_logTimeFormat(layout.testerLogTimeFormat)
{
    setObjectName(layout.objectName);
    resize(layout.size);

    auto *pageLayout = new QVBoxLayout(this);

    auto *upper = new QHBoxLayout;
    // A plain container for the hand picture; nothing is drawn with OpenGL.
    // Where the platform has no OpenGL (the offscreen platform, a machine
    // without a driver) Qt 6.4 crashes flushing a shown window that holds a
    // QOpenGLWidget; there the container is a plain widget, which shows the
    // same.
    QWidget *pictureArea = openGLAvailable() ? new QOpenGLWidget(this) : new QWidget(this);
    pictureArea->setObjectName(QStringLiteral("openGLWidget"));
    pictureArea->setAttribute(Qt::WA_AlwaysStackOnTop);
    buildHandPicture(pictureArea);

    auto *grid = new QWidget(this);
    grid->setObjectName(QStringLiteral("widget"));
    auto *gridLayout = new QGridLayout(grid);
    // At least one column per row, so the row and column arithmetic never divides by zero. With 6
    // per row, joint 7 lands at row 1, column 0.
    const int perRow = std::max(layout.jointsPerRow, 1);
    for (int joint = 1; joint <= m_jointCount; ++joint) {
        // Joints beyond the given name pairs get two empty labels.
        const QPair<QString, QString> name = joint <= layout.nameLabels.size() ? layout.nameLabels.at(joint - 1)
                                                                               : QPair<QString, QString>();
        gridLayout->addWidget(buildJointColumn(joint, name, grid), (joint - 1) / perRow, (joint - 1) % perRow);
    }
    upper->addWidget(pictureArea, 4);
    upper->addWidget(grid, 3);
    pageLayout->addLayout(upper);

    m_tabs = new QTabWidget(this);
    m_tabs->setObjectName(QStringLiteral("tab_function"));
    m_tabs->setTabPosition(QTabWidget::North);
    m_tabs->setTabBarAutoHide(true);
    QFont tabFont = m_tabs->font();
    tabFont.setPointSize(12);
    m_tabs->setFont(tabFont);
    m_tabs->setMinimumHeight(250);
    m_tabs->setMaximumHeight(300);
    m_detailTab = new QWidget;
    m_detailTab->setObjectName(QStringLiteral("tab"));
    m_tabs->addTab(m_detailTab, QStringLiteral("关节详情"));
    // The tabs are added in order: details at index 0, the player at 1 and the loop at 2.
    buildActionPlayerTab();
    buildActionLoopTab();
    m_tabs->setCurrentIndex(0);
    pageLayout->addWidget(m_tabs);

    // Comes last because the tester's runningChanged handler writes to m_testerButton, which
    // buildActionLoopTab creates.
    wireTester();
}

JointControlPage::~JointControlPage()
{
    // Runs in the page's own destructor body, before QWidget deletes the child widgets the
    // tester's connections update.
    shutDownTester();
}

void JointControlPage::buildHandPicture(QWidget *area)
{
    auto *layout = new QVBoxLayout(area);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *picture = new QLabel(area);
    picture->setObjectName(QStringLiteral("label_hand_picture"));

    const QPixmap hand(QStringLiteral(":/image/hand.png"));
    if (!hand.isNull()) {
        // Twice a fifth of the picture's own size, each fifth rounded.
        const int w = 2 * int(std::lround(hand.width() / 5.0));
        const int h = 2 * int(std::lround(hand.height() / 5.0));
        // A missing resource leaves the label without a picture.
        picture->setPixmap(hand.scaled(w, h, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    }
    picture->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    picture->setScaledContents(false);
    picture->setAlignment(Qt::AlignCenter);
    picture->setAttribute(Qt::WA_TranslucentBackground);
    picture->setStyleSheet(QStringLiteral("background: transparent;"));
    layout->addWidget(picture);
}

QWidget *JointControlPage::buildJointColumn(int joint, const QPair<QString, QString> &name, QWidget *grid)
{
    auto *column = new QWidget(grid);
    column->setObjectName(QStringLiteral("widget_joint_%1").arg(joint));
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);

    auto *first = new QLabel(name.first, column);
    first->setObjectName(QStringLiteral("label_joint_%1_1").arg(joint));
    auto *second = new QLabel(name.second, column);
    second->setObjectName(QStringLiteral("label_joint_%1_2").arg(joint));

    auto *slider = new QSlider(Qt::Vertical, column);
    slider->setObjectName(QStringLiteral("slider_pos_%1").arg(joint));
    slider->setRange(0, m_positionMaximum);
    connect(slider, &QSlider::valueChanged, this, [this, joint](int value) {
        // Every value change that is not blocked, whether from the mouse or the keyboard, sends
        // the 1-based joint number with the new value.
        emit send_set_pos_signal(joint, value);
    });

    auto *readout = new QLabel(QStringLiteral("0"), column);
    readout->setObjectName(QStringLiteral("label_pos_%1").arg(joint));
    readout->setTextFormat(Qt::PlainText);
    readout->setAlignment(Qt::AlignCenter);

    auto *details = new QPushButton(QStringLiteral("详情"), column);
    details->setObjectName(QStringLiteral("pb_details_%1").arg(joint));

    layout->addWidget(first);
    layout->addWidget(second);
    layout->addWidget(slider, 1, Qt::AlignHCenter);
    layout->addWidget(readout);
    layout->addWidget(details);

    // The constructor builds joints 1 to n in order, so joint j's widgets sit at index j − 1 in
    // each list.
    m_sliders << slider;
    m_positionLabels << readout;
    m_detailButtons << details;
    return column;
}

void JointControlPage::setJointSlider(int joint, uint16_t value)
{
    QSlider *slider = jointSlider(joint);
    if (!slider)
        return;
    const QSignalBlocker blocker(slider);
    // A value above positionMaximum is clamped to the slider's range. The blocker is released when
    // it goes out of scope at the end of this method.
    slider->setValue(value);
}

void JointControlPage::showCurrentPositions(const std::vector<uint16_t> &positions)
{
    // Extra positions are ignored, and with fewer positions the later readouts keep their text.
    const int count = int(std::min(positions.size(), size_t(m_jointCount)));
    for (int k = 1; k <= count; ++k)
        m_positionLabels.at(k - 1)->setText(QString::number(positions[size_t(k - 1)]));
}

void JointControlPage::showCurrentPositions(const QList<int> &positions)
{
    const int count = int(std::min(positions.size(), qsizetype(m_jointCount)));
    for (int k = 1; k <= count; ++k)
        m_positionLabels.at(k - 1)->setText(QString::number(positions.at(k - 1)));
}

void JointControlPage::awaitHandPositions(bool holdSliders)
{
    m_awaitingPositions = true;
    // With holdSliders set, the sliders stay disabled until stopAwaitingHandPositions runs.
    for (QSlider *slider : qAsConst(m_sliders))
        slider->setEnabled(!holdSliders);
}

void JointControlPage::stopAwaitingHandPositions()
{
    m_awaitingPositions = false;
    for (QSlider *slider : qAsConst(m_sliders))
        slider->setEnabled(true);
}

void JointControlPage::seedSliders(const std::vector<uint16_t> &positions)
{
    // A report that arrives while no wait is active, or an empty one, changes nothing and keeps
    // any wait going.
    if (!m_awaitingPositions || positions.empty())
        return;
    const int count = int(std::min(positions.size(), size_t(m_jointCount)));
    for (int joint = 1; joint <= count; ++joint)
        setJointSlider(joint, positions[size_t(joint - 1)]);
    // The first non-empty report seeds the sliders, ends the wait and enables the sliders again.
    stopAwaitingHandPositions();
}

void JointControlPage::seedSliders(const QList<int> &positions)
{
    std::vector<uint16_t> words;
    for (int p : positions)
        words.push_back(uint16_t(std::clamp(p, 0, 0xFFFF)));
    seedSliders(words);
}

QSlider *JointControlPage::jointSlider(int joint) const
{
    // Joints are numbered from 1; 0 or any number past the last column gives nullptr, which
    // setJointSlider checks for.
    return joint >= 1 && joint <= m_sliders.size() ? m_sliders.at(joint - 1) : nullptr;
}

QLabel *JointControlPage::positionLabel(int joint) const
{
    return joint >= 1 && joint <= m_positionLabels.size() ? m_positionLabels.at(joint - 1) : nullptr;
}

QPushButton *JointControlPage::detailButton(int joint) const
{
    return joint >= 1 && joint <= m_detailButtons.size() ? m_detailButtons.at(joint - 1) : nullptr;
}
