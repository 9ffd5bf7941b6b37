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
    void refresh();

    QLabel* m_receive;
    QLabel* m_send;
    QLabel* m_localPort;
};
