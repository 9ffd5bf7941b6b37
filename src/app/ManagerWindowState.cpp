#include "app/ManagerWindowState.h"

#include "database/RFManager.h"
#include "reading/RFReadingFile.h"
#include "shell/ErrorLog.h"
#include "shell/ResourceText.h"
#include "shell/SystemLanguage.h"
#include "template/Records.h"

#include <QScopeGuard>

#include <cmath>
#include <utility>

namespace {

const QString Window = QStringLiteral("frmRFManager");

} // namespace

ManagerWindowState::ManagerWindowState(RFManager& data, const Records& records, const SystemLanguage& language)
    : m_data(data)
    , m_records(records)
    , m_language(language)
{
    // The table list read again brings the Database tab to front; once a database is listed the
    // list, the grid and the data control are shown.
    connect(&m_data, &RFManager::listingTables, this, [this] { tab = 0; });
    connect(&m_data, &RFManager::tablesListed, this, [this] { databaseControlsVisible = true; });
    // A refresh reopens the record set; the grid's column widths stand as they were before it.
    connect(&m_data, &RFManager::tableReset, this, [this] { restoreColumnWidths(); });
    connect(&m_data, &RFManager::changed, this, &ManagerWindowState::changed);
}

void ManagerWindowState::reset()
{
    tab = 0;
    lblRecord.clear();
    txtRecord.clear();
    caption.clear();
    tabCaption = {};
    lblDatabaseTitle = {};
    lblRFReadingTitle = {};
    lblReceive.clear();
    sstRFVisible = false;
    tabVisible = {};
    lblDatabaseTitleVisible = {};
    lblRFReadingTitleVisible = {};
    databaseControlsVisible = false;
    focus.clear();
    gridColumnWidths.clear();
    keptColumnWidths = {};
    m_keepingWidths = false;
    adocDBFontName.clear();
    Q_EMIT changed();
}

void ManagerWindowState::RefreshDataBase()
{
    // While the server is away the view is not read again, and nothing is kept.
    if (!m_data.databaseLost()) {
        for (int i = 0; i < int(keptColumnWidths.size()); ++i)
            keptColumnWidths[size_t(i)] = i < gridColumnWidths.size() ? gridColumnWidths[i] : 0;
        m_keepingWidths = true;
    }
    const auto done = qScopeGuard([this] { restoreColumnWidths(); });
    ::RefreshDataBase(m_data);
}

void ManagerWindowState::restoreColumnWidths()
{
    if (!std::exchange(m_keepingWidths, false))
        return;
    for (int i = 0; i < gridColumnWidths.size() && i < int(keptColumnWidths.size()); ++i)
        gridColumnWidths[i] = keptColumnWidths[size_t(i)];
}

void ManagerWindowState::showTab(int wanted)
{
    if (tab != wanted)
        StartSSTable(wanted);
}

void ManagerWindowState::load()
{
    guarded(Window, QStringLiteral("Form_Load"), [this] {
        m_data.blnActive = true;
        InitialCaption();
        if (m_records.DatabaseOpen) {
            if (m_records.atf.LookupQuantity > 0)
                m_data.DatabaseConnection();
            adocDBFontName = m_language.InterfaceFontName;
            if (m_records.atf.LookupQuantity > 0)
                Q_EMIT refreshWanted(ViewRefresh::IntervalMs);
        }
    });
    // Showing the window lays it out, which brings the remembered tab to front.
    StartSSTable(tab);
}

void ManagerWindowState::unload()
{
    Q_EMIT refreshCancelled();
    m_data.reset();
    reset();
    m_data.blnActive = false;
}

void ManagerWindowState::echoReading(const QString& line, int count)
{
    lblRecord = QString::number(count) + RT(190);
    if (txtRecord.size() + line.size() > RFReadingEchoLimit)
        txtRecord.clear();
    txtRecord += line;
    Q_EMIT readingEchoChanged();
}

void ManagerWindowState::resetReadingEcho()
{
    lblRecord = QStringLiteral("0") + RT(190);
    txtRecord.clear();
    Q_EMIT readingEchoChanged();
}

void ManagerWindowState::InitialCaption()
{
    guarded(Window, QStringLiteral("InitialCaption"), [this] {
        caption.clear();
        tabCaption[0] = RT(187);
        tabCaption[1] = RT(188);
        for (int i = 0; i < 2; ++i) {
            lblDatabaseTitle[i] = RT(187 + i);
            lblRFReadingTitle[i] = RT(187 + i);
        }
        lblReceive = RT(189);
        lblRecord = QString::number(m_records.rf.RecordCount) + RT(190);
        txtRecord.clear();
        Q_EMIT changed();
    });
}

void ManagerWindowState::StartSSTable(int newTab)
{
    guarded(Window, QStringLiteral("StartSSTable"), [this, newTab] {
        tabVisible[0] = m_records.atf.LookupQuantity != 0;
        tabVisible[1] = m_records.atf.RFReadingForm;
        lblDatabaseTitleVisible = {};
        lblRFReadingTitleVisible = {};
        if (tabVisible[0]) {
            lblDatabaseTitleVisible[0] = true;
            lblDatabaseTitleVisible[1] = tabVisible[1];
        }
        if (tabVisible[1]) {
            lblRFReadingTitleVisible[1] = true;
            lblRFReadingTitleVisible[0] = tabVisible[0];
        }
        const int t = (newTab == 0 || newTab == 1) ? newTab : 0;
        if (tabVisible[t]) {
            tab = t;
            sstRFVisible = true;
        } else if (tabVisible[1 - t]) {
            tab = 1 - t;
            sstRFVisible = true;
        }
        Q_EMIT changed();
    });
}

RFManagerLayout ManagerWindowState::Form_Resize(double scaleWidth, double scaleHeight)
{
    RFManagerLayout l;
    guarded(Window, QStringLiteral("Form_Resize"), [&] {
        using std::fabs;
        auto& S = l.sstRF;
        S = {0, 0, scaleWidth, scaleHeight};
        const int remembered = tab;
        if (m_records.atf.LookupQuantity > 0) {
            auto& list = l.listDB;
            auto& data = l.adocDB;
            auto& grid = l.dgrdDB;
            list.top = fabs(S.top + 600);
            list.left = fabs(S.top - 350);
            list.width = fabs(S.width / 7);
            list.height = fabs(S.height - 2 * list.top + 300);
            data.height = fabs(S.height / 22);
            data.top = fabs(S.height - list.top - data.height + 300);
            data.left = fabs(2 * list.left + list.width - 50);
            data.width = fabs(S.width - data.left - list.left);
            grid.top = list.top;
            grid.left = data.left;
            grid.width = data.width;
            grid.height = fabs(list.height - data.height - list.top + 300);
            data.left -= 20;
            data.width += 50;
            l.lblDatabaseTitle[0].width = S.width / 3 - 400;
            l.lblDatabaseTitle[0].left = S.left + 200;
            if (!m_records.atf.RFReadingForm) {
                StartSSTable(remembered);
                return;
            }
            l.lblDatabaseTitle[1].width = S.width / 3 - 400;
            l.lblDatabaseTitle[1].left = l.lblDatabaseTitle[0].width + 600;
        }
        if (m_records.atf.RFReadingForm) {
            auto& receive = l.lblReceive;
            auto& text = l.txtRecord;
            receive.top = fabs(S.top + 600);
            receive.left = fabs(S.top - 350);
            l.lblRecord.top = receive.top;
            l.lblRecord.left = fabs(receive.width + 500);
            text.top = fabs(2 * receive.top - 80);
            text.left = receive.left;
            text.width = fabs(S.width - fabs(2 * text.left) - 50);
            text.height = fabs(S.height - 2 * text.top + 800);
            l.lblRFReadingTitle[1].width = S.width / 3 - 400;
            if (m_records.atf.LookupQuantity < 1) {
                l.lblRFReadingTitle[1].left = S.left + 200;
            } else {
                l.lblRFReadingTitle[0].width = S.width / 3 - 400;
                l.lblRFReadingTitle[0].left = S.left + 200;
                l.lblRFReadingTitle[1].left = l.lblRFReadingTitle[0].width + 600;
            }
        }
        StartSSTable(remembered);
    });
    return l;
}

void ManagerWindowState::listDB_DbClick()
{
    guarded(Window, QStringLiteral("listDB_DbClick"), [this] { RefreshDataBase(); });
}

void ManagerWindowState::lblDatabaseTitle_Click(int index)
{
    tab = index == 0 ? 0 : 1;
    focusShownTab(index == 0);
}

void ManagerWindowState::focusShownTab(bool database)
{
    if (database) {
        // Focusing a list that is still hidden fails and ends the handler before the timer starts.
        if (!databaseControlsVisible) {
            Q_EMIT changed();
            return;
        }
        focus = QStringLiteral("listDB");
        Q_EMIT refreshWanted(ViewRefresh::DelayMs);
    } else {
        focus = QStringLiteral("txtRecord");
        Q_EMIT refreshCancelled();
    }
    Q_EMIT changed();
}

void ManagerWindowState::lblRFReadingTitle_Click(int index)
{
    lblDatabaseTitle_Click(index);
}

void ManagerWindowState::sstRF_Click(int previousTab)
{
    focusShownTab(previousTab == 1);
}
