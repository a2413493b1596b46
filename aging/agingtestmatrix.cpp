#include "aging/agingtestmatrix.h"

#include <QLabel>
#include <QVBoxLayout>

AgingTestMatrix::AgingTestMatrix(QWidget *parent)
    : QWidget(parent)
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("AgingTestMatrix"));
    resize(980, 748);
    setWindowTitle(QStringLiteral("Form"));

    auto *layout = new QVBoxLayout(this);
    auto *note = new QLabel(QStringLiteral("老化测试页面尚未实现 (the aging test page is not built yet)"), this);
    note->setObjectName(QStringLiteral("notBuiltLabel"));
    note->setAlignment(Qt::AlignCenter);
    layout->addWidget(note);
}

AgingTestMatrix::~AgingTestMatrix() = default;
