/*
 * Checks a window's look from a grabbed picture and the widgets' geometry, and collects readable
 * findings. examineAllPages settles layout, examines the view as shown, then walkPages switches
 * every visible stack that is not nested in another (through its tab widget when it has one),
 * examines each page, recurses into it and restores the old index. examine grabs the top widget
 * into m_shot, optionally saves it as a PNG, and passes each visible descendant to a check chosen
 * by its class. Those checks compare text needs with style rectangles (checkFits), widget
 * placement with ancestors (checkInsideParents), and text colour with the most common colour under
 * it in m_shot (checkContrast). report removes duplicates and tags each finding with the window,
 * its size and the current page in m_view.
 */
#include "tests/look/lookcheck.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QHash>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QStyle>
#include <QStyleOption>
#include <QTabBar>
#include <QTabWidget>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QTextEdit>
#include <QTableView>
#include <QTreeView>

#include <algorithm>
#include <cmath>
#include <functional>

namespace look {

namespace {

// Linearises an 8-bit sRGB channel: scale to 0…1, divide small values by 12.92, raise the rest
// through the 2.4 power. For example 255 gives 1.0 and 0 gives 0.
double channel(double c)
{
    c /= 255.0;
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// Turns mnemonic text into what is displayed. "\x01" holds escaped ampersands while single ones
// are removed, so "Save && &Quit" becomes "Save & Quit".
QString shown(const QString &text)
{
    QString t = text;
    t.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    t.remove(QLatin1Char('&'));
    t.replace(QStringLiteral("\x01"), QStringLiteral("&"));
    return t;
}

QString sizeText(const QSize &size)
{
    return QStringLiteral("%1 x %2").arg(size.width()).arg(size.height());
}

QString rectText(const QRect &rect)
{
    return QStringLiteral("(%1, %2, %3 x %4)").arg(rect.x()).arg(rect.y()).arg(rect.width()).arg(rect.height());
}

// The height the ink of `lines` lines of text takes: full line spacing
// between lines, the glyphs' own height for the last.
int inkHeight(const QFontMetrics &fm, const QString &text, int lines)
{
    // Ink is clamped to at least 1 pixel. For example, 3 lines with lineSpacing 20 and ink 14 give
    // 2*20 + 14 = 54.
    const int ink = std::max(1, fm.tightBoundingRect(text).height());
    return (lines - 1) * fm.lineSpacing() + ink;
}

QSize plainTextNeed(const QFontMetrics &fm, const QString &text)
{
    // Width is the widest '\n'-separated line; height is inkHeight with the line count, e.g.
    // "ab\ncdef" takes the advance of "cdef" and 2 lines.
    const QStringList lines = text.split(QLatin1Char('\n'));
    int width = 0;
    for (const QString &line : lines)
        width = std::max(width, fm.horizontalAdvance(line));
    return {width, inkHeight(fm, text, int(lines.size()))};
}

// Widgets of our own classes may paint their text themselves, in colours of
// their own: their text colour is read from the picture.
bool paintsItself(const QWidget *widget)
{
    // Any class name not starting with 'Q' counts. Callers then pass an invalid colour, so
    // checkContrast takes the ink from the shot.
    return !QString::fromLatin1(widget->metaObject()->className()).startsWith(QLatin1Char('Q'));
}

QPalette::ColorGroup groupOf(const QWidget *widget)
{
    // Disabled widgets are measured with the Disabled palette group and enabled ones with Active.
    return widget->isEnabled() ? QPalette::Active : QPalette::Disabled;
}

bool isScrollViewport(const QWidget *widget)
{
    // True only for the viewport child of a scroll area; checkInsideParents stops climbing there.
    const auto *area = qobject_cast<const QAbstractScrollArea *>(widget->parentWidget());
    return area && area->viewport() == widget;
}

} // namespace

double relativeLuminance(const QColor &colour)
{
    // Weighted sum of the linearised channels after converting to RGB: white gives 1.0 and black
    // 0.
    const QColor c = colour.toRgb();
    return 0.2126 * channel(c.red()) + 0.7152 * channel(c.green()) + 0.0722 * channel(c.blue());
}

double contrastRatio(const QColor &a, const QColor &b)
{
    const double la = relativeLuminance(a);
    const double lb = relativeLuminance(b);
    // Symmetric in its arguments. It ranges from 1 for equal colours to 21 for black on white,
    // i.e. (1 + 0.05) / (0 + 0.05).
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor blend(const QColor &over, const QColor &under)
{
    // Composites `over` onto `under` by over's alpha and returns an opaque colour. For example,
    // white at alpha 0.5 over black gives 128 in each channel.
    const double a = over.alphaF();
    auto mix = [a](int o, int u) { return int(std::lround(o * a + u * (1.0 - a))); };
    return QColor(mix(over.red(), under.red()), mix(over.green(), under.green()), mix(over.blue(), under.blue()));
}

// Only stores its arguments. An empty picture folder means examine saves no pictures.
LookCheck::LookCheck(const QString &window, QWidget *top, const QString &pictureFolder)
    : m_window(window)
    , m_top(top)
    , m_folder(pictureFolder)
{
}

static void settle()
{
    // Repeated three times, so layout requests posted while earlier ones are handled are also
    // delivered before a grab.
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::processEvents();
    }
}

void LookCheck::examineAllPages()
{
    settle();
    // The empty view names the window as first shown; report prints it as "/".
    examine(QString());
    walkPages(m_top, QString());
}

void LookCheck::walkPages(QWidget *root, const QString &path)
{
    // findChildren searches recursively. Stacks nested inside another stack are skipped here and
    // reached when walkPages recurses into their page.
    const auto stacks = root->findChildren<QStackedWidget *>();
    for (QStackedWidget *stack : stacks) {
        // A stack hidden at this point is not walked from this root.
        if (!stack->isVisible())
            continue;
        bool nested = false;
        // Any QStackedWidget between this stack and root makes it nested.
        for (QWidget *p = stack->parentWidget(); p && p != root; p = p->parentWidget())
            nested = nested || qobject_cast<QStackedWidget *>(p);
        if (nested)
            continue;
        // A stack directly under a QTabWidget is switched through the tabs so the tab bar follows,
        // and the tab text names the page.
        auto *tabs = qobject_cast<QTabWidget *>(stack->parentWidget());
        const int before = stack->currentIndex();
        for (int i = 0; i < stack->count(); ++i) {
            if (tabs)
                tabs->setCurrentIndex(i);
            else
                stack->setCurrentIndex(i);
            settle();
            // Falls back to the index when the page has no name, e.g. "/Settings/2".
            QString name = tabs ? tabs->tabText(i) : stack->widget(i)->objectName();
            if (name.isEmpty())
                name = QString::number(i);
            const QString page = path + QLatin1Char('/') + name;
            // The page current on entry was already examined as part of the caller's view.
            if (i != before)
                examine(page);
            walkPages(stack->widget(i), page);
        }
        // Restores the former page so the window is left as found, and the next stack is walked
        // from that state.
        if (tabs)
            tabs->setCurrentIndex(before);
        else
            stack->setCurrentIndex(before);
        settle();
    }
}

void LookCheck::examine(const QString &view)
{
    settle();
    m_view = view;
    // An opaque window surface shows the window's translucent colours over black.
    m_shot = m_top->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // Saves only when a folder was given. Runs of path-unsafe characters and spaces become "-", so
    // window "Main" with view "/Calib page" gives Main-Calib-page.png. Only files actually saved
    // are listed in m_pictures.
    if (!m_folder.isEmpty()) {
        QString name = m_window + view;
        name.replace(QRegularExpression(QStringLiteral("[/\\\\:*?\"<>| ]+")), QStringLiteral("-"));
        const QString file = QDir(m_folder).filePath(name + QStringLiteral(".png"));
        if (m_shot.save(file))
            m_pictures << file;
    }
    // Every visible descendant is checked on every page, including ones already seen; report's
    // m_seen keeps a repeated finding from being listed twice.
    const auto widgets = m_top->findChildren<QWidget *>();
    for (QWidget *widget : widgets) {
        if (widget->isVisible())
            checkWidget(widget);
    }
}

void LookCheck::checkWidget(QWidget *widget)
{
    // The first matching class decides, in this order. A QHeaderView therefore goes to
    // checkItemView, and widgets of any other class get no check.
    if (qobject_cast<QLabel *>(widget))
        checkLabel(widget);
    else if (qobject_cast<QAbstractButton *>(widget))
        checkButton(widget);
    else if (qobject_cast<QLineEdit *>(widget))
        checkLineEdit(widget);
    else if (qobject_cast<QComboBox *>(widget))
        checkComboBox(widget);
    else if (qobject_cast<QGroupBox *>(widget))
        checkGroupBox(widget);
    else if (qobject_cast<QTabBar *>(widget))
        checkTabBar(widget);
    else if (qobject_cast<QAbstractItemView *>(widget))
        checkItemView(widget);
    else if (qobject_cast<QTextEdit *>(widget) || qobject_cast<QPlainTextEdit *>(widget))
        checkTextView(widget);
}

void LookCheck::checkTextView(QWidget *widget)
{
    // A log view: inside what its parents show, and wide and high enough
    // for a line of text.
    checkInsideParents(widget);
    const QFontMetrics fm(widget->font());
    // Minimum is 12 widths of this glyph by 2 line spacings; a 14 px glyph with 18 px spacing
    // needs 168 x 36.
    const int glyph = fm.horizontalAdvance(QStringLiteral("测"));
    const QSize least(12 * glyph, 2 * fm.lineSpacing());
    // QTextEdit and QPlainTextEdit both derive from QAbstractScrollArea, so this cast holds for
    // everything checkWidget sends here.
    const QSize has = static_cast<QAbstractScrollArea *>(widget)->viewport()->size();
    if (has.width() < least.width() || has.height() < least.height())
        report(widget, QStringLiteral("text view too small to read: needs at least %1, has %2")
                           .arg(sizeText(least), sizeText(has)));

    // Its lines as the view has laid them out at its present width.
    QTextDocument *document = nullptr;
    if (auto *rich = qobject_cast<QTextEdit *>(widget))
        document = rich->document();
    else
        document = static_cast<QPlainTextEdit *>(widget)->document();
    // Room is the viewport width less the document margin on both sides.
    const qreal room = has.width() - 2 * document->documentMargin();
    // Both sides of a wrap inside one token: Latin letters, digits and the
    // signs between them ("2025-01-31_14-05-09", "SIMHAND000000000002").
    const auto inToken = [](QChar c) { return c.unicode() > 0x20 && c.unicode() < 0x7f; };
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        document->documentLayout()->blockBoundingRect(block); // lays the block out
        const QTextLayout *layout = block.layout();
        if (!layout)
            continue;
        const QString text = block.text();
        for (int i = 0; i < layout->lineCount(); ++i) {
            const QTextLine line = layout->lineAt(i);
            const QString shownLine = text.mid(line.textStart(), line.textLength());
            // Allows half a pixel for rounding.
            if (line.naturalTextWidth() > room + 0.5)
                report(widget, QStringLiteral("line \"%1\" needs width %2, the view shows %3")
                                   .arg(shownLine)
                                   .arg(std::ceil(line.naturalTextWidth()))
                                   .arg(room));
            const int at = line.textStart();
            // Reported only for a line after the first, starting inside the text, with token
            // characters on both sides of the break. For example, "ID=SIMHAND0002" broken before
            // "0002" is reported as a wrap inside "ID=SIMHAND0002" after "ID=SIMHAND".
            if (i == 0 || at <= 0 || at >= text.size() || !inToken(text.at(at - 1)) || !inToken(text.at(at)))
                continue;
            // Widens the break outward to the whole token for the message.
            int from = at;
            while (from > 0 && inToken(text.at(from - 1)))
                --from;
            int to = at;
            while (to < text.size() && inToken(text.at(to)))
                ++to;
            report(widget, QStringLiteral("line \"%1\" wraps inside \"%2\" (after \"%3\")")
                               .arg(text, text.mid(from, to - from), text.mid(from, at - from)));
        }
    }
}

void LookCheck::checkLabel(QWidget *widget)
{
    auto *label = static_cast<QLabel *>(widget);
    QString text = label->text();
    // Labels that show a pixmap, and empty labels, are skipped.
    if (text.isEmpty() || !label->pixmap().isNull())
        return;
    // Decides rich text the way the label's format says. The markup is then stripped through a
    // QTextDocument so only the visible text is measured.
    const bool rich = label->textFormat() == Qt::RichText
                      || (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(text));
    if (rich) {
        QTextDocument document;
        document.setHtml(text);
        text = document.toPlainText();
        if (text.trimmed().isEmpty())
            return;
    }
    const QFontMetrics fm(label->font());
    QRect room = label->contentsRect();
    const int margin = label->margin();
    // Room is the contents rectangle shrunk by the label's margin on every side.
    room.adjust(margin, margin, -margin, -margin);
    QSize need;
    if (label->wordWrap()) {
        // Measures inside the room's width (at least 1) and a very tall box. Lines are counted by
        // rounding height over line spacing, so a height of 61 with 20 px spacing gives 3 lines.
        const QRect wrapped = fm.boundingRect(QRect(0, 0, std::max(1, room.width()), 1 << 20),
                                              int(Qt::TextWordWrap | Qt::AlignLeft), text);
        const int lines = std::max(1, int(std::lround(double(wrapped.height()) / fm.lineSpacing())));
        need = QSize(wrapped.width(), inkHeight(fm, text, lines));
    } else {
        need = plainTextNeed(fm, text);
    }
    checkFits(widget, QStringLiteral("text \"%1\"").arg(text), need, room);
    checkInsideParents(widget);
    // Plain text in Qt classes is checked against the palette's foreground colour; rich text, or a
    // class of our own, passes an invalid colour so the ink comes from the shot.
    if (!rich && !paintsItself(widget))
        checkContrast(widget, QStringLiteral("text \"%1\"").arg(text),
                      label->palette().color(groupOf(label), label->foregroundRole()), room);
    else
        checkContrast(widget, QStringLiteral("text \"%1\"").arg(text), QColor(), room);
}

void LookCheck::checkButton(QWidget *widget)
{
    auto *button = static_cast<QAbstractButton *>(widget);
    // Measured without mnemonic '&'. An empty result, as on an icon-only button, skips the check.
    const QString text = shown(button->text());
    if (text.isEmpty())
        return;
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    option.icon = button->icon();
    option.iconSize = button->iconSize();
    QRect room;
    int iconWidth = 0;
    if (auto *push = qobject_cast<QPushButton *>(button)) {
        if (push->isFlat())
            option.features |= QStyleOptionButton::Flat;
        // Push buttons use the style's contents rectangle; an icon adds its width plus 4 to the
        // need.
        room = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
        if (!button->icon().isNull())
            iconWidth = button->iconSize().width() + 4;
    } else if (qobject_cast<QCheckBox *>(button)) {
        room = button->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, button);
    } else if (qobject_cast<QRadioButton *>(button)) {
        room = button->style()->subElementRect(QStyle::SE_RadioButtonContents, &option, button);
    } else {
        // Other buttons use their contents rectangle.
        room = button->contentsRect();
    }
    const QFontMetrics fm(button->font());
    QSize need = plainTextNeed(fm, text);
    need.rwidth() += iconWidth;
    checkFits(widget, QStringLiteral("text \"%1\"").arg(text), need, room);
    checkInsideParents(widget);
    checkContrast(widget, QStringLiteral("text \"%1\"").arg(text),
                  paintsItself(widget) ? QColor() : button->palette().color(groupOf(button), button->foregroundRole()),
                  room);
}

void LookCheck::checkLineEdit(QWidget *widget)
{
    auto *edit = static_cast<QLineEdit *>(widget);
    // With no text, the placeholder is what shows, so it is measured and checked against the
    // PlaceholderText colour. displayText gives the masked form in password mode.
    const bool placeholder = edit->text().isEmpty();
    const QString text = placeholder ? edit->placeholderText() : edit->displayText();
    // Placement is checked even when the edit shows nothing.
    checkInsideParents(widget);
    if (text.isEmpty())
        return;
    QStyleOptionFrame option;
    option.initFrom(edit);
    option.rect = edit->contentsRect();
    option.lineWidth = edit->hasFrame() ? edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, edit) : 0;
    option.midLineWidth = 0;
    option.state |= QStyle::State_Sunken;
    if (edit->isReadOnly())
        option.state |= QStyle::State_ReadOnly;
    // Room is the style's contents rectangle, less the text margins, less 2 px on each side.
    QRect room = edit->style()->subElementRect(QStyle::SE_LineEditContents, &option, edit);
    room = room.marginsRemoved(edit->textMargins());
    room.adjust(2, 0, -2, 0); // the line edit's own horizontal margin
    const QString what = QStringLiteral("%1 \"%2\"").arg(placeholder ? QStringLiteral("placeholder") : QStringLiteral("text"), text);
    checkFits(widget, what, plainTextNeed(QFontMetrics(edit->font()), text), room);
    checkContrast(widget, what,
                  edit->palette().color(groupOf(edit), placeholder ? QPalette::PlaceholderText : QPalette::Text), room);
}

void LookCheck::checkComboBox(QWidget *widget)
{
    auto *combo = static_cast<QComboBox *>(widget);
    checkInsideParents(widget);
    if (combo->isEditable() || combo->currentText().isEmpty())
        return; // an editable box's text is its line edit's
    QStyleOptionComboBox option;
    option.initFrom(combo);
    option.editable = false;
    option.currentText = combo->currentText();
    option.frame = combo->hasFrame();
    // The edit-field sub-control is the text area beside the arrow.
    const QRect room = combo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo);
    const QString what = QStringLiteral("text \"%1\"").arg(combo->currentText());
    checkFits(widget, what, plainTextNeed(QFontMetrics(combo->font()), combo->currentText()), room);
    checkContrast(widget, what, combo->palette().color(groupOf(combo), combo->foregroundRole()), room);
}

void LookCheck::checkGroupBox(QWidget *widget)
{
    auto *box = static_cast<QGroupBox *>(widget);
    checkInsideParents(widget);
    if (box->title().isEmpty())
        return;
    QStyleOptionGroupBox option;
    option.initFrom(box);
    option.text = box->title();
    option.lineWidth = 1;
    option.midLineWidth = 0;
    option.textAlignment = Qt::Alignment(box->alignment());
    // The option carries the box's title, alignment, check box and flatness, so the style computes
    // this box's label rectangle.
    option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
    if (box->isCheckable())
        option.subControls |= QStyle::SC_GroupBoxCheckBox;
    if (box->isFlat())
        option.features |= QStyleOptionFrame::Flat;
    const QRect label = box->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, box);
    const QString what = QStringLiteral("title \"%1\"").arg(shown(box->title()));
    const QFontMetrics fm(box->font());
    checkFits(widget, what, plainTextNeed(fm, shown(box->title())), label);
    // The title must also lie within the box itself.
    if (!box->rect().contains(label))
        report(widget, QStringLiteral("%1 at %2 lies outside the box %3").arg(what, rectText(label), sizeText(box->size())));
    // An invalid colour makes checkContrast take the title's ink from the shot.
    checkContrast(widget, what, QColor(), label);
}

void LookCheck::checkTabBar(QWidget *widget)
{
    auto *bar = static_cast<QTabBar *>(widget);
    checkInsideParents(widget);
    const QFontMetrics fm(bar->font());
    for (int i = 0; i < bar->count(); ++i) {
        // Hidden tabs are skipped. A tab outside the bar is reported and not measured further.
        if (!bar->isTabVisible(i))
            continue;
        const QRect tab = bar->tabRect(i);
        const QString what = QStringLiteral("tab \"%1\"").arg(shown(bar->tabText(i)));
        if (!bar->rect().contains(tab)) {
            report(widget, QStringLiteral("%1 at %2 lies outside the bar %3").arg(what, rectText(tab), sizeText(bar->size())));
            continue;
        }
        // The size the bar asks for the tab, as QTabBar computes it.
        QStyleOptionTab option;
        option.initFrom(bar);
        option.shape = bar->shape();
        option.text = bar->tabText(i);
        const int hspace = bar->style()->pixelMetric(QStyle::PM_TabBarTabHSpace, &option, bar);
        const int vspace = bar->style()->pixelMetric(QStyle::PM_TabBarTabVSpace, &option, bar);
        // Mnemonic-aware text width plus horizontal tab space, by font height plus vertical space;
        // the style then grows this to the full tab size.
        const QSize contents(fm.size(Qt::TextShowMnemonic, bar->tabText(i)).width() + hspace, fm.height() + vspace);
        const QSize hint = bar->style()->sizeFromContents(QStyle::CT_TabBarTab, &option, contents, bar);
        if (tab.width() < hint.width() || tab.height() < hint.height())
            report(widget, QStringLiteral("%1 needs %2, has %3").arg(what, sizeText(hint), sizeText(tab.size())));
        // Sampled 3 px inside each edge to keep the tab's border out of the colours.
        checkContrast(widget, what, QColor(), tab.adjusted(3, 3, -3, -3));
    }
}

void LookCheck::checkItemView(QWidget *widget)
{
    auto *view = static_cast<QAbstractItemView *>(widget);
    if (!qobject_cast<QHeaderView *>(view))
        checkInsideParents(widget); // a header is as long as its sections, its view shows a part
    QAbstractItemModel *model = view->model();
    if (!model)
        return;
    if (auto *header = qobject_cast<QHeaderView *>(view)) {
        // Only horizontal headers are measured.
        if (header->orientation() != Qt::Horizontal)
            return;
        const QFontMetrics fm(header->font());
        for (int logical = 0; logical < header->count(); ++logical) {
            if (header->isSectionHidden(logical))
                continue;
            const QString text = model->headerData(logical, Qt::Horizontal).toString().trimmed();
            if (text.isEmpty())
                continue;
            const int x = header->sectionViewportPosition(logical);
            const QRect section(x, 0, header->sectionSize(logical), header->height());
            // Sections scrolled wholly out of the viewport are skipped.
            if (!section.intersects(header->viewport()->rect()))
                continue;
            const QString what = QStringLiteral("header \"%1\"").arg(text);
            // The size the style (and the sheet's section rule) asks for the text.
            QStyleOptionHeader option;
            option.initFrom(header);
            option.section = logical;
            option.text = text;
            option.orientation = Qt::Horizontal;
            option.fontMetrics = fm;
            const int need = header->style()->sizeFromContents(QStyle::CT_HeaderSection, &option, QSize(), header).width();
            if (section.width() < need)
                report(widget, QStringLiteral("%1 needs width %2, has %3").arg(what).arg(need).arg(section.width()));
            const QRect inViewport = section.intersected(header->viewport()->rect());
            // Checked on the viewport, because the section rectangle is in viewport coordinates.
            checkContrast(header->viewport(), what, QColor(), inViewport.adjusted(3, 3, -3, -3));
        }
        return;
    }
    QWidget *viewport = view->viewport();
    const QRect shownArea = viewport->rect();
    QStyleOptionViewItem option;
    option.initFrom(view);
    option.font = view->font();
    option.widget = view;
    // Falls back to 16 x 16 when the view has no valid icon size.
    option.decorationSize = view->iconSize().isValid() ? view->iconSize() : QSize(16, 16);
    option.showDecorationSelected = false;
    // Only tables and trees with word wrap get WrapText, and only then is the cell height compared
    // too.
    const bool wraps = (qobject_cast<QTableView *>(view) && static_cast<QTableView *>(view)->wordWrap())
                       || (qobject_cast<QTreeView *>(view) && static_cast<QTreeView *>(view)->wordWrap());
    if (wraps)
        option.features |= QStyleOptionViewItem::WrapText;
    auto *tree = qobject_cast<QTreeView *>(view);
    auto *table = qobject_cast<QTableView *>(view);

    // Skips hidden rows and columns, and recurses into children only under expanded tree rows,
    // through the row's column-0 index.
    std::function<void(const QModelIndex &)> walk = [&](const QModelIndex &parent) {
        for (int row = 0; row < model->rowCount(parent); ++row) {
            if (tree && tree->isRowHidden(row, parent))
                continue;
            if (table && table->isRowHidden(row))
                continue;
            for (int column = 0; column < model->columnCount(parent); ++column) {
                if ((tree && tree->isColumnHidden(column)) || (table && table->isColumnHidden(column)))
                    continue;
                const QModelIndex index = model->index(row, column, parent);
                const QRect rect = view->visualRect(index);
                // Only cells with a valid rectangle that overlaps the viewport are checked.
                if (!rect.isValid() || !rect.intersects(shownArea))
                    continue;
                if (view->indexWidget(index))
                    continue; // the cell's widget is looked at as a widget
                const QString text = index.data(Qt::DisplayRole).toString();
                if (text.trimmed().isEmpty())
                    continue;
                // Messages show at most the first 40 characters of the entry.
                const QString what = QStringLiteral("entry \"%1\"").arg(text.left(40));
                QStyleOptionViewItem itemOption = option;
                itemOption.rect = rect;
                const QSize need = view->itemDelegateForIndex(index)->sizeHint(itemOption, index);
                if (need.width() > rect.width() || (wraps && need.height() > rect.height()))
                    report(widget, QStringLiteral("%1 needs %2, has %3").arg(what, sizeText(need), sizeText(rect.size())));
                const QVariant foreground = index.data(Qt::ForegroundRole);
                // The item's own foreground brush wins over the palette's Text colour; a selected
                // cell uses HighlightedText instead.
                QColor colour = foreground.canConvert<QBrush>() && foreground.value<QBrush>().style() != Qt::NoBrush
                                    ? foreground.value<QBrush>().color()
                                    : view->palette().color(groupOf(view), QPalette::Text);
                if (view->selectionModel() && view->selectionModel()->isSelected(index))
                    colour = view->palette().color(groupOf(view), QPalette::HighlightedText);
                // Checked on the viewport, over the visible part of the cell.
                checkContrast(viewport, what, colour, rect.intersected(shownArea));
            }
            if (tree && tree->isExpanded(model->index(row, 0, parent)))
                walk(model->index(row, 0, parent));
        }
    };
    walk(QModelIndex());
}

void LookCheck::checkFits(QWidget *widget, const QString &what, const QSize &need, const QRect &room)
{
    // Reports when either dimension is short; only the room's size matters, not its position.
    if (need.width() > room.width() || need.height() > room.height())
        report(widget, QStringLiteral("%1 needs %2, its contents rectangle is %3 (widget %4)")
                           .arg(what, sizeText(need), sizeText(room.size()), sizeText(widget->size())));
}

void LookCheck::checkInsideParents(QWidget *widget)
{
    // Maps the widget and each ancestor's shown area into top coordinates. The first ancestor that
    // does not contain the widget is reported and the climb stops, so one overflow gives one
    // finding.
    const QRect own = inTop(widget, widget->rect());
    for (QWidget *parent = widget->parentWidget(); parent; parent = parent->parentWidget()) {
        // What lies in a scroll area is reached by scrolling; the area itself
        // is looked at as a widget of its own.
        if (isScrollViewport(parent))
            return;
        {
            QRect shownArea = parent->rect();
            // A group box shows its children in its contents rectangle, so its title strip does
            // not count as room.
            if (auto *box = qobject_cast<QGroupBox *>(parent))
                shownArea = box->contentsRect();
            const QRect area = inTop(parent, shownArea);
            if (!area.contains(own)) {
                report(widget, QStringLiteral("%1 at %2 lies outside what %3 \"%4\" shows %5")
                                   .arg(sizeText(widget->size()), rectText(own),
                                        QString::fromLatin1(parent->metaObject()->className()), parent->objectName(),
                                        rectText(area)));
                return;
            }
        }
        // The climb ends at the top widget; its own ancestors are never considered.
        if (parent == m_top)
            return;
    }
}

void LookCheck::checkContrast(QWidget *widget, const QString &what, const QColor &text, const QRect &area)
{
    // The area is in widget coordinates. Mapped into top coordinates, it matches m_shot, which is
    // the top widget's grab.
    const QRect inShot = inTop(widget, area).intersected(m_shot.rect());
    if (inShot.width() < 2 || inShot.height() < 2)
        return; // nothing of it is shown; the fit check says so
    const QColor background = backgroundUnder(inShot);
    QColor ink = text;
    if (!ink.isValid()) {
        // The colour farthest from the background under the text.
        double best = 0;
        // Scans every pixel. Since each ratio is at least 1 and best starts at 0, the first pixel
        // is always taken, so ink ends up valid.
        for (int y = inShot.top(); y <= inShot.bottom(); ++y) {
            const QRgb *line = reinterpret_cast<const QRgb *>(m_shot.constScanLine(y));
            for (int x = inShot.left(); x <= inShot.right(); ++x) {
                const double ratio = contrastRatio(QColor(line[x]), background);
                if (ratio > best) {
                    best = ratio;
                    ink = QColor(line[x]);
                }
            }
        }
    }
    // Pixels from the RGB32 shot are opaque and come back unchanged; a palette colour with alpha
    // is first composited over the background.
    const QColor seen = blend(ink, background);
    const double ratio = contrastRatio(seen, background);
    if (ratio < kMinimumContrast)
        report(widget, QStringLiteral("%1 contrast %2:1 (text %3 on %4), needs %5:1")
                           .arg(what)
                           .arg(ratio, 0, 'f', 2)
                           .arg(seen.name(), background.name())
                           .arg(kMinimumContrast));
}

QRect LookCheck::inTop(QWidget *widget, const QRect &rect) const
{
    // Maps only the top-left corner; the size is kept.
    return QRect(widget->mapTo(m_top, rect.topLeft()), rect.size());
}

QColor LookCheck::backgroundUnder(const QRect &topRect) const
{
    // The most common colour, counted in buckets of 8 levels per channel so
    // that a picture's noise does not split it.
    QHash<QRgb, int> counts;
    QHash<QRgb, QRgb> sample;
    for (int y = topRect.top(); y <= topRect.bottom(); ++y) {
        const QRgb *line = reinterpret_cast<const QRgb *>(m_shot.constScanLine(y));
        for (int x = topRect.left(); x <= topRect.right(); ++x) {
            // Clears the low three bits of each channel and the alpha byte, so 0x233745 and
            // 0x203040 both fall in bucket 0x203040.
            const QRgb bucket = line[x] & 0xF8F8F8;
            ++counts[bucket];
            // Keeps a real pixel of the bucket, so the colour returned is one that actually occurs
            // in the area.
            sample.insert(bucket, line[x]);
        }
    }
    QRgb best = 0;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > most) {
            most = it.value();
            best = it.key();
        }
    }
    return QColor(sample.value(best));
}

void LookCheck::report(QWidget *widget, const QString &text)
{
    // With no object name, the widget is named by its class and the nearest named ancestor whose
    // name does not start with "qt_".
    QString name = widget->objectName();
    if (name.isEmpty()) {
        name = QString::fromLatin1(widget->metaObject()->className());
        for (QWidget *p = widget->parentWidget(); p; p = p->parentWidget()) {
            if (!p->objectName().isEmpty() && !p->objectName().startsWith(QLatin1String("qt_"))) {
                name += QStringLiteral(" in \"%1\"").arg(p->objectName());
                break;
            }
        }
    } else {
        name = QStringLiteral("%1 \"%2\"").arg(QString::fromLatin1(widget->metaObject()->className()), name);
    }
    // Duplicates are keyed on name plus message, so a finding seen on several pages is listed
    // once, with the page where it was first seen.
    const QString key = name + text;
    if (m_seen.contains(key))
        return;
    m_seen.insert(key);
    m_findings << QStringLiteral("%1 %2 (window %3, page \"%4\"): %5")
                      .arg(m_window, name, sizeText(m_top->size()), m_view.isEmpty() ? QStringLiteral("/") : m_view, text);
}

} // namespace look
