#include "usermode/usermainwidget.h"

#include <QIcon>
#include <QLabel>
#include <QVBoxLayout>

UserMainWidget::UserMainWidget(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("UserMainWidget"));
    resize(1046, 741);
    setWindowTitle(QStringLiteral("Kavrin RudiVod"));
    setWindowIcon(QIcon(QStringLiteral(":/image/tavro1.png")));

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(5, 5, 5, 5);
    auto *note = new QLabel(QStringLiteral("用户界面尚未实现 (the user window is not built yet)"), this);
    note->setObjectName(QStringLiteral("notBuiltLabel"));
    note->setAlignment(Qt::AlignCenter);
    layout->addWidget(note);
}

UserMainWidget::~UserMainWidget() = default;
