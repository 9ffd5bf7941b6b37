/*
 * Shows the manager window and passes the user's actions on to the manager and the window state.
 * Changes come back as signals that refresh the widgets, so data runs in a circle, and two flags
 * keep it in order. m_updating is set while code changes widgets, so that their signals are not
 * taken for user input; m_userMove is set while a user's action runs, so that the grid follows at
 * once instead of after a delay. Positions in the record set count from 1 and grid rows from 0.
 * Column widths are kept in the state in twips and turned into pixels here.
 */
#include "database/ui/frmRFManager.h"

#include "app/ManagerWindowState.h"
#include "database/Database.h"
#include "database/RFManager.h"
#include "database/ui/ManagerTableModel.h"
#include "shell/ErrorLog.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTextCursor>
#include <QTimer>
#include <QToolButton>

#include <cmath>

namespace {

// Marks what runs inside it as a move made in this window.
class UserMove
{
public:
    // The former value is restored rather than false, so a move nested in another doesn't end the
    // outer one early.
    explicit UserMove(bool& flag) : m_flag(flag), m_was(flag) { m_flag = true; }
    ~UserMove() { m_flag = m_was; }

private:
    bool& m_flag;
    bool m_was;
};

// Screen readers are told of every change of a name: tell them only of real ones.
void setName(QWidget* widget, const QString& name)
{
    if (widget->accessibleName() != name)
        widget->setAccessibleName(name);
}

const QString Window = QStringLiteral("frmRFManager");

// The order matches the table of buttons in the constructor, whose index is passed to move().
enum Move { First, Previous, Next, Last };

// At 96 dots per inch a pixel is 15 twips, so 500 twips become 33 pixels. Negative sizes become 0.
QRect toPixels(const RFManagerLayout::Rect& r, double twipsPerPixel)
{
    const auto px = [twipsPerPixel](double twips) { return int(std::lround(twips / twipsPerPixel)); };
    return QRect(px(r.left), px(r.top), qMax(0, px(r.width)), qMax(0, px(r.height)));
}

} // namespace

frmRFManager::frmRFManager(ManagerWindowState& state, QWidget* parent)
    : QWidget(parent)
    , m_manager(state.data())
    , m_state(state)
{
    setObjectName(QStringLiteral("frmRFManager"));
    setAutoFillBackground(true);
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);
    QFont font(QStringLiteral("Arial"));
    font.setPointSizeF(9.75);
    font.setBold(true);
    setFont(font);

    m_sst = new QTabWidget(this);
    m_sst->setObjectName(QStringLiteral("sstRF"));
    auto* database = new QWidget;
    database->setObjectName(QStringLiteral("tabDatabase"));
    auto* reading = new QWidget;
    reading->setObjectName(QStringLiteral("tabRFReading"));
    // The order of the pages fixes the tab numbers used by the state: 0 for the database, 1 for
    // the reading.
    m_sst->addTab(database, QString());
    m_sst->addTab(reading, QString());

    for (int i = 0; i < 2; ++i) {
        m_databaseTitle[size_t(i)] = new QLabel(database);
        m_databaseTitle[size_t(i)]->setObjectName(QStringLiteral("lblDatabaseTitle%1").arg(i));
        m_readingTitle[size_t(i)] = new QLabel(reading);
        m_readingTitle[size_t(i)]->setObjectName(QStringLiteral("lblRFReadingTitle%1").arg(i));
        for (QLabel* title : {m_databaseTitle[size_t(i)], m_readingTitle[size_t(i)]}) {
            // QLabel has no clicked signal, so clicks on the titles are caught in eventFilter.
            title->installEventFilter(this);
            // Plain text keeps a caption containing markup characters from being drawn as rich
            // text.
            title->setTextFormat(Qt::PlainText);
        }
    }
    // The header of the tab in front is drawn as a title, the other one as a way to it.
    for (QLabel* other : {m_databaseTitle[1], m_readingTitle[0]}) {
        other->setCursor(Qt::PointingHandCursor);
        QFont underline = other->font();
        underline.setUnderline(true);
        other->setFont(underline);
    }

    m_list = new QListWidget(database);
    m_list->setObjectName(QStringLiteral("listDB"));
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);

    m_model = new ManagerTableModel(m_manager, this);
    m_grid = new QTableView(database);
    m_grid->setObjectName(QStringLiteral("dgrdDB"));
    m_grid->setModel(m_model);
    m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_grid->setSelectionMode(QAbstractItemView::SingleSelection);
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The Tab key then leaves the grid for the next control instead of stepping through its cells.
    m_grid->setTabKeyNavigation(false);
    // One fixed height for all rows spares the view from measuring them.
    m_grid->verticalHeader()->setDefaultSectionSize(m_grid->fontMetrics().height() + 6);
    m_grid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Fitting a column to its contents measures the rows in view, never the whole table.
    m_grid->horizontalHeader()->setResizeContentsPrecision(0);
    m_grid->verticalHeader()->setResizeContentsPrecision(0);

    m_adoc = new QWidget(database);
    m_adoc->setObjectName(QStringLiteral("adocDB"));
    auto* adocLayout = new QHBoxLayout(m_adoc);
    adocLayout->setContentsMargins(0, 0, 0, 0);
    adocLayout->setSpacing(2);
    const struct
    {
        const char* name;
        const char* text;
        const char* accessible;
    } moves[] = {{"adocDBFirst", "|<", "First record"},
                 {"adocDBPrevious", "<", "Previous record"},
                 {"adocDBNext", ">", "Next record"},
                 {"adocDBLast", ">|", "Last record"}};
    for (int i = 0; i < 4; ++i) {
        auto* button = new QToolButton(m_adoc);
        button->setObjectName(QString::fromLatin1(moves[i].name));
        button->setText(QString::fromLatin1(moves[i].text));
        button->setToolTip(QString::fromLatin1(moves[i].accessible));
        button->setAccessibleName(QString::fromLatin1(moves[i].accessible));
        button->setAutoRaise(true);
        connect(button, &QToolButton::clicked, this, [this, i] { move(i); });
        m_moves[size_t(i)] = button;
        // Added just before the third button, the caption sits between Previous and Next, and its
        // stretch of 1 takes up the spare width.
        if (i == 2) {
            m_adocCaption = new QLabel(m_adoc);
            m_adocCaption->setObjectName(QStringLiteral("adocDBCaption"));
            m_adocCaption->setAlignment(Qt::AlignCenter);
            m_adocCaption->setTextFormat(Qt::PlainText);
            adocLayout->addWidget(m_adocCaption, 1);
        }
        adocLayout->addWidget(button);
    }
    m_adoc->setAutoFillBackground(true);

    m_receive = new QLabel(reading);
    m_receive->setObjectName(QStringLiteral("lblReceive"));
    m_record = new QLabel(reading);
    m_record->setObjectName(QStringLiteral("lblRecord"));
    m_txt = new QPlainTextEdit(reading);
    m_txt->setObjectName(QStringLiteral("txtRecord"));
    m_txt->setReadOnly(true);
    m_txt->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_receive->setBuddy(m_txt);

    // The user's moves, forwarded to the model.
    connect(m_list, &QListWidget::currentRowChanged, this, [this](int row) {
        // Ignores changes made by refresh(), an emptied list (row -1) and a row the manager
        // already has selected.
        if (m_updating || row < 0 || row == m_manager.listIndex)
            return;
        UserMove user(m_userMove);
        m_manager.selectRow(row);
    });
    connect(m_list, &QListWidget::itemDoubleClicked, this, [this] {
        UserMove user(m_userMove);
        m_state.listDB_DbClick();
    });
    // Connected after setModel, because that call gives the view a new selection model.
    connect(m_grid->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) {
                if (m_updating || !current.isValid())
                    return;
                UserMove user(m_userMove);
                guarded(Window, QStringLiteral("dgrdDB_RowColChange"), [this, &current] {
                    RecordSet& rs = m_manager.recordset();
                    // Grid row 4 is record 5. A record set already standing there is left alone,
                    // so the grid and the record set don't keep moving each other.
                    if (rs.isOpen() && current.row() < rs.recordCount() && rs.absolutePosition() != current.row() + 1)
                        rs.setAbsolutePosition(current.row() + 1);
                });
            });
    connect(m_grid->horizontalHeader(), &QHeaderView::sectionResized, this, [this](int column, int, int size) {
        if (m_updating)
            return;
        QVector<int>& widths = m_state.gridColumnWidths;
        // Columns not sized so far get 0, which applyColumnWidths takes as no stored width.
        if (widths.size() < m_model->columnCount())
            widths.resize(m_model->columnCount());
        if (column < widths.size())
            widths[column] = int(std::lround(size * twipsPerPixel()));
    });
    connect(m_sst, &QTabWidget::currentChanged, this, [this](int index) {
        if (m_updating || index == m_state.tab)
            return;
        UserMove user(m_userMove);
        // Saved before the new index overwrites it, since sstRF_Click is given the tab that was
        // left.
        const int previous = m_state.tab;
        m_state.tab = index;
        m_state.sstRF_Click(previous);
    });

    m_follow = new QTimer(this);
    // Moves made outside this window are gathered: however many arrive during one interval, the
    // grid catches up once.
    m_follow->setSingleShot(true);
    m_follow->setInterval(FollowDelayMs);
    connect(m_follow, &QTimer::timeout, this, &frmRFManager::followPosition);

    connect(&m_state, &ManagerWindowState::changed, this, &frmRFManager::refresh);
    connect(&m_manager, &RFManager::tableReset, this, &frmRFManager::showTable);
    connect(&m_manager, &RFManager::positionChanged, this, &frmRFManager::showPosition);
    connect(&m_state, &ManagerWindowState::readingEchoChanged, this, &frmRFManager::showEcho);

    // The signals report changes only, so the first contents are fetched here.
    refresh();
    showTable();
    showEcho();
}

frmRFManager::~frmRFManager() = default;

double frmRFManager::twipsPerPixel() const
{
    const int dpi = logicalDpiX() > 0 ? logicalDpiX() : 96;
    // A twip is 1/1440 inch: 15 to the pixel at 96 dpi, 10 at 144.
    return 1440.0 / dpi;
}

void frmRFManager::refresh()
{
    // Held until all widgets are set; otherwise changing the tab or the list row would come back
    // as a user's choice.
    m_updating = true;
    setWindowTitle(m_state.caption);
    for (int i = 0; i < 2; ++i) {
        const size_t n = size_t(i);
        m_sst->setTabText(i, m_state.tabCaption[n]);
        m_sst->setTabVisible(i, m_state.tabVisible[n]);
        m_databaseTitle[n]->setText(m_state.lblDatabaseTitle[n]);
        m_readingTitle[n]->setText(m_state.lblRFReadingTitle[n]);
        m_databaseTitle[n]->setVisible(m_state.lblDatabaseTitleVisible[n]);
        m_readingTitle[n]->setVisible(m_state.lblRFReadingTitleVisible[n]);
        setName(m_databaseTitle[n], m_state.lblDatabaseTitle[n]);
        setName(m_readingTitle[n], m_state.lblRFReadingTitle[n]);
    }
    m_sst->setVisible(m_state.sstRFVisible);
    if (m_state.tab >= 0 && m_state.tab < 2 && m_sst->currentIndex() != m_state.tab)
        m_sst->setCurrentIndex(m_state.tab);

    // The list is filled again only if its texts differ, because clearing it loses the current row
    // and the scroll position. Counts are compared first, which keeps the index into listDB within
    // range.
    if (m_list->count() != m_manager.listDB.size() || [this] {
            for (int i = 0; i < m_list->count(); ++i) {
                if (m_list->item(i)->text() != m_manager.listDB[i])
                    return true;
            }
            return false;
        }()) {
        m_list->clear();
        m_list->addItems(m_manager.listDB);
    }
    if (m_list->currentRow() != m_manager.listIndex)
        m_list->setCurrentRow(m_manager.listIndex);
    if (m_manager.listIndex < 0)
        m_list->clearSelection();

    // A screen reader names the list by its tab and the grid by the table it shows.
    setName(m_list, m_state.tabCaption[0]);
    // Without a selected row value() returns an empty string, and the grid takes the tab's caption
    // as its name.
    const QString table = m_manager.listDB.value(m_manager.listIndex);
    setName(m_grid, table.isEmpty() ? m_state.tabCaption[0] : table);
    for (QWidget* control : {static_cast<QWidget*>(m_list), static_cast<QWidget*>(m_grid), m_adoc})
        control->setVisible(m_state.databaseControlsVisible);

    m_receive->setText(m_state.lblReceive);
    setName(m_txt, m_state.lblReceive);
    m_record->setText(m_state.lblRecord);
    if (!m_state.adocDBFontName.isEmpty()) {
        QFont adocFont = m_adoc->font();
        adocFont.setFamilies({m_state.adocDBFontName});
        m_adoc->setFont(adocFont);
    }
    // A focus request is applied once, when it changes. Repeating it at every refresh would pull
    // the focus away from where the user has moved it since.
    if (m_state.focus != m_appliedFocus) {
        m_appliedFocus = m_state.focus;
        if (m_appliedFocus == QLatin1String("listDB") && m_list->isVisible())
            m_list->setFocus();
        else if (m_appliedFocus == QLatin1String("txtRecord") && m_txt->isVisible())
            m_txt->setFocus();
    }
    // Cleared before showPosition, which may run followPosition; that method sets and clears the
    // flag itself.
    m_updating = false;
    showPosition();
    // The layout depends only on which tabs and controls there are; a request that changes
    // nothing of that does not lay the window out again.
    const QString shape = QStringLiteral("%1%2%3%4%5")
                              .arg(m_state.tabVisible[0])
                              .arg(m_state.tabVisible[1])
                              .arg(m_state.sstRFVisible)
                              .arg(m_state.databaseControlsVisible)
                              .arg(m_state.lblReceive);
    if (!m_laying && shape != m_layoutShape) {
        m_layoutShape = shape;
        layoutControls();
    }
}

void frmRFManager::showTable()
{
    // Reloading can change the grid's current row, which must not move the record set.
    m_updating = true;
    m_model->reload();
    m_updating = false;
    applyColumnWidths();
    showPosition();
    // showPosition may only have started the timer; a new table should show its position at once,
    // and this call also stops that timer.
    followPosition();
}

void frmRFManager::applyColumnWidths()
{
    m_updating = true;
    QVector<int>& widths = m_state.gridColumnWidths;
    const int columns = m_model->columnCount();
    QHeaderView* header = m_grid->horizontalHeader();
    // Stored widths are used only if their number fits the table: 3 widths for 5 columns lead to a
    // new fit.
    if (widths.size() == columns) {
        for (int i = 0; i < columns; ++i) {
            if (widths[i] > 0)
                header->resizeSection(i, int(std::lround(widths[i] / twipsPerPixel())));
        }
    } else {
        // A table shown for the first time fits its columns to the rows in view. A hidden grid would
        // measure every row of the table, so it waits until it is shown.
        m_fitPending = !m_grid->isVisible();
        if (!m_fitPending)
            m_grid->resizeColumnsToContents();
        // The sizes are stored even while the fit is pending; showEvent discards them before it
        // fits the columns.
        widths.resize(columns);
        for (int i = 0; i < columns; ++i)
            widths[i] = int(std::lround(header->sectionSize(i) * twipsPerPixel()));
    }
    m_updating = false;
}

void frmRFManager::showPosition()
{
    m_adocCaption->setText(m_manager.adocDB.Caption());
    setName(m_adoc, m_manager.adocDB.Caption());
    // A running timer is not started again, since a steady stream of changes would then put off
    // the grid's move for as long as it lasts.
    if (m_userMove)
        followPosition();
    else if (!m_follow->isActive())
        m_follow->start();
}

void frmRFManager::followPosition()
{
    // Whatever the timer was waiting for is done by this call.
    m_follow->stop();
    const RecordSet& rs = m_manager.recordset();
    if (!rs.isOpen())
        return;
    const qint64 position = rs.absolutePosition();
    // Leaves the grid alone when the record set stands on no record, or on one beyond the rows the
    // model has loaded.
    if (position < 1 || position > m_model->rowCount())
        return;
    const int row = int(position - 1);
    if (m_grid->currentIndex().row() == row)
        return;
    m_updating = true;
    // Keeps the user's column; with no current cell it is -1 and becomes 0.
    const int column = qMax(0, m_grid->currentIndex().column());
    m_grid->setCurrentIndex(m_model->index(row, column));
    m_grid->scrollTo(m_model->index(row, column));
    m_updating = false;
}

void frmRFManager::showEcho()
{
    m_record->setText(m_state.lblRecord);
    const QString& echo = m_state.txtRecord;
    // Text that only grew has its new end appended: from "AB" to "ABCD" just "CD" is inserted,
    // which spares rebuilding a long document. An empty former echo is excluded because every text
    // starts with it, and goes the full way.
    if (echo.startsWith(m_shownEcho) && !m_shownEcho.isEmpty()) {
        QTextCursor end(m_txt->document());
        end.movePosition(QTextCursor::End);
        end.insertText(echo.mid(m_shownEcho.size()));
    } else {
        m_txt->setPlainText(echo);
    }
    m_shownEcho = echo;
    m_txt->verticalScrollBar()->setValue(m_txt->verticalScrollBar()->maximum());
}

void frmRFManager::move(int how)
{
    // Set before the record set moves, so that a position change reported during the move brings
    // the grid along at once.
    UserMove user(m_userMove);
    guarded(Window, QStringLiteral("adocDB_Move"), [this, how] {
        RecordSet& rs = m_manager.recordset();
        if (!rs.isOpen() || rs.recordCount() == 0)
            return;
        const qint64 position = rs.absolutePosition();
        switch (how) {
        case First:
            rs.moveFirst();
            break;
        case Previous:
            // The data control stays on the first record rather than stand before it.
            if (position > 1)
                rs.movePrevious();
            else
                rs.moveFirst();
            break;
        case Next:
            // On the last record, or with no current one, Next ends on the last record rather than
            // past it.
            if (position >= 1 && position < rs.recordCount())
                rs.moveNext();
            else
                rs.moveLast();
            break;
        default:
            rs.moveLast();
            break;
        }
    });
}

void frmRFManager::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (m_fitPending && m_grid->isVisible()) {
        // Without stored widths applyColumnWidths takes its fitting branch, now with the grid
        // visible.
        m_state.gridColumnWidths.clear();
        applyColumnWidths();
    }
}

void frmRFManager::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Called directly, because the shape compared in refresh() says nothing about the window's
    // size.
    layoutControls();
}

void frmRFManager::layoutControls()
{
    // Keeps a call that arrives while the controls are being placed from starting a second layout
    // inside the first.
    if (m_laying)
        return;
    m_laying = true;
    m_sst->setGeometry(rect());
    const double tpp = twipsPerPixel();
    // The controls sit on the tab pages, below the tab control's own header: the layout is made for
    // the page's size.
    const QSize page(qMax(0, width() - 4), qMax(0, height() - m_sst->tabBar()->sizeHint().height() - 4));
    // The state computes the layout in twips, so the page size is converted on the way in and each
    // rectangle on the way out.
    const RFManagerLayout l = m_state.Form_Resize(page.width() * tpp, page.height() * tpp);
    m_list->setGeometry(toPixels(l.listDB, tpp));
    m_grid->setGeometry(toPixels(l.dgrdDB, tpp));
    m_adoc->setGeometry(toPixels(l.adocDB, tpp));
    // The label must have its final size first: the record label is placed by its width plus 500
    // twips.
    m_receive->adjustSize();
    m_receive->move(toPixels(l.lblReceive, tpp).topLeft());
    QRect record = toPixels(l.lblRecord, tpp);
    record.moveLeft(m_receive->width() + int(std::lround(500 / tpp)));
    m_record->move(record.topLeft());
    m_record->adjustSize();
    m_txt->setGeometry(toPixels(l.txtRecord, tpp));
    const int titleTop = int(std::lround(120 / tpp));
    for (int i = 0; i < 2; ++i) {
        const size_t n = size_t(i);
        for (auto [label, r] : {std::pair{m_databaseTitle[n], l.lblDatabaseTitle[n]},
                                std::pair{m_readingTitle[n], l.lblRFReadingTitle[n]}}) {
            QRect g = toPixels(r, tpp);
            g.setTop(titleTop);
            // setTop moves the upper edge and leaves the bottom where it was, so the height has to
            // be set after it.
            g.setHeight(label->sizeHint().height());
            // A title with no width in the layout takes the width its text asks for.
            if (g.width() <= 0)
                g.setWidth(label->sizeHint().width());
            label->setGeometry(g);
        }
    }
    m_laying = false;
}

bool frmRFManager::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonRelease) {
        for (int i = 0; i < 2; ++i) {
            UserMove user(m_userMove);
            if (watched == m_databaseTitle[size_t(i)]) {
                m_state.lblDatabaseTitle_Click(i);
                // Returning true ends the handling of the click here; other events go on to the
                // base class.
                return true;
            }
            if (watched == m_readingTitle[size_t(i)]) {
                m_state.lblRFReadingTitle_Click(i);
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}
