/*
 * Draws the two database connection dialogs over models they hold by reference. The first splits
 * the model's connection string into edit boxes, shows the page of the chosen provider and joins
 * the boxes into a string again through source(), which both the test and OK use. The model's
 * connection string is assigned only on OK, so Cancel leaves it as it was. The second shows a data
 * source and a user read-only and hands back the typed password in the same way.
 */
#include "app/ui/DataLinkWindow.h"

#include "app/DataLinkCommands.h"
#include "app/DatabaseConnection.h"
#include "shell/ResourceText.h"
#include "shell/ui/DialogControls.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

// Makes a T that its parent owns, so Qt deletes it with the window. A layout that takes the widget
// later moves it under the widget the layout is installed on.
template <typename T>
T* named(QWidget* parent, const char* name)
{
    auto* widget = new T(parent);
    widget->setObjectName(QLatin1String(name));
    return widget;
}

// A label with its access key in front of its box, the box named after it.
void addRow(QFormLayout* form, QWidget* parent, const char* labelName, int text, QWidget* box)
{
    auto* label = named<QLabel>(parent, labelName);
    // A QLabel's access key acts only when the label has a buddy to pass the focus to.
    label->setBuddy(box);
    putCaption(label, GetAccelerator(RT(text)));
    nameAfter(box, RT(text));
    form->addRow(label, box);
}

// The providers in the order the list shows them.
constexpr DataLinkSource::Provider Providers[] = {DataLinkSource::Provider::SQLite,
                                                  DataLinkSource::Provider::PostgreSQL, DataLinkSource::Provider::Odbc};

} // namespace

// The model must outlive the window, which keeps only a reference to it. The boxes are filled
// before any signal is connected, so setting the stored values runs no handler.
DataLinkWindow::DataLinkWindow(DataLinkDialog& model, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint)
    , m_model(model)
    , m_cboProvider(named<QComboBox>(this, "cboProvider"))
    , m_pages(named<QStackedWidget>(this, "Providers"))
    , m_credentials(named<QWidget>(this, "Credentials"))
    , m_txtFile(named<QLineEdit>(this, "txtFile"))
    , m_txtServer(named<QLineEdit>(this, "txtServer"))
    , m_txtPort(named<QLineEdit>(this, "txtPort"))
    , m_txtDatabase(named<QLineEdit>(this, "txtDatabase"))
    , m_txtDataSource(named<QLineEdit>(this, "txtDataSource"))
    , m_txtUser(named<QLineEdit>(this, "txtUser"))
    , m_txtPassword(named<QLineEdit>(this, "txtPassword"))
{
    setObjectName(model.dialogName());
    setWindowTitle(RT(485));
    m_txtPassword->setEchoMode(QLineEdit::Password);
    // These rows must stand in the order of Providers, because the row index alone picks the
    // provider: row 1 means PostgreSQL.
    m_cboProvider->addItems({RT(487), RT(488), RT(489)});

    auto* top = new QFormLayout;
    addRow(top, this, "lblProvider", 486, m_cboProvider);

    auto* sqlite = new QWidget(m_pages);
    auto* sqliteForm = new QFormLayout(sqlite);
    auto* cmdBrowse = named<QPushButton>(this, "cmdBrowse");
    putCaption(cmdBrowse, GetAccelerator(RT(491)));
    auto* fileRow = new QWidget(sqlite);
    auto* fileLayout = new QHBoxLayout(fileRow);
    fileLayout->setContentsMargins(0, 0, 0, 0);
    fileLayout->addWidget(m_txtFile, 1);
    fileLayout->addWidget(cmdBrowse);
    // Written out instead of calling addRow: the form's field is fileRow, while the access key has
    // to reach the edit box inside it.
    auto* lblFile = named<QLabel>(this, "lblFile");
    lblFile->setBuddy(m_txtFile);
    putCaption(lblFile, GetAccelerator(RT(490)));
    nameAfter(m_txtFile, RT(490));
    sqliteForm->addRow(lblFile, fileRow);

    auto* server = new QWidget(m_pages);
    auto* serverForm = new QFormLayout(server);
    addRow(serverForm, this, "lblServer", 492, m_txtServer);
    addRow(serverForm, this, "lblPort", 493, m_txtPort);
    addRow(serverForm, this, "lblDatabase", 494, m_txtDatabase);

    auto* odbc = new QWidget(m_pages);
    auto* odbcForm = new QFormLayout(odbc);
    addRow(odbcForm, this, "lblDataSource", 497, m_txtDataSource);

    // The pages follow the order of Providers as well, since showProvider uses the list's row as
    // the page index: 0 the file, 1 the server, 2 the ODBC data source.
    m_pages->addWidget(sqlite);
    m_pages->addWidget(server);
    m_pages->addWidget(odbc);

    // The user and password stand outside the stack, so the server and ODBC pages share one pair
    // of boxes and switching between them keeps what was typed.
    auto* credentials = new QFormLayout(m_credentials);
    addRow(credentials, this, "lblUser", 495, m_txtUser);
    addRow(credentials, this, "lblPassword", 496, m_txtPassword);

    auto* cmdTest = named<QPushButton>(this, "cmdTest");
    auto* cmdOK = named<QPushButton>(this, "cmdOK");
    auto* cmdCancel = named<QPushButton>(this, "cmdCancel");
    putCaption(cmdTest, GetAccelerator(RT(498)));
    putCaption(cmdOK, GetAccelerator(RT(457)));
    putCaption(cmdCancel, GetAccelerator(RT(458)));
    // Enter in an edit box then presses OK and not Browse or Test, which were created earlier.
    cmdOK->setDefault(true);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(cmdTest);
    buttons->addStretch();
    buttons->addWidget(cmdOK);
    buttons->addWidget(cmdCancel);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(m_pages);
    layout->addWidget(m_credentials);
    layout->addLayout(buttons);

    // A string picked before opens again with its settings.
    const DataLinkSource start = DataLinkSource::fromConnectionString(model.connectionString);
    // PostgreSQL, for example, matches at i = 1 and selects row 1. Without a match the list stays
    // on row 0, which became current when the items were added.
    for (int i = 0; i < 3; ++i) {
        if (Providers[i] == start.provider)
            m_cboProvider->setCurrentIndex(i);
    }
    m_txtFile->setText(start.file);
    m_txtServer->setText(start.host);
    m_txtPort->setText(start.port);
    m_txtDatabase->setText(start.database);
    m_txtDataSource->setText(start.dataSourceName);
    m_txtUser->setText(start.user);
    m_txtPassword->setText(start.password);
    // Called directly because the signal is not connected yet, and because a start on row 0
    // changes no index and would emit nothing anyway.
    showProvider();

    connect(m_cboProvider, &QComboBox::currentIndexChanged, this, &DataLinkWindow::showProvider);
    connect(cmdBrowse, &QPushButton::clicked, this, &DataLinkWindow::cmdBrowse_Click);
    connect(cmdTest, &QPushButton::clicked, this, &DataLinkWindow::cmdTest_Click);
    connect(cmdOK, &QPushButton::clicked, this, &DataLinkWindow::cmdOK_Click);
    connect(cmdCancel, &QPushButton::clicked, this, &QDialog::reject);
    // 6000 twips at 1440 to the inch are about 4.17 inches, or 400 pixels at 96 dpi.
    setMinimumWidth(twipsToPixels(6000, this));
}

// Copies every box, also those on pages now hidden, so a file name can travel along with a server
// provider. The texts are taken as typed, the port included.
DataLinkSource DataLinkWindow::source() const
{
    DataLinkSource s;
    // A combo box without a selection reports -1; qBound turns that into 0, so the array is never
    // read outside its three entries.
    s.provider = Providers[qBound(0, m_cboProvider->currentIndex(), 2)];
    s.file = m_txtFile->text();
    s.host = m_txtServer->text();
    s.port = m_txtPort->text();
    s.database = m_txtDatabase->text();
    s.dataSourceName = m_txtDataSource->text();
    s.user = m_txtUser->text();
    s.password = m_txtPassword->text();
    return s;
}

void DataLinkWindow::showProvider()
{
    const int page = qBound(0, m_cboProvider->currentIndex(), 2);
    m_pages->setCurrentIndex(page);
    // A database file has no user of its own.
    m_credentials->setVisible(Providers[page] != DataLinkSource::Provider::SQLite);
    // The stack is sized for its largest page, so it is the credentials appearing or going that
    // changes the height needed; without this the window would keep its old size.
    adjustSize();
}

void DataLinkWindow::cmdBrowse_Click()
{
    // An empty result means no file was picked, and the path already in the box stays.
    const QString file = browseDataLinkFile(m_model.dialogs, m_model.files);
    if (!file.isEmpty())
        m_txtFile->setText(file);
}

// Works on the boxes as they stand, so settings can be tried before OK stores them in the model.
void DataLinkWindow::cmdTest_Click()
{
    testDataLink(m_model.dialogs, source());
}

void DataLinkWindow::cmdOK_Click()
{
    // The string has to be built before the password box is cleared, because source() reads the
    // password from that box.
    m_model.connectionString = source().connectionString();
    m_txtPassword->clear();
    accept();
}

// The model must outlive this window too. Its password is written only by the OK handler below, so
// after Cancel it still holds what it held before.
DataLinkPasswordWindow::DataLinkPasswordWindow(DataLinkPasswordDialog& model, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint)
    , m_model(model)
    , m_txtPassword(named<QLineEdit>(this, "txtPassword"))
{
    setObjectName(model.dialogName());
    setWindowTitle(RT(485));
    m_txtPassword->setEchoMode(QLineEdit::Password);

    // What asks: the data source without any password, and the user.
    auto* form = new QFormLayout;
    auto* txtDataSource = named<QLineEdit>(this, "txtDataSource");
    txtDataSource->setReadOnly(true);
    txtDataSource->setText(model.connectionString);
    addRow(form, this, "lblDataSource", 497, txtDataSource);
    auto* txtUser = named<QLineEdit>(this, "txtUser");
    txtUser->setReadOnly(true);
    txtUser->setText(model.user);
    addRow(form, this, "lblUser", 495, txtUser);
    addRow(form, this, "lblPassword", 496, m_txtPassword);

    auto* cmdOK = named<QPushButton>(this, "cmdOK");
    auto* cmdCancel = named<QPushButton>(this, "cmdCancel");
    putCaption(cmdOK, GetAccelerator(RT(457)));
    putCaption(cmdCancel, GetAccelerator(RT(458)));
    cmdOK->setDefault(true);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cmdOK);
    buttons->addWidget(cmdCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(buttons);

    connect(cmdOK, &QPushButton::clicked, this, [this] {
        // The password is stored before accept() ends the modal loop, so the caller finds it in
        // the model when exec() returns.
        m_model.password = m_txtPassword->text();
        accept();
    });
    connect(cmdCancel, &QPushButton::clicked, this, &QDialog::reject);
    // The cursor starts in the only box that takes typing.
    m_txtPassword->setFocus();
    setMinimumWidth(twipsToPixels(6000, this));
}
