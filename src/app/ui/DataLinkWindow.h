#pragma once

#include "database/DataLinkSource.h"

#include <QDialog>

class DataLinkDialog;
class DataLinkPasswordDialog;
class QComboBox;
class QLineEdit;
class QStackedWidget;
class QWidget;

// The Data Link dialog: picks a provider the database layer opens and builds the connection
// string from its settings; Test Connection opens it once.
class DataLinkWindow : public QDialog
{
    Q_OBJECT
public:
    DataLinkWindow(DataLinkDialog& model, QWidget* parent = nullptr);

    // The settings as the boxes now hold them.
    DataLinkSource source() const;

private:
    void showProvider();
    void cmdBrowse_Click();
    void cmdTest_Click();
    void cmdOK_Click();

    DataLinkDialog& m_model;
    QComboBox* m_cboProvider;
    QStackedWidget* m_pages;
    QWidget* m_credentials;
    QLineEdit* m_txtFile;
    QLineEdit* m_txtServer;
    QLineEdit* m_txtPort;
    QLineEdit* m_txtDatabase;
    QLineEdit* m_txtDataSource;
    QLineEdit* m_txtUser;
    QLineEdit* m_txtPassword;
};

// Asks for a database server's password, masked.
class DataLinkPasswordWindow : public QDialog
{
    Q_OBJECT
public:
    DataLinkPasswordWindow(DataLinkPasswordDialog& model, QWidget* parent = nullptr);

private:
    DataLinkPasswordDialog& m_model;
    QLineEdit* m_txtPassword;
};
