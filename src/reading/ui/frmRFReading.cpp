/*
 * Shows the received-data file settings as a view over an RFReadingDialog, which keeps the values,
 * the captions and the decisions. The constructor builds the widgets, fills them from the model
 * and then connects their signals. A handler that depends on what was typed first copies the
 * widgets into the model with toModel(), then calls the model's method and shows what that
 * changed. OK closes the window when the model reports the settings stored; Cancel, Escape and the
 * title bar's close button ask the model's canClose() first.
 */
#include "reading/ui/frmRFReading.h"

#include "reading/RFReadingDialog.h"
#include "shell/ErrorLog.h"
#include "shell/ui/DialogControls.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

// The widget starts as a child of the dialog and moves under a frame once that frame's layout
// takes it. Its object name is the key putCaptions() and findChild() look it up by, so a renamed
// widget needs its caption key renamed too.
template <typename T>
T* frmRFReading::make(const char* name)
{
    auto* widget = new T(this);
    widget->setObjectName(QLatin1String(name));
    return widget;
}

// The order counts: both groups exist before the layout takes them, values go in before signals
// are connected, and the size is worked out last, from filled widgets.
frmRFReading::frmRFReading(RFReadingDialog& model, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
    , m_model(model)
{
    setObjectName(model.dialogName());
    buildFirstFrame();
    buildStampSettings();

    auto* cmdOK = make<QPushButton>("cmdOK");
    cmdCancel = make<QPushButton>("cmdCancel");
    cmdOK->setDefault(true);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cmdOK);
    buttons->addWidget(cmdCancel);
    auto* parts = new QHBoxLayout;
    parts->addWidget(m_frame, 0, Qt::AlignTop);
    parts->addWidget(m_stamp, 1, Qt::AlignTop);
    auto* layout = new QVBoxLayout(this);
    // Keeps the layout from putting size limits of its own on the window; showWidth() fixes the
    // size instead.
    layout->setSizeConstraint(QLayout::SetNoConstraint);
    layout->addLayout(parts);
    layout->addLayout(buttons);

    // Captions go first, because fromModel() then gives cmdTimeStamp the text that depends on the
    // model's state, over one the captions may hold for it.
    putCaptions();
    fromModel();
    // A disabled button does not stop Escape or the title bar's close button; those are held back
    // by canClose() in reject() and closeEvent().
    cmdCancel->setEnabled(model.cancelEnabled);

    // clicked comes from the user and not from setChecked(), so fromModel() can set the boxes
    // without running the handlers. The same holds for activated on the lists below.
    for (QCheckBox* box : {chkAddYear, chkAddMonth, chkAddDay, chkAddDateSeparator})
        connect(box, &QCheckBox::clicked, this, &frmRFReading::UpdateDateFormat);
    for (QComboBox* list : {cboYearStyle, cboDateStyle})
        connect(list, &QComboBox::activated, this, &frmRFReading::UpdateDateFormat);
    // Unlike clicked and activated, textChanged is also sent for setText(), which is why
    // fromModel() blocks it.
    connect(txtDateSeparator, &QLineEdit::textChanged, this, &frmRFReading::UpdateDateFormat);
    for (QCheckBox* box : {chkAddHour, chkAddMinute, chkAddSecond, chkAddTimeSeparator})
        connect(box, &QCheckBox::clicked, this, &frmRFReading::UpdateTimeFormat);
    connect(txtTimeSeparator, &QLineEdit::textChanged, this, &frmRFReading::UpdateTimeFormat);
    connect(cmdTimeStamp, &QPushButton::clicked, this, &frmRFReading::cmdTimeStamp_Click);
    // buildFirstFrame() keeps this button in a local variable, so it is found again by name; with
    // a different name the pointer would be null and the button would do nothing.
    auto* cmdDirectory = findChild<QPushButton*>(QStringLiteral("cmdDirectory"));
    connect(cmdDirectory, &QPushButton::clicked, this, &frmRFReading::cmdDirectory_Click);
    connect(cmdOK, &QPushButton::clicked, this, &frmRFReading::cmdOK_Click);
    connect(cmdCancel, &QPushButton::clicked, this, &frmRFReading::reject);

    showWidth();
}

void frmRFReading::buildFirstFrame()
{
    // The frame bears the window's own name, as the system names it.
    m_frame = make<QGroupBox>("frmRFReading");
    auto* lblDirectory = make<QLabel>("lblDirectory");
    txtDirectory = make<QLineEdit>("txtDirectory");
    auto* cmdDirectory = make<QPushButton>("cmdDirectory");
    auto* lblFileName = make<QLabel>("lblFileName");
    txtFileName = make<QLineEdit>("txtFileName");
    auto* lblFileMode = make<QLabel>("lblFileMode");
    cboFileMode = make<QComboBox>("cboFileMode");
    chkAddReturn = make<QCheckBox>("chkAddReturn");
    chkAddLineFeed = make<QCheckBox>("chkAddLineFeed");
    chkAddReplace = make<QCheckBox>("chkAddReplace");
    txtReplace1 = make<QLineEdit>("txtReplace1");
    auto* lblReplace = make<QLabel>("lblReplace");
    txtReplace2 = make<QLineEdit>("txtReplace2");
    chkAddTimeStamp = make<QCheckBox>("chkAddTimeStamp");
    cmdTimeStamp = make<QPushButton>("cmdTimeStamp");
    // A buddy takes the focus when the label's shortcut key is pressed.
    lblDirectory->setBuddy(txtDirectory);
    lblFileName->setBuddy(txtFileName);
    lblFileMode->setBuddy(cboFileMode);
    // Leaves room for about six digits, as these boxes hold character codes: with a "0" 8 pixels
    // wide the limit is 48 pixels. It bounds the width of the box, not the length of the text.
    for (QLineEdit* code : {txtReplace1, txtReplace2})
        code->setMaximumWidth(fontMetrics().horizontalAdvance(QLatin1Char('0')) * 6);

    // Five columns: the directory box ends at column 3 to leave column 4 to its button, while the
    // file name and mode boxes run through to column 4.
    auto* grid = new QGridLayout(m_frame);
    grid->addWidget(lblDirectory, 0, 0);
    grid->addWidget(txtDirectory, 0, 1, 1, 3);
    grid->addWidget(cmdDirectory, 0, 4);
    grid->addWidget(lblFileName, 1, 0);
    grid->addWidget(txtFileName, 1, 1, 1, 4);
    grid->addWidget(lblFileMode, 2, 0);
    grid->addWidget(cboFileMode, 2, 1, 1, 4);
    grid->addWidget(chkAddReturn, 3, 0, 1, 5);
    grid->addWidget(chkAddLineFeed, 4, 0, 1, 5);
    grid->addWidget(chkAddReplace, 5, 0);
    grid->addWidget(txtReplace1, 5, 1);
    grid->addWidget(lblReplace, 5, 2);
    grid->addWidget(txtReplace2, 5, 3);
    grid->addWidget(chkAddTimeStamp, 6, 0);
    grid->addWidget(cmdTimeStamp, 6, 1, 1, 4);
}

// Everything about the stamps sits in the one widget m_stamp, so that showWidth() can show or hide
// it in a single step.
void frmRFReading::buildStampSettings()
{
    m_stamp = new QWidget(this);
    m_stamp->setObjectName(QStringLiteral("StampSettings"));
    auto* lblTimeStampStyle = make<QLabel>("lblTimeStampStyle");
    cboTimeStampStyle = make<QComboBox>("cboTimeStampStyle");
    chkAddSeparate = make<QCheckBox>("chkAddSeparate");
    lblTimeStampStyle->setBuddy(cboTimeStampStyle);

    auto* frmDate = make<QGroupBox>("frmDate");
    lblfrmDate = make<QLabel>("lblfrmDate");
    chkAddYear = make<QCheckBox>("chkAddYear");
    cboYearStyle = make<QComboBox>("cboYearStyle");
    chkAddMonth = make<QCheckBox>("chkAddMonth");
    chkAddDay = make<QCheckBox>("chkAddDay");
    chkAddDateSeparator = make<QCheckBox>("chkAddDateSeparator");
    txtDateSeparator = make<QLineEdit>("txtDateSeparator");
    auto* lblDateStyle = make<QLabel>("lblDateStyle");
    cboDateStyle = make<QComboBox>("cboDateStyle");
    lblDateStyle->setBuddy(cboDateStyle);
    auto* date = new QGridLayout(frmDate);
    date->addWidget(lblfrmDate, 0, 0, 1, 2);
    date->addWidget(chkAddYear, 1, 0);
    date->addWidget(cboYearStyle, 1, 1);
    date->addWidget(chkAddMonth, 2, 0, 1, 2);
    date->addWidget(chkAddDay, 3, 0, 1, 2);
    date->addWidget(chkAddDateSeparator, 4, 0);
    date->addWidget(txtDateSeparator, 4, 1);
    date->addWidget(lblDateStyle, 5, 0);
    date->addWidget(cboDateStyle, 5, 1);

    auto* frmTime = make<QGroupBox>("frmTime");
    lblfrmTime = make<QLabel>("lblfrmTime");
    chkAddHour = make<QCheckBox>("chkAddHour");
    chkAddMinute = make<QCheckBox>("chkAddMinute");
    chkAddSecond = make<QCheckBox>("chkAddSecond");
    chkAddTimeSeparator = make<QCheckBox>("chkAddTimeSeparator");
    txtTimeSeparator = make<QLineEdit>("txtTimeSeparator");
    auto* time = new QGridLayout(frmTime);
    time->addWidget(lblfrmTime, 0, 0, 1, 2);
    time->addWidget(chkAddHour, 1, 0, 1, 2);
    time->addWidget(chkAddMinute, 2, 0, 1, 2);
    time->addWidget(chkAddSecond, 3, 0, 1, 2);
    time->addWidget(chkAddTimeSeparator, 4, 0);
    time->addWidget(txtTimeSeparator, 4, 1);

    // The samples are redrawn while the user types separators; plain text keeps a typed angle
    // bracket from being read as markup.
    for (QLabel* sample : {lblfrmDate, lblfrmTime})
        sample->setTextFormat(Qt::PlainText);
    for (QLineEdit* separator : {txtDateSeparator, txtTimeSeparator})
        separator->setMaximumWidth(fontMetrics().horizontalAdvance(QLatin1Char('0')) * 4);

    auto* style = new QHBoxLayout;
    style->addWidget(lblTimeStampStyle);
    style->addWidget(cboTimeStampStyle, 1);
    auto* layout = new QVBoxLayout(m_stamp);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(style);
    layout->addWidget(chkAddSeparate);
    layout->addWidget(frmDate);
    layout->addWidget(frmTime);
}

// Captions are matched to widgets by object name. The search goes down into the frames, and a key
// without a widget is passed over.
void frmRFReading::putCaptions()
{
    setWindowTitle(m_model.caption);
    m_frame->setAccessibleName(m_model.caption);
    for (auto it = m_model.captions.constBegin(); it != m_model.captions.constEnd(); ++it) {
        if (auto* control = findChild<QWidget*>(it.key()))
            putCaption(control, it.value());
    }
    // A name the model has no caption for gives a default entry here rather than an error.
    const auto caption = [this](const char* name) { return m_model.captions.value(QLatin1String(name)).caption; };
    nameAfter(txtDirectory, caption("lblDirectory"));
    nameAfter(txtFileName, caption("lblFileName"));
    nameAfter(cboFileMode, caption("lblFileMode"));
    nameAfter(txtReplace1, caption("chkAddReplace"));
    nameAfter(txtReplace2, caption("lblReplace"));
    nameAfter(cboTimeStampStyle, caption("lblTimeStampStyle"));
    nameAfter(cboYearStyle, caption("chkAddYear"));
    nameAfter(txtDateSeparator, caption("chkAddDateSeparator"));
    nameAfter(cboDateStyle, caption("lblDateStyle"));
    nameAfter(txtTimeSeparator, caption("chkAddTimeSeparator"));
}

// Runs once while the window is built and again after each press of OK, so it must be able to
// refill widgets that already hold values.
void frmRFReading::fromModel()
{
    const RFReadingDialog& m = m_model;
    const auto fill = [](QComboBox* list, const QStringList& items, int selected) {
        // A list is filled when its number of items differs, which is the case at the first call;
        // later calls just move the selection. Items changed in text but not in number would not
        // be shown.
        if (list->count() != items.size()) {
            list->clear();
            list->addItems(items);
        }
        list->setCurrentIndex(selected);
    };
    txtDirectory->setText(m.txtDirectory);
    txtFileName->setText(m.txtFileName);
    fill(cboFileMode, m.cboFileModeItems, m.cboFileMode);
    chkAddReturn->setChecked(m.chkAddReturn);
    chkAddLineFeed->setChecked(m.chkAddLineFeed);
    chkAddReplace->setChecked(m.chkAddReplace);
    txtReplace1->setText(m.txtReplace1);
    txtReplace2->setText(m.txtReplace2);
    chkAddTimeStamp->setChecked(m.chkAddTimeStamp);
    fill(cboTimeStampStyle, m.cboTimeStampStyleItems, m.cboTimeStampStyle);
    chkAddSeparate->setChecked(m.chkAddSeparate);
    chkAddYear->setChecked(m.chkAddYear);
    fill(cboYearStyle, m.cboYearStyleItems, m.cboYearStyle);
    chkAddMonth->setChecked(m.chkAddMonth);
    chkAddDay->setChecked(m.chkAddDay);
    chkAddDateSeparator->setChecked(m.chkAddDateSeparator);
    fill(cboDateStyle, m.cboDateStyleItems, m.cboDateStyle);
    chkAddHour->setChecked(m.chkAddHour);
    chkAddMinute->setChecked(m.chkAddMinute);
    chkAddSecond->setChecked(m.chkAddSecond);
    chkAddTimeSeparator->setChecked(m.chkAddTimeSeparator);
    // Setting the separators redraws the samples through their change signals; draw them anyway.
    const QSignalBlocker dateBlock(txtDateSeparator);
    // Both blocks last to the end of the method. Without them, setting the date separator would
    // run UpdateDateFormat() and its toModel(), which would copy the old text still in
    // txtTimeSeparator over the model's value before the next line reads it.
    const QSignalBlocker timeBlock(txtTimeSeparator);
    txtDateSeparator->setText(m.txtDateSeparator);
    txtTimeSeparator->setText(m.txtTimeSeparator);
    // With the signals blocked nothing redraws the samples, so they are taken from the model as it
    // has them.
    lblfrmDate->setText(m.lblfrmDate);
    lblfrmTime->setText(m.lblfrmTime);
    cmdTimeStamp->setText(m.cmdTimeStampCaption);
    cmdTimeStamp->setAccessibleName(m.cmdTimeStampCaption);
}

// Copies what the user can edit, so the model works on the current state of the window. The
// samples, the button's caption and the width go the other way, from model to window, and are left
// out.
void frmRFReading::toModel()
{
    RFReadingDialog& m = m_model;
    m.txtDirectory = txtDirectory->text();
    m.txtFileName = txtFileName->text();
    // The index is -1 when nothing is selected, and goes to the model as it is.
    m.cboFileMode = cboFileMode->currentIndex();
    m.chkAddReturn = chkAddReturn->isChecked();
    m.chkAddLineFeed = chkAddLineFeed->isChecked();
    m.chkAddReplace = chkAddReplace->isChecked();
    m.txtReplace1 = txtReplace1->text();
    m.txtReplace2 = txtReplace2->text();
    m.chkAddTimeStamp = chkAddTimeStamp->isChecked();
    m.cboTimeStampStyle = cboTimeStampStyle->currentIndex();
    m.chkAddSeparate = chkAddSeparate->isChecked();
    m.chkAddYear = chkAddYear->isChecked();
    m.cboYearStyle = cboYearStyle->currentIndex();
    m.chkAddMonth = chkAddMonth->isChecked();
    m.chkAddDay = chkAddDay->isChecked();
    m.chkAddDateSeparator = chkAddDateSeparator->isChecked();
    m.txtDateSeparator = txtDateSeparator->text();
    m.cboDateStyle = cboDateStyle->currentIndex();
    m.chkAddHour = chkAddHour->isChecked();
    m.chkAddMinute = chkAddMinute->isChecked();
    m.chkAddSecond = chkAddSecond->isChecked();
    m.chkAddTimeSeparator = chkAddTimeSeparator->isChecked();
    m.txtTimeSeparator = txtTimeSeparator->text();
}

// Fits the window to the model's width: the stamp settings show when it equals WideWidth exactly
// and are hidden at any other value.
void frmRFReading::showWidth()
{
    const bool wide = m_model.width == RFReadingDialog::WideWidth;
    m_stamp->setVisible(wide);
    // Showing or hiding m_stamp changes the size hints; the layout is worked out now so that the
    // next two lines do not use the old ones.
    layout()->activate();
    // The model's width is a lower bound: if it comes to 400 pixels but the captions and boxes
    // need 460, the window is 460 wide.
    const int width = qMax(twipsToPixels(m_model.width, this), minimumSizeHint().width());
    setFixedSize(width, sizeHint().height());
    centreOnScreen(this);
}

// Writes back the sample alone: setting the separator box again would move the cursor while the
// user is typing in it.
void frmRFReading::UpdateDateFormat()
{
    toModel();
    m_model.UpdateDateFormat();
    lblfrmDate->setText(m_model.lblfrmDate);
}

void frmRFReading::UpdateTimeFormat()
{
    toModel();
    m_model.UpdateTimeFormat();
    lblfrmTime->setText(m_model.lblfrmTime);
}

// Needs no toModel(): just the caption and the width are read back, and hidden boxes keep what was
// typed in them.
void frmRFReading::cmdTimeStamp_Click()
{
    m_model.cmdTimeStamp_Click();
    cmdTimeStamp->setText(m_model.cmdTimeStampCaption);
    cmdTimeStamp->setAccessibleName(m_model.cmdTimeStampCaption);
    showWidth();
}

// The typed directory and file name reach the model first, so if it leaves them unchanged, the
// last two lines put the same text back.
void frmRFReading::cmdDirectory_Click()
{
    toModel();
    m_model.cmdDirectory_Click();
    txtDirectory->setText(m_model.txtDirectory);
    txtFileName->setText(m_model.txtFileName);
}

// Closes the window when the model stored the settings; otherwise it stays open with the model's
// values shown and the focus set from m_model.focus.
void frmRFReading::cmdOK_Click()
{
    toModel();
    bool stored = false;
    // A ProcedureFailure is logged here instead of leaving the slot for Qt's event loop; stored is
    // then still false, so the window stays open as after a refusal.
    try {
        stored = m_model.cmdOK_Click();
    } catch (const ProcedureFailure& failure) {
        LogError(failure);
    }
    // Boxes of options not in use may have been refilled with the stored values.
    fromModel();
    if (stored) {
        accept();
        return;
    }
    focusChild(this, m_model.focus);
}

// Reached from the Cancel button and from Escape; when the model refuses, nothing happens and the
// window stays open.
void frmRFReading::reject()
{
    if (m_model.canClose())
        QDialog::reject();
}

// For a visible window QDialog::closeEvent() calls reject(), so canClose() is asked a second time
// on this path and should be able to answer twice. Ignoring the event is what keeps the window
// open after a refusal.
void frmRFReading::closeEvent(QCloseEvent* event)
{
    if (m_model.canClose())
        QDialog::closeEvent(event);
    else
        event->ignore();
}
