#pragma once

#include "shell/Dialogs.h"
#include "shell/FileIO.h"

#include <QMap>
#include <QString>

struct LinkSettings;

// The link settings window frmWinsockProperties without its widgets: the port and the number of
// terminal slots as typed. Only a successful cmdOK_Click changes LocalPort and ClientQty; the
// window has no Cancel, and closing it leaves the settings as they were.
class WinsockPropertiesDialog : public ModalDialog
{
public:
    // What the two boxes take, as the window limits them.
    static constexpr int PortMaxLength = 5;
    static constexpr int QuantityMaxLength = 3;

    // link: the settings the window shows and stores; dialogs: where a refused OK warns.
    WinsockPropertiesDialog(LinkSettings& link, Dialogs& dialogs) : m_link(link), m_dialogs(dialogs) {}

    static constexpr QLatin1String Name{"frmWinsockProperties"};
    QString dialogName() const override { return Name; }

    QString txtLocalPort;
    QString txtClientQty;

    // Window caption and control captions by control name.
    QString caption;
    QMap<QString, Accelerated> captions;

    // The control that has the focus after a refused OK.
    QString focus;

    // Fills the boxes from the link settings and sets the captions.
    void Form_Load();
    // Checks both boxes; on success stores LocalPort and ClientQty and returns true (the window
    // closes). Otherwise warns and returns false.
    bool cmdOK_Click();

    // The whole number a box holds when it is one within first..last; -1 otherwise.
    static int wholeNumberIn(const QString& text, int first, int last);

private:
    LinkSettings& m_link;
    Dialogs& m_dialogs;
};
