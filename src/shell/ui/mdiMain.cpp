#include "shell/ui/mdiMain.h"

#include "shell/MainWindowState.h"
#include "shell/ResourceText.h"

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
    auto* bar = new QStatusBar(this);
    bar->setObjectName(QStringLiteral("staRFLink"));
    bar->addWidget(m_receive, 2);
    bar->addWidget(m_send, 2);
    bar->addPermanentWidget(m_localPort, 1);
    setStatusBar(bar);
    resize(900, 600);
    connect(&mainWindow(), &MainWindowState::changed, this, &mdiMain::refresh);
    refresh();
}

void mdiMain::refresh()
{
    MainWindowState& state = mainWindow();
    setWindowTitle(state.caption.isEmpty() ? RT(75) : state.caption);
    m_receive->setText(state.panel(QStringLiteral("Receive")).caption);
    m_send->setText(state.panel(QStringLiteral("Send")).caption);
    m_localPort->setText(state.panel(QStringLiteral("LocalPort")).caption);
}
