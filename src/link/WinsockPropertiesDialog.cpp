/*
 * Shows the port and slot count of the link settings in two text boxes and, on OK, checks both
 * texts before storing either. wholeNumberIn answers -1 for every kind of refusal, so cmdOK_Click
 * needs one test per box.
 */
#include "link/WinsockPropertiesDialog.h"

#include "shell/ResourceText.h"
#include "link/LinkLimits.h"
#include "template/Records.h"

namespace {

constexpr int FirstPort = 1;
constexpr int LastPort = 32766;
constexpr int FirstQuantity = 1;

} // namespace

int WinsockPropertiesDialog::wholeNumberIn(const QString& text, int first, int last)
{
    // Digits only: a sign, a space or a decimal point is not a port or a count.
    if (text.isEmpty() || text.size() > 9)
        return -1;
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return -1;
    }
    // At most nine digits get here, so the largest value, 999999999, still fits an int. Leading
    // zeros are accepted: "0080" reads as 80.
    const int value = text.toInt();
    return value >= first && value <= last ? value : -1;
}

void WinsockPropertiesDialog::Form_Load()
{
    caption = RT(428);
    captions.clear();
    captions.insert(QStringLiteral("lblLocalPort"), GetAccelerator(RT(429)));
    captions.insert(QStringLiteral("lblClientQty"), GetAccelerator(RT(430)));
    captions.insert(QStringLiteral("cmdOK"), GetAccelerator(RT(431)));
    txtLocalPort = QString::number(m_link.LocalPort);
    txtClientQty = QString::number(m_link.ClientQty);
    focus.clear();
}

bool WinsockPropertiesDialog::cmdOK_Click()
{
    const int port = wholeNumberIn(txtLocalPort, FirstPort, LastPort);
    // Both ranges start at 1, so a negative result can only mean a refusal.
    if (port < 0) {
        m_dialogs.warning(caption, RT(432));
        focus = QStringLiteral("txtLocalPort");
        return false;
    }
    const int quantity = wholeNumberIn(txtClientQty, FirstQuantity, LinkLimits::MaxSlots);
    if (quantity < 0) {
        m_dialogs.warning(caption, RT(433));
        focus = QStringLiteral("txtClientQty");
        return false;
    }
    // Stored only after both checks, so a refused quantity never leaves a new port behind.
    m_link.LocalPort = port;
    m_link.ClientQty = quantity;
    return true;
}
