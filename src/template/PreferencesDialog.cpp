#include "template/PreferencesDialog.h"

#include "shell/ResourceText.h"
#include "template/PasswordHash.h"
#include "template/Records.h"

#include <utility>

void PreferencesDialog::Form_Load()
{
    caption = RT(451);
    captions.clear();
    const std::pair<const char*, int> accelerated[] = {
        {"chkStartup", 452},  {"chkClient", 453},   {"chkDataEditing", 454}, {"chkRFReading", 455},
        {"chkSpecChar", 467}, {"lblPassword", 456}, {"cmdOK", 457},          {"cmdCancel", 458},
    };
    for (const auto& [name, text] : accelerated)
        captions.insert(QLatin1String(name), GetAccelerator(RT(text)));

    const AtfProperty& a = m_atf;
    chkStartup = a.Startup != 0;
    chkClient = a.PasswordClient != 0;
    chkDataEditing = a.PasswordDataEditing != 0;
    chkRFReading = a.PasswordRFReading != 0;
    chkSpecChar = a.SpecChar != 0;
    txtPassword.clear();
    chkDataEditingEnabled = a.LookupQuantity != 0;
    if (!chkDataEditingEnabled)
        chkDataEditing = false;
    chkRFReadingEnabled = a.RFReadingForm;
    if (!chkRFReadingEnabled)
        chkRFReading = false;
    focus.clear();
    EnablePassword();
}

void PreferencesDialog::EnablePassword()
{
    txtPasswordEnabled = anyProtection();
    if (!txtPasswordEnabled)
        txtPassword.clear();
}

bool PreferencesDialog::cmdOK_Click()
{
    if (anyProtection() && txtPassword.isEmpty()) {
        m_dialogs.warning(caption, RT(459));
        focus = QStringLiteral("txtPassword");
        return false;
    }
    AtfProperty& a = m_atf;
    a.Startup = chkStartup ? 1 : 0;
    a.PasswordClient = chkClient ? 1 : 0;
    a.PasswordDataEditing = chkDataEditing ? 1 : 0;
    a.PasswordRFReading = chkRFReading ? 1 : 0;
    a.SpecChar = chkSpecChar ? 1 : 0;
    a.Password = anyProtection() ? PasswordHash::make(txtPassword) : QString();
    txtPassword.clear();
    return true;
}
