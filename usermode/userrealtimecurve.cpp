/*
 * Builds the curve window in code, in one of two forms, and places a JointCurveColumn's chart
 * layout in it. The public constructor picks the header form. The protected one takes the form and
 * object name, runs Ui::setupUi, then puts the charts either into the empty widget under the
 * header or straight into the window's vertical layout.
 */
#include "usermode/userrealtimecurve.h"

#include <QFont>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpacerItem>
#include <QVBoxLayout>

// Only pointers; every widget, layout and spacer it creates is parented to the window, the header
// or a layout, so Qt deletes them with the window.
struct UserRealTimeCurve::Ui
{
    QVBoxLayout *verticalLayout = nullptr;
    QWidget *widget_2 = nullptr;
    QHBoxLayout *horizontalLayout = nullptr;
    QLabel *label = nullptr;
    QLabel *label_2 = nullptr;
    QPushButton *pb_start = nullptr;
    QPushButton *pb_stop = nullptr;
    QPushButton *pb_clear = nullptr;
    QFrame *line = nullptr;
    QWidget *widget = nullptr;

    void setupUi(QWidget *window, Form form, const QString &objectName)
    {
        window->setObjectName(objectName);
        window->resize(726, 684);
        window->setWindowTitle(QStringLiteral("Form"));
        verticalLayout = new QVBoxLayout(window);
        verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
        // The ChartsOnly form stops here with every header pointer and the chart widget left null;
        // the constructor tests ui->widget for exactly this.
        if (form == Form::ChartsOnly)
            return;

        widget_2 = new QWidget(window);
        widget_2->setObjectName(QStringLiteral("widget_2"));
        // Equal minimum and maximum pin the header at 50 pixels high, while 16777215, Qt's widget
        // size ceiling, leaves its width free.
        widget_2->setMinimumSize(0, 50);
        widget_2->setMaximumSize(16777215, 50);
        horizontalLayout = new QHBoxLayout(widget_2);
        horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));

        QFont font;
        font.setPointSize(12);
        // Each helper adds its widget to the header layout as it creates it, so the order of calls
        // below is the left-to-right order.
        const auto makeLabel = [&](const char *name, const QString &text) {
            auto *l = new QLabel(text, widget_2);
            l->setObjectName(QString::fromLatin1(name));
            l->setFont(font);
            horizontalLayout->addWidget(l);
            return l;
        };
        const auto makeButton = [&](const char *name, const QString &text) {
            auto *b = new QPushButton(text, widget_2);
            b->setObjectName(QString::fromLatin1(name));
            b->setFont(font);
            horizontalLayout->addWidget(b);
            return b;
        };
        label = makeLabel("label", QStringLiteral("当前关节"));
        label_2 = makeLabel("label_2", QString());
        // Expanding spacers on both sides of the buttons share the spare width, which keeps the
        // buttons near the middle of the row.
        horizontalLayout->addItem(new QSpacerItem(138, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
        pb_start = makeButton("pb_start", QStringLiteral("开始"));
        pb_stop = makeButton("pb_stop", QStringLiteral("停止"));
        pb_clear = makeButton("pb_clear", QStringLiteral("清空"));
        horizontalLayout->addItem(new QSpacerItem(137, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
        verticalLayout->addWidget(widget_2);

        line = new QFrame(window);
        line->setObjectName(QStringLiteral("line"));
        line->setFrameShape(QFrame::HLine);
        line->setFrameShadow(QFrame::Sunken);
        verticalLayout->addWidget(line);

        widget = new QWidget(window);
        widget->setObjectName(QStringLiteral("widget"));
        verticalLayout->addWidget(widget);
    }
};

UserRealTimeCurve::UserRealTimeCurve(QWidget *parent)
    : UserRealTimeCurve(Form::WithHeader, QStringLiteral("UserRealTimeCurve"), parent)
{
}

UserRealTimeCurve::UserRealTimeCurve(Form form, const QString &objectName, QWidget *parent)
    : QWidget(parent)
    , ui(std::make_unique<Ui>())
    , m_curves(this, JointCurveColumn::kRawTops)
{
    ui->setupUi(this, form, objectName);
    setWindowTitle(QStringLiteral("关节曲线"));
    // The window handles no gesture itself; the charts handle their own.
    grabGesture(Qt::PanGesture);
    grabGesture(Qt::PinchGesture);

    // Beneath the header the charts fill the form's empty widget; without a
    // header they are the window's content.
    if (ui->widget)
        ui->widget->setLayout(m_curves.layout());
    else
        ui->verticalLayout->addLayout(m_curves.layout());
}

UserRealTimeCurve::~UserRealTimeCurve() = default;
