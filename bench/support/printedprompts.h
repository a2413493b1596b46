#pragma once
// Prompts of a GUI benchmark: every box is written to the output instead of
// waiting for a click, and counted.

#include "shell/prompts.h"

#include <QTextStream>

#include <cstdio>

namespace bench {

class PrintedPrompts : public QtPrompts
{
public:
    int boxes = 0;
    QMessageBox::StandardButton warning(QWidget *, const QString &title, const QString &text,
                                        QMessageBox::StandardButtons, QMessageBox::StandardButton) override
    {
        ++boxes;
        QTextStream out(stdout);
        out << "  box: " << title << " / " << text << "\n";
        out.flush();
        return QMessageBox::Ok;
    }
};

} // namespace bench
