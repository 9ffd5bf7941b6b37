#pragma once

#include <QMainWindow>

class QLabel;

// The main window: draws the menus, toolbar and status bar kept in MainWindowState.
class mdiMain : public QMainWindow
{
    Q_OBJECT
public:
    explicit mdiMain(QWidget* parent = nullptr);

private:
    // The captions, tooltips and status bar texts the window takes from the resource texts.
    void initialCaption();
    void refresh();

    QLabel* m_receive;
    QLabel* m_send;
    QLabel* m_localPort;
};
