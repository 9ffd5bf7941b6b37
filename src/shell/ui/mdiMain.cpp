/*
 * Builds the main window's status bar and keeps the title and three panels equal to the shared
 * window state. Texts travel one way: code writes a caption to the state, its changed signal calls
 * refresh, and refresh copies every caption into the window. A text set straight on a label would
 * be lost at the next refresh.
 */
#include "shell/ui/mdiMain.h"

#include "app/MainWindowState.h"
#include "shell/ResourceText.h"
#include "shell/SystemLanguage.h"

#include <QFont>
#include <QLabel>
#include <QStatusBar>

mdiMain::mdiMain(QWidget* parent)
    : QMainWindow(parent)
{
    setObjectName(QStringLiteral("mdiMain"));
    m_receive = new QLabel(this);
    m_send = new QLabel(this);
    m_localPort = new QLabel(this);
    m_receive->setObjectName(QStringLiteral("Receive"));
    m_send->setObjectName(QStringLiteral("Send"));
    m_localPort->setObjectName(QStringLiteral("LocalPort"));
    // Without this a label guesses the format, and a caption that looks like markup would be drawn
    // as rich text.
    for (QLabel* panel : {m_receive, m_send, m_localPort})
        panel->setTextFormat(Qt::PlainText);
    auto* bar = new QStatusBar(this);
    bar->setObjectName(QStringLiteral("staRFLink"));
    bar->addWidget(m_receive, 2);
    bar->addWidget(m_send, 2);
    // A permanent widget sits at the right and is not covered by temporary status messages, unlike
    // the two before it.
    bar->addPermanentWidget(m_localPort, 1);
    setStatusBar(bar);
    resize(900, 600);

    // Needs the three labels, since it sets their tooltips.
    initialCaption();
    QFont font = bar->font();
    font.setFamilies({systemLanguage().InterfaceFontName});
    bar->setFont(font);

    connect(&mainWindow(), &MainWindowState::changed, this, &mdiMain::refresh);
    // The captions set by initialCaption came before the connection, so the first copy is made by
    // hand.
    refresh();
}

void mdiMain::initialCaption()
{
    MainWindowState& state = mainWindow();
    state.caption = RT(75);
    m_receive->setToolTip(RT(123));
    m_send->setToolTip(RT(124));
    m_localPort->setToolTip(RT(126));
    // The link writes the port here once it listens; until then the panel says the link is off.
    if (state.panel(QStringLiteral("LocalPort")).caption.isEmpty())
        state.panel(QStringLiteral("LocalPort")).caption = RT(126);
}

void mdiMain::refresh()
{
    MainWindowState& state = mainWindow();
    setWindowTitle(state.caption.isEmpty() ? RT(75) : state.caption);
    m_receive->setText(state.panel(QStringLiteral("Receive")).caption);
    m_send->setText(state.panel(QStringLiteral("Send")).caption);
    m_localPort->setText(state.panel(QStringLiteral("LocalPort")).caption);
}
