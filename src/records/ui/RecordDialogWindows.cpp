#include "records/ui/RecordDialogWindows.h"

#include "records/FindSortDialogs.h"
#include "records/PrintReport.h"
#include "records/RecordDialogs.h"
#include "records/ui/ReportWriter.h"
#include "shell/ui/Accelerator.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

template <typename W>
W* named(W* widget, const QString& name)
{
    widget->setObjectName(name);
    return widget;
}

// A button or label with its caption and access key; its accessible name is the caption.
void caption(QWidget* control, const Accelerated& accelerated)
{
    // The access key mark goes only into text that can use it: a button's, or that of a label with
    // a buddy. A QLabel without a buddy shows the mark as a character, so setBuddy has to come
    // before this call.
    const QString text = mnemonicText(accelerated);
    if (auto* b = qobject_cast<QAbstractButton*>(control))
        b->setText(text);
    else if (auto* l = qobject_cast<QLabel*>(control))
        l->setText(l->buddy() ? text : accelerated.caption);
    control->setAccessibleName(accelerated.caption);
}

QPushButton* button(const QString& name, const Accelerated& accelerated, QWidget* parent)
{
    auto* b = named(new QPushButton(parent), name);
    caption(b, accelerated);
    return b;
}

} // namespace

// Add, edit and delete.

RecordDialogWindow::RecordDialogWindow(RecordDialog& model, QWidget* parent) : QDialog(parent), m_model(model)
{
    const QString name = model.dialogName();
    setObjectName(name);
    const bool deleting = name == QLatin1String("frmDeleteAdoDB");
    const QString frameName = deleting         ? QStringLiteral("famDelete")
        : name == QLatin1String("frmAddAdoDB") ? QStringLiteral("famAdd")
                                               : QStringLiteral("famEdit");
    m_frame = named(new QGroupBox(this), frameName);
    auto* grid = new QGridLayout(m_frame);
    for (int n = 1; n <= RecordDialog::Rows; ++n) {
        auto* label = named(new QLabel(m_frame), QStringLiteral("lblField(%1)").arg(n));
        auto* box = named(new QLineEdit(m_frame), RecordDialog::boxName(n));
        label->setBuddy(box);
        grid->addWidget(label, n - 1, 0);
        grid->addWidget(box, n - 1, 1);
        m_lblField[size_t(n)] = label;
        m_txtField[size_t(n)] = box;
        box->setReadOnly(deleting);
        connect(box, &QLineEdit::textChanged, this, [this, n](const QString& text) {
            if (text == m_model.txtField[size_t(n)])
                return;
            m_model.txtField_Change(n, text);
            m_cmdUpdate->setEnabled(m_model.cmdUpdateEnabled);
        });
    }
    m_cmdUpdate = named(new QPushButton(this), deleting ? QStringLiteral("cmdOK") : QStringLiteral("cmdUpdate"));
    m_cmdCancel = named(new QPushButton(this), QStringLiteral("cmdCancel"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_cmdUpdate);
    buttons->addWidget(m_cmdCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_frame);
    layout->addLayout(buttons);

    InitialCaption();
    for (int n = 1; n <= RecordDialog::Rows; ++n) {
        const bool visible = m_model.rowVisible[size_t(n)];
        m_lblField[size_t(n)]->setVisible(visible);
        m_txtField[size_t(n)]->setVisible(visible);
        if (!visible)
            continue;
        m_lblField[size_t(n)]->setText(m_model.lblField[size_t(n)]);
        m_lblField[size_t(n)]->setAccessibleName(m_model.lblField[size_t(n)]);
        m_txtField[size_t(n)]->setAccessibleName(m_model.lblField[size_t(n)]);
        if (m_model.maxLength[size_t(n)] > 0)
            m_txtField[size_t(n)]->setMaxLength(m_model.maxLength[size_t(n)]);
        m_txtField[size_t(n)]->setText(m_model.txtField[size_t(n)]);
    }
    m_cmdUpdate->setEnabled(deleting || m_model.cmdUpdateEnabled);
    m_cmdUpdate->setDefault(true);
    if (deleting)
        connect(m_cmdUpdate, &QPushButton::clicked, this, &RecordDialogWindow::cmdOK_Click);
    else
        connect(m_cmdUpdate, &QPushButton::clicked, this, &RecordDialogWindow::cmdUpdate_Click);
    connect(m_cmdCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void RecordDialogWindow::InitialCaption()
{
    setWindowTitle(m_model.caption);
    m_frame->setTitle(m_model.famCaption);
    m_frame->setAccessibleName(m_model.caption);
    // This is cmdOK in the delete dialog and cmdUpdate in the other two. A name missing from the
    // map yields a default Accelerated, not an error.
    const QString update = m_cmdUpdate->objectName();
    caption(m_cmdUpdate, m_model.captions.value(update));
    caption(m_cmdCancel, m_model.captions.value(QStringLiteral("cmdCancel")));
}

void RecordDialogWindow::focusControl(const QString& name)
{
    // The search goes through all levels below the window, so a box inside the frame is found by a
    // name such as "txtField(3)". A name that no widget bears leaves the focus where it is.
    if (QWidget* control = findChild<QWidget*>(name))
        control->setFocus();
}

void RecordDialogWindow::cmdUpdate_Click()
{
    bool closes = false;
    if (auto* add = dynamic_cast<frmAddAdoDB*>(&m_model))
        closes = add->cmdUpdate_Click();
    else if (auto* edit = dynamic_cast<frmEditAdoDB*>(&m_model))
        closes = edit->cmdUpdate_Click();
    // A failure ends the program once the window is closed, from the command that opened it.
    if (m_model.failed())
        reject();
    else if (closes)
        accept();
    else
        focusControl(m_model.focus);
}

void RecordDialogWindow::cmdOK_Click()
{
    auto* del = dynamic_cast<frmDeleteAdoDB*>(&m_model);
    const bool closes = del && del->cmdOK_Click();
    if (m_model.failed())
        reject();
    else if (closes)
        accept();
}

// Find.

FindWindow::FindWindow(frmFindAdoDB& model, QWidget* parent) : QDialog(parent), m_model(model)
{
    setObjectName(model.dialogName());
    setWindowTitle(model.caption);
    auto* frame = named(new QGroupBox(model.famCaption, this), QStringLiteral("famFind"));
    frame->setAccessibleName(model.caption);
    auto* lblField = named(new QLabel(frame), QStringLiteral("lblField"));
    m_cboField = named(new QComboBox(frame), QStringLiteral("cboField"));
    auto* lblData = named(new QLabel(frame), QStringLiteral("lblData"));
    m_txtData = named(new QLineEdit(frame), QStringLiteral("txtData"));
    lblField->setBuddy(m_cboField);
    lblData->setBuddy(m_txtData);
    caption(lblField, model.captions.value(QStringLiteral("lblField")));
    caption(lblData, model.captions.value(QStringLiteral("lblData")));
    m_cboField->setAccessibleName(model.captions.value(QStringLiteral("lblField")).caption);
    m_txtData->setAccessibleName(model.captions.value(QStringLiteral("lblData")).caption);
    auto* grid = new QGridLayout(frame);
    grid->addWidget(lblField, 0, 0);
    grid->addWidget(m_cboField, 0, 1);
    grid->addWidget(lblData, 1, 0);
    grid->addWidget(m_txtData, 1, 1);
    m_cmdPrevious = button(QStringLiteral("cmdPrevious"), model.captions.value(QStringLiteral("cmdPrevious")), this);
    m_cmdNext = button(QStringLiteral("cmdNext"), model.captions.value(QStringLiteral("cmdNext")), this);
    auto* cmdCancel = button(QStringLiteral("cmdCancel"), model.captions.value(QStringLiteral("cmdCancel")), this);
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(m_cmdPrevious);
    buttons->addWidget(m_cmdNext);
    buttons->addWidget(cmdCancel);
    buttons->addStretch();
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(frame);
    layout->addLayout(buttons);

    m_cboField->addItems(model.cboFieldItems);
    m_cboField->setCurrentIndex(model.cboField);
    m_txtData->setText(model.txtData);
    connect(m_cboField, &QComboBox::currentIndexChanged, this, [this](int index) { m_model.cboField = index; });
    connect(m_txtData, &QLineEdit::textChanged, this, [this](const QString& text) {
        m_model.txtData_Change(text);
        showState();
    });
    connect(m_cmdPrevious, &QPushButton::clicked, this, [this] { search(false); });
    connect(m_cmdNext, &QPushButton::clicked, this, [this] { search(true); });
    connect(cmdCancel, &QPushButton::clicked, this, &QDialog::reject);
    showState();
}

void FindWindow::showState()
{
    m_cmdPrevious->setEnabled(m_model.cmdPreviousEnabled);
    m_cmdNext->setEnabled(m_model.cmdNextEnabled);
}

void FindWindow::search(bool next)
{
    m_model.cboField = m_cboField->currentIndex();
    if (next)
        m_model.cmdNext_Click();
    else
        m_model.cmdPrevious_Click();
    if (m_model.failed()) {
        reject();
        return;
    }
    if (m_model.focus == QLatin1String("cboField"))
        m_cboField->setFocus();
    else if (m_model.focus == QLatin1String("txtData"))
        m_txtData->setFocus();
}

// Sort.

SortWindow::SortWindow(frmSortAdoDB& model, QWidget* parent) : QDialog(parent), m_model(model)
{
    setObjectName(model.dialogName());
    setWindowTitle(model.caption);
    auto* frame = named(new QGroupBox(model.famCaption, this), QStringLiteral("famSort"));
    frame->setAccessibleName(model.caption);
    auto* lblField = named(new QLabel(frame), QStringLiteral("lblField"));
    m_cboField = named(new QComboBox(frame), QStringLiteral("cboField"));
    lblField->setBuddy(m_cboField);
    caption(lblField, model.captions.value(QStringLiteral("lblField")));
    m_cboField->setAccessibleName(model.captions.value(QStringLiteral("lblField")).caption);
    auto* fieldRow = new QHBoxLayout(frame);
    fieldRow->addWidget(lblField);
    fieldRow->addWidget(m_cboField);
    auto* order = named(new QGroupBox(this), QStringLiteral("famOrder"));
    order->setAccessibleName(model.captions.value(QStringLiteral("optSort(1)")).caption);
    m_optAscending = named(new QRadioButton(order), QStringLiteral("optSort(1)"));
    auto* optDescending = named(new QRadioButton(order), QStringLiteral("optSort(2)"));
    caption(m_optAscending, model.captions.value(QStringLiteral("optSort(1)")));
    caption(optDescending, model.captions.value(QStringLiteral("optSort(2)")));
    auto* orderRow = new QHBoxLayout(order);
    orderRow->addWidget(m_optAscending);
    orderRow->addWidget(optDescending);
    auto* cmdStart = button(QStringLiteral("cmdStart"), model.captions.value(QStringLiteral("cmdStart")), this);
    auto* cmdCancel = button(QStringLiteral("cmdCancel"), model.captions.value(QStringLiteral("cmdCancel")), this);
    cmdStart->setDefault(true);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cmdStart);
    buttons->addWidget(cmdCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(frame);
    layout->addWidget(order);
    layout->addLayout(buttons);

    m_cboField->addItems(model.cboFieldItems);
    m_cboField->setCurrentIndex(model.cboField);
    m_optAscending->setChecked(model.optSort == 1);
    optDescending->setChecked(model.optSort != 1);
    connect(cmdStart, &QPushButton::clicked, this, [this] {
        m_model.cboField = m_cboField->currentIndex();
        m_model.optSort = m_optAscending->isChecked() ? 1 : 2;
        const bool closes = m_model.cmdStart_Click();
        if (m_model.failed())
            reject();
        else if (closes)
            accept();
        else
            m_cboField->setFocus();
    });
    connect(cmdCancel, &QPushButton::clicked, this, &QDialog::reject);
}

// Print.

PrintWindow::PrintWindow(frmPrintAdoDB& model, QWidget* parent) : QDialog(parent), m_model(model)
{
    setObjectName(model.dialogName());
    setWindowTitle(model.caption);
    auto* layout = new QVBoxLayout(this);
    // One frame: its title label, then label and box pairs.
    const auto frame = [this, layout, &model](const QString& name, const QString& titleName,
                                              const QList<QPair<QString, QLineEdit**>>& rows) {
        auto* box = named(new QGroupBox(this), name);
        box->setAccessibleName(model.plainCaptions.value(titleName));
        auto* grid = new QGridLayout(box);
        auto* title = named(new QLabel(model.plainCaptions.value(titleName), box), titleName);
        title->setAccessibleName(model.plainCaptions.value(titleName));
        grid->addWidget(title, 0, 0, 1, 4);
        int i = 0;
        for (const auto& [label, edit] : rows) {
            auto* l = named(new QLabel(box), QStringLiteral("lbl") + label);
            *edit = named(new QLineEdit(box), QStringLiteral("txt") + label);
            l->setBuddy(*edit);
            caption(l, model.captions.value(l->objectName()));
            (*edit)->setAccessibleName(model.captions.value(l->objectName()).caption);
            grid->addWidget(l, 1 + i / 2, (i % 2) * 2);
            grid->addWidget(*edit, 1 + i / 2, (i % 2) * 2 + 1);
            ++i;
        }
        layout->addWidget(box);
    };
    frame(QStringLiteral("famReport"), QStringLiteral("lblfamReport"),
          {{QStringLiteral("Title"), &m_txtTitle}, {QStringLiteral("Person"), &m_txtPerson}});
    frame(QStringLiteral("frmSpace"), QStringLiteral("lblfrmSpace"),
          {{QStringLiteral("Field"), &m_txtField}, {QStringLiteral("Line"), &m_txtLine}});
    frame(QStringLiteral("frmField"), QStringLiteral("lblfrmField"),
          {{QStringLiteral("Width"), &m_txtWidth}, {QStringLiteral("Height"), &m_txtHeight}});
    frame(QStringLiteral("frmMargin"), QStringLiteral("lblfrmMargin"),
          {{QStringLiteral("Top"), &m_txtTop},
           {QStringLiteral("Bottom"), &m_txtBottom},
           {QStringLiteral("Left"), &m_txtLeft},
           {QStringLiteral("Right"), &m_txtRight}});
    auto* cmdPreview = button(QStringLiteral("cmdPreview"), model.captions.value(QStringLiteral("cmdPreview")), this);
    auto* cmdPrint = button(QStringLiteral("cmdPrint"), model.captions.value(QStringLiteral("cmdPrint")), this);
    auto* cmdPdf = button(QStringLiteral("cmdPdf"), model.captions.value(QStringLiteral("cmdPdf")), this);
    auto* cmdCancel = button(QStringLiteral("cmdCancel"), model.captions.value(QStringLiteral("cmdCancel")), this);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    for (QPushButton* b : {cmdPreview, cmdPrint, cmdPdf, cmdCancel})
        buttons->addWidget(b);
    layout->addLayout(buttons);

    m_txtTitle->setText(model.txtTitle);
    m_txtPerson->setText(model.txtPerson);
    m_txtField->setText(model.txtField);
    m_txtLine->setText(model.txtLine);
    m_txtWidth->setText(model.txtWidth);
    m_txtHeight->setText(model.txtHeight);
    m_txtTop->setText(model.txtTop);
    m_txtBottom->setText(model.txtBottom);
    m_txtLeft->setText(model.txtLeft);
    m_txtRight->setText(model.txtRight);

    connect(cmdPreview, &QPushButton::clicked, this, [this] {
        readBoxes();
        run(m_model.cmdPreview_Click());
    });
    connect(cmdPrint, &QPushButton::clicked, this, [this] {
        readBoxes();
        run(m_model.cmdPrint_Click());
    });
    connect(cmdPdf, &QPushButton::clicked, this, [this] {
        readBoxes();
        run(m_model.cmdPdf_Click());
    });
    connect(cmdCancel, &QPushButton::clicked, this, &QDialog::reject);
}

// Copies the texts as typed, without a check. They stay in the model even when the handler refuses
// them and the user then cancels.
void PrintWindow::readBoxes()
{
    m_model.txtTitle = m_txtTitle->text();
    m_model.txtPerson = m_txtPerson->text();
    m_model.txtField = m_txtField->text();
    m_model.txtLine = m_txtLine->text();
    m_model.txtWidth = m_txtWidth->text();
    m_model.txtHeight = m_txtHeight->text();
    m_model.txtTop = m_txtTop->text();
    m_model.txtBottom = m_txtBottom->text();
    m_model.txtLeft = m_txtLeft->text();
    m_model.txtRight = m_txtRight->text();
}

void PrintWindow::run(bool accepted)
{
    // A failure ends the program once the window is closed, from the command that opened it.
    if (m_model.failed()) {
        reject();
        return;
    }
    if (!accepted) {
        if (QWidget* control = findChild<QWidget*>(m_model.focus))
            control->setFocus();
        return;
    }
    hide();
    switch (m_model.action) {
    case frmPrintAdoDB::Action::Preview:
        previewReport(m_model.manager(), m_model.records(), m_model.dialogs(), parentWidget(), m_model.settings());
        break;
    case frmPrintAdoDB::Action::Print:
        printReport(m_model.manager(), m_model.records(), m_model.dialogs(), parentWidget(), m_model.settings());
        break;
    case frmPrintAdoDB::Action::Pdf:
        saveReportPdf(m_model.manager(), m_model.records(), m_model.dialogs(), m_model.pdfFile, m_model.settings());
        break;
    case frmPrintAdoDB::Action::None:
        break;
    }
    accept();
}
