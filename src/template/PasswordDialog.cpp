#include "template/PasswordDialog.h"

#include "shell/ResourceText.h"
#include "template/PasswordHash.h"
#include "template/Records.h"

void PasswordDialog::Form_Load()
{
    m_accepted = false;
    caption = RT(461);
    captions.clear();
    captions.insert(QStringLiteral("cmdOK"), GetAccelerator(RT(462)));
    captions.insert(QStringLiteral("cmdCancel"), GetAccelerator(RT(463)));
    txtPassword.clear();
    focus.clear();
}

bool PasswordDialog::cmdOK_Click()
{
    if (txtPassword.isEmpty()) {
        m_dialogs.warning(caption, RT(459));
        focus = QStringLiteral("txtPassword");
        return false;
    }
    if (!PasswordHash::matches(txtPassword, m_atf.Password)) {
        m_dialogs.warning(caption, RT(464));
        focus = QStringLiteral("txtPassword");
        return false;
    }
    m_accepted = true;
    return true;
}
