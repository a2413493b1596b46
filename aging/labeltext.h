#pragma once
// Twelve stations report every second, mostly what they showed already: a
// label is set only when its text changes, so an unchanged reading costs no
// relayout and no repaint of the page.

#include <QLabel>
#include <QString>

inline void setLabelText(QLabel *label, const QString &text)
{
    if (label->text() != text)
        label->setText(text);
}
