/*
 * Shows the contents of a template in a read-only dialog with one tab for forms and one for
 * lookups. The constructor builds the controls, InitialCaption gives them their texts, refresh
 * copies the state of the AtfFileProperties model into them, and only then are the signals
 * connected. From there a user action goes to the model first, and where it changes what is shown,
 * refresh draws the whole dialog again. The flag m_drawing is set during refresh, so that changes
 * made by the drawing itself are not taken for actions of the user.
 */
#include "template/ui/frmAtfFileProperties.h"

#include "shell/ResourceText.h"
#include "shell/ui/Accelerator.h"
#include "template/AtfFileProperties.h"
#include "template/ui/WindowControls.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QVBoxLayout>

using namespace WindowControls;

namespace {

// Text and enabled state travel together, so a box cannot keep the enabled state of the form or
// lookup shown before.
void draw(QLineEdit* box, const ViewerBox& value)
{
    box->setText(value.text);
    box->setEnabled(value.enabled);
}

// An option button that shows a state the model decides; a click does not change it.
QRadioButton* shownOption(const QString& objectName, QWidget* parent)
{
    // Radio buttons with the same parent exclude each other by default, and Qt then refuses to
    // uncheck the checked one. Without that, refresh can set each button to exactly what the model
    // says, even when none is checked.
    auto* option = named(new QRadioButton(parent), objectName);
    option->setAutoExclusive(false);
    return option;
}

} // namespace

// The order of the steps matters: the captions need the controls, the first refresh needs the
// combo items, and the connections come last so that the set-up does not reach the model as
// clicks.
frmAtfFileProperties::frmAtfFileProperties(AtfFileProperties& model, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint)
    , m_model(model)
{
    setObjectName(QStringLiteral("frmAtfFileProperties"));

    auto* famATF = named(new QGroupBox(this), QStringLiteral("famATF"));
    m_lblfamATF = label(QStringLiteral("lblfamATF"), famATF);
    m_lblATFname = label(QStringLiteral("lblATFname"), famATF);
    m_txtATFname = readOnlyBox(QStringLiteral("txtATFname"), famATF);
    m_lblATFversion = label(QStringLiteral("lblATFversion"), famATF);
    m_txtATFversion = readOnlyBox(QStringLiteral("txtATFversion"), famATF);
    // The buddy ties each label to its box, which lets assistive tools relate the two.
    m_lblATFname->setBuddy(m_txtATFname);
    m_lblATFversion->setBuddy(m_txtATFversion);
    auto* atfGrid = new QGridLayout(famATF);
    atfGrid->addWidget(m_lblfamATF, 0, 0, 1, 2);
    atfGrid->addWidget(m_lblATFname, 1, 0);
    atfGrid->addWidget(m_txtATFname, 1, 1);
    atfGrid->addWidget(m_lblATFversion, 2, 0);
    atfGrid->addWidget(m_txtATFversion, 2, 1);

    m_sstATF = named(new QTabWidget(this), QStringLiteral("sstATF"));
    // The pages are made without a parent, and addTab takes them over. The tab titles stay empty
    // until InitialCaption sets them. Forms must be added first, as indexes 0 and 1 are used for
    // the two tabs from here on.
    m_sstATF->addTab(makeFormsTab(), QString());
    m_sstATF->addTab(makeLookupsTab(), QString());

    m_cmdOK = named(new QPushButton(this), QStringLiteral("cmdOK"));
    m_cmdOK->setDefault(true);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_cmdOK);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(famATF);
    layout->addWidget(m_sstATF);
    layout->addLayout(buttons);

    InitialCaption();
    refresh();

    // The index goes to the model as it is, counted from 0. The model then holds the values of the
    // chosen form, and the redraw brings them to all boxes of the tab.
    connect(m_cboFormID, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (m_drawing)
            return;
        m_model.cboFormID_Click(index);
        refresh();
    });
    connect(m_cboLookupID, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (m_drawing)
            return;
        m_model.cboLookupID_Click(index);
        refresh();
    });
    // A tab change needs no redraw, since refresh fills both pages each time. Only the focus is
    // moved, and that after selectTab, because the model's focus field is read for it.
    connect(m_sstATF, &QTabWidget::currentChanged, this, [this](int index) {
        if (m_drawing)
            return;
        m_model.selectTab(index);
        focusAfterTabChange();
    });
    // The button number is captured by value, as the loop variable is gone when the click comes.
    // Numbering starts at 1 in the controls and in the model alike.
    for (int i = 1; i <= AtfFileProperties::Lines; ++i) {
        connect(m_lines[size_t(i)].cmdMore, &QPushButton::clicked, this, [this, i] { m_model.cmdMore_Click(i); });
    }
    // A click toggles an option button that is not exclusive, so the redraw puts back the state
    // the model holds. Connecting to clicked and not to toggled keeps the setChecked calls in
    // refresh from coming back here.
    const auto redraw = [this] { refresh(); };
    for (QRadioButton* option : m_optField)
        connect(option, &QRadioButton::clicked, this, redraw);
    for (int i = 1; i <= AtfFileProperties::Fields; ++i)
        connect(m_fields[size_t(i)].optKeyField, &QRadioButton::clicked, this, redraw);
    // The model is told before accept closes the dialog with the accepted result.
    connect(m_cmdOK, &QPushButton::clicked, this, [this] {
        m_model.cmdOK_Click();
        accept();
    });
}

// Builds the forms page: the general boxes in a grid on top and the table of form lines below. The
// page is returned without a parent, so the caller has to hand it to the tab widget.
QWidget* frmAtfFileProperties::makeFormsTab()
{
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("tabForms"));
    auto* top = new QGridLayout;
    // The label and the box are passed as references to pointers, so the call fills the members
    // that InitialCaption and refresh use later. The box goes one column to the right of its
    // label, which lets two pairs share a row at columns 0 and 2.
    const auto pair = [&](QLabel*& l, const char* labelName, QLineEdit*& box, const char* boxName, int row,
                          int column) {
        l = label(QString::fromLatin1(labelName), page);
        box = readOnlyBox(QString::fromLatin1(boxName), page);
        l->setBuddy(box);
        top->addWidget(l, row, column);
        top->addWidget(box, row, column + 1);
    };
    m_lblFormID = label(QStringLiteral("lblFormID"), page);
    m_cboFormID = named(new QComboBox(page), QStringLiteral("cboFormID"));
    m_lblFormID->setBuddy(m_cboFormID);
    top->addWidget(m_lblFormID, 0, 0);
    top->addWidget(m_cboFormID, 0, 1);
    pair(m_lblFont, "lblFont", m_txtFont, "txtFont", 0, 2);
    pair(m_lblEsc, "lblEsc", m_txtEsc, "txtEsc", 1, 0);
    pair(m_lblNext, "lblNext", m_txtNext, "txtNext", 1, 2);
    pair(m_lblLookupFile, "lblLookupFile", m_txtLookupFile, "txtLookupFile", 2, 0);
    pair(m_lblNoMatch, "lblNoMatch", m_txtNoMatch, "txtNoMatch", 2, 2);

    auto* grid = new QGridLayout;
    // Addresses of the members, so that the loop can create the labels and store them in one step.
    // This list, the names below and the row array further down must keep the same order, as the
    // position is the table column.
    QLabel** headings[] = {&m_lblLine,   &m_lblFormType, &m_lblPrompt,      &m_lblInput,
                           &m_lblMinLen, &m_lblMaxLen,   &m_lblLookupField, &m_lblProperties};
    const char* headingNames[] = {"lblLine",   "lblFormType", "lblPrompt",      "lblInput",
                                  "lblMinLen", "lblMaxLen",   "lblLookupField", "lblProperties"};
    for (int c = 0; c < 8; ++c) {
        *headings[c] = label(QString::fromLatin1(headingNames[c]), page);
        grid->addWidget(*headings[c], 0, c);
    }
    for (int i = 1; i <= AtfFileProperties::Lines; ++i) {
        // The controls of line i go into grid row i, because row 0 holds the headings.
        LineControls& line = m_lines[size_t(i)];
        line.lblLines = label(indexed("lblLines", i), page);
        line.txtFormType = readOnlyBox(indexed("txtFormType", i), page);
        line.txtPrompt = readOnlyBox(indexed("txtPrompt", i), page);
        line.txtInputSource = readOnlyBox(indexed("txtInputSource", i), page);
        line.txtMinLen = readOnlyBox(indexed("txtMinLen", i), page);
        line.txtMaxLen = readOnlyBox(indexed("txtMaxLen", i), page);
        line.txtLookupField = readOnlyBox(indexed("txtLookupField", i), page);
        line.cmdMore = named(new QPushButton(page), indexed("cmdMore", i));
        // A push button in a dialog becomes the default button while it has the focus. Switching
        // this off leaves the Enter key with the OK button.
        line.cmdMore->setAutoDefault(false);
        QWidget* row[] = {line.lblLines,  line.txtFormType, line.txtPrompt,      line.txtInputSource,
                          line.txtMinLen, line.txtMaxLen,   line.txtLookupField, line.cmdMore};
        for (int c = 0; c < 8; ++c)
            grid->addWidget(row[c], i, c);
    }
    // The numbers need little room; the display names get room for the longest of their kind.
    const QFontMetrics metrics = fontMetrics();
    // Measures every name of a list in the dialog's font and returns the widest, plus 16 pixels to
    // leave room around the text. An empty list gives just the 16.
    const auto widest = [&metrics](const auto& names, const QString& suffix) {
        int width = 0;
        for (const QString& name : names)
            width = qMax(width, metrics.horizontalAdvance(name + suffix));
        return width + 16;
    };
    const DisplayNames names;
    // Four digits and the same 16 pixels, used as an upper limit, so the two length columns leave
    // the spare width to the others.
    const int number = metrics.horizontalAdvance(QStringLiteral("0000")) + 16;
    const int prompt = metrics.horizontalAdvance(QString(16, QLatin1Char('x'))) + 16;
    for (int i = 1; i <= AtfFileProperties::Lines; ++i) {
        LineControls& line = m_lines[size_t(i)];
        line.txtMinLen->setMaximumWidth(number);
        line.txtMaxLen->setMaximumWidth(number);
        line.txtFormType->setMinimumWidth(widest(names.FormTypeName, QString()));
        line.txtPrompt->setMinimumWidth(prompt);
        line.txtInputSource->setMinimumWidth(widest(names.InputSourceName, QString()));
        // One digit is added to each action name before measuring, which leaves room for a field
        // number from 1 to 8 behind it.
        line.txtLookupField->setMinimumWidth(widest(names.LookupActionName, QStringLiteral("8")));
    }
    // Spare width goes to form type, prompt, input source and lookup field in the ratio 2 to 3 to
    // 1 to 2. The remaining columns have no stretch and get none of it.
    grid->setColumnStretch(1, 2);
    grid->setColumnStretch(2, 3);
    grid->setColumnStretch(3, 1);
    grid->setColumnStretch(6, 2);
    auto* layout = new QVBoxLayout(page);
    layout->addLayout(top);
    layout->addLayout(grid);
    layout->addStretch();
    return page;
}

// Builds the lookups page in the same way as the forms page, with the delimiter group beside the
// general boxes and one table row for each field. It too is handed over without a parent.
QWidget* frmAtfFileProperties::makeLookupsTab()
{
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("tabLookups"));
    auto* top = new QGridLayout;
    m_lblLookupID = label(QStringLiteral("lblLookupID"), page);
    m_cboLookupID = named(new QComboBox(page), QStringLiteral("cboLookupID"));
    m_lblLookupID->setBuddy(m_cboLookupID);
    top->addWidget(m_lblLookupID, 0, 0);
    top->addWidget(m_cboLookupID, 0, 1);
    // Like the helper of the forms page, but with a single pair in each row, always in columns 0
    // and 1.
    const auto pair = [&](QLabel*& l, const char* labelName, QLineEdit*& box, const char* boxName, int row) {
        l = label(QString::fromLatin1(labelName), page);
        box = readOnlyBox(QString::fromLatin1(boxName), page);
        l->setBuddy(box);
        top->addWidget(l, row, 0);
        top->addWidget(box, row, 1);
    };
    pair(m_lblLookupName, "lblLookupName", m_txtLookupName, "txtLookupName", 1);
    pair(m_lblFieldNo, "lblFieldNo", m_txtFieldNo, "txtFieldNo", 2);
    pair(m_lblDate, "lblDate", m_txtDate, "txtDate", 3);
    pair(m_lblTime, "lblTime", m_txtTime, "txtTime", 4);

    auto* famField = named(new QGroupBox(page), QStringLiteral("famField"));
    m_lblfamField = label(QStringLiteral("lblfamField"), famField);
    // This pair is numbered from 0, in the object names and in the array, unlike the lines and
    // fields, which start at 1.
    m_optField[0] = shownOption(indexed("optField", 0), famField);
    m_optField[1] = shownOption(indexed("optField", 1), famField);
    m_lblDelimiter = label(QStringLiteral("lblDelimiter"), famField);
    m_txtDelimiter = readOnlyBox(QStringLiteral("txtDelimiter"), famField);
    m_lblDelimiter->setBuddy(m_txtDelimiter);
    auto* fieldLayout = new QGridLayout(famField);
    fieldLayout->addWidget(m_lblfamField, 0, 0, 1, 2);
    fieldLayout->addWidget(m_optField[0], 1, 0, 1, 2);
    fieldLayout->addWidget(m_optField[1], 2, 0, 1, 2);
    fieldLayout->addWidget(m_lblDelimiter, 3, 0);
    fieldLayout->addWidget(m_txtDelimiter, 3, 1);
    // Spans the five rows 0 to 4, from the lookup choice down to the time box, so one more row on
    // the left needs a larger span here.
    top->addWidget(famField, 0, 2, 5, 1);

    auto* grid = new QGridLayout;
    // As on the forms page, the order here must match the names below and the row array of the
    // field table.
    QLabel** headings[] = {&m_lblField, &m_lblLookupType, &m_lblFieldName, &m_lblLength, &m_lblKeyField};
    const char* headingNames[] = {"lblField", "lblLookupType", "lblFieldName", "lblLength", "lblKeyField"};
    for (int c = 0; c < 5; ++c) {
        *headings[c] = label(QString::fromLatin1(headingNames[c]), page);
        grid->addWidget(*headings[c], 0, c);
    }
    for (int i = 1; i <= AtfFileProperties::Fields; ++i) {
        FieldControls& field = m_fields[size_t(i)];
        field.lblFields = label(indexed("lblFields", i), page);
        field.txtLookupType = readOnlyBox(indexed("txtLookupType", i), page);
        field.txtFieldName = readOnlyBox(indexed("txtFieldName", i), page);
        field.txtLength = readOnlyBox(indexed("txtLength", i), page);
        // All key field buttons have the page as parent, so automatic exclusion would bind them
        // into one group; shownOption turns it off.
        field.optKeyField = shownOption(indexed("optKeyField", i), page);
        QWidget* row[] = {field.lblFields, field.txtLookupType, field.txtFieldName, field.txtLength, field.optKeyField};
        for (int c = 0; c < 5; ++c)
            grid->addWidget(row[c], i, c);
    }
    grid->setColumnStretch(2, 2);
    auto* layout = new QVBoxLayout(page);
    layout->addLayout(top);
    layout->addLayout(grid);
    layout->addStretch();
    return page;
}

// Sets the texts that stay the same while the dialog is open, and fills the two combo boxes. It
// runs once, from the constructor, after both tabs are built; the values that change with the
// selection belong to refresh.
void frmAtfFileProperties::InitialCaption()
{
    const AtfFileProperties& m = m_model;
    setWindowTitle(m.caption);
    caption(m_lblfamATF, m.lblfamATF);
    caption(m_lblATFname, m.lblATFname);
    caption(m_lblATFversion, m.lblATFversion);
    // The box itself carries no caption, so it takes the text of its label as the name a screen
    // reader says.
    m_txtATFname->setAccessibleName(m.lblATFname);
    m_txtATFversion->setAccessibleName(m.lblATFversion);
    m_cmdOK->setText(mnemonicText(m.cmdOK));
    m_cmdOK->setAccessibleName(m.cmdOK.caption);
    // Qt reads an ampersand in a tab title or button text as the mark of a shortcut key. An
    // accessible name has no such rule and takes the caption as it is.
    m_sstATF->setTabText(0, plainText(m.tabCaption[0]));
    m_sstATF->setTabText(1, plainText(m.tabCaption[1]));
    m_sstATF->setAccessibleName(m.caption);

    // The label helper set the format to plain text. This label gets a text with an accelerator
    // from mnemonicText and goes back to automatic detection before the text is set.
    m_lblFormID->setTextFormat(Qt::AutoText);
    m_lblFormID->setText(mnemonicText(m.lblFormID));
    m_lblFormID->setAccessibleName(m.lblFormID.caption);
    m_cboFormID->setAccessibleName(m.lblFormID.caption);
    // Each label stands beside its own text, so the order of the entries is free. The pointers are
    // copied here, which is why every label must exist by now.
    const std::pair<QLabel*, QString> captions[] = {{m_lblFont, m.lblFont},
                                                    {m_lblEsc, m.lblEsc},
                                                    {m_lblNext, m.lblNext},
                                                    {m_lblLookupFile, m.lblLookupFile},
                                                    {m_lblNoMatch, m.lblNoMatch},
                                                    {m_lblLine, m.lblLine},
                                                    {m_lblFormType, m.lblFormType},
                                                    {m_lblPrompt, m.lblPrompt},
                                                    {m_lblInput, m.lblInput},
                                                    {m_lblMinLen, m.lblMinLen},
                                                    {m_lblMaxLen, m.lblMaxLen},
                                                    {m_lblLookupField, m.lblLookupField},
                                                    {m_lblProperties, m.lblProperties},
                                                    {m_lblLookupName, m.lblLookupName},
                                                    {m_lblFieldNo, m.lblFieldNo},
                                                    {m_lblfamField, m.lblfamField},
                                                    {m_lblDelimiter, m.lblDelimiter},
                                                    {m_lblDate, m.lblDate},
                                                    {m_lblTime, m.lblTime},
                                                    {m_lblField, m.lblField},
                                                    {m_lblLookupType, m.lblLookupType},
                                                    {m_lblFieldName, m.lblFieldName},
                                                    {m_lblLength, m.lblLength},
                                                    {m_lblKeyField, m.lblKeyField}};
    for (const auto& [l, text] : captions)
        caption(l, text);
    // Only boxes that appear once are listed; those of the table rows get a name with their row
    // further down.
    const std::pair<QLineEdit*, QString> boxes[] = {{m_txtFont, m.lblFont},       {m_txtEsc, m.lblEsc},
                                                    {m_txtNext, m.lblNext},       {m_txtLookupFile, m.lblLookupFile},
                                                    {m_txtNoMatch, m.lblNoMatch}, {m_txtLookupName, m.lblLookupName},
                                                    {m_txtFieldNo, m.lblFieldNo}, {m_txtDelimiter, m.lblDelimiter},
                                                    {m_txtDate, m.lblDate},       {m_txtTime, m.lblTime}};
    for (const auto& [box, text] : boxes)
        box->setAccessibleName(text);

    // Clearing the list and adding the first item both change the current index. The box is
    // silenced for that, because m_drawing is not set in this method.
    m_cboFormID->blockSignals(true);
    m_cboFormID->clear();
    m_cboFormID->addItems(m.cboFormID);
    m_cboFormID->blockSignals(false);
    for (int i = 1; i <= AtfFileProperties::Lines; ++i) {
        const LineControls& line = m_lines[size_t(i)];
        // The row caption is added to the heading, so that equal boxes can be told apart by ear:
        // with heading Prompt and row caption 3 the box is called Prompt 3.
        const QString row = QLatin1Char(' ') + m.lines[size_t(i)].lblLines;
        caption(line.lblLines, m.lines[size_t(i)].lblLines);
        line.txtFormType->setAccessibleName(m.lblFormType + row);
        line.txtPrompt->setAccessibleName(m.lblPrompt + row);
        line.txtInputSource->setAccessibleName(m.lblInput + row);
        line.txtMinLen->setAccessibleName(m.lblMinLen + row);
        line.txtMaxLen->setAccessibleName(m.lblMaxLen + row);
        line.txtLookupField->setAccessibleName(m.lblLookupField + row);
        line.cmdMore->setText(plainText(m.cmdMoreCaption));
        line.cmdMore->setAccessibleName(m.cmdMoreCaption + row);
    }

    m_lblLookupID->setTextFormat(Qt::AutoText);
    m_lblLookupID->setText(mnemonicText(m.lblLookupID));
    m_lblLookupID->setAccessibleName(m.lblLookupID.caption);
    m_cboLookupID->setAccessibleName(m.lblLookupID.caption);
    // Silenced for the same reason as the form list above.
    m_cboLookupID->blockSignals(true);
    m_cboLookupID->clear();
    m_cboLookupID->addItems(m.cboLookupID);
    m_cboLookupID->blockSignals(false);
    for (int k = 0; k < 2; ++k) {
        m_optField[size_t(k)]->setText(plainText(m.optFieldCaption[size_t(k)]));
        m_optField[size_t(k)]->setAccessibleName(m.optFieldCaption[size_t(k)]);
    }
    for (int i = 1; i <= AtfFileProperties::Fields; ++i) {
        const FieldControls& field = m_fields[size_t(i)];
        const QString row = QLatin1Char(' ') + m.fields[size_t(i)].lblFields;
        caption(field.lblFields, m.fields[size_t(i)].lblFields);
        field.txtLookupType->setAccessibleName(m.lblLookupType + row);
        field.txtFieldName->setAccessibleName(m.lblFieldName + row);
        field.txtLength->setAccessibleName(m.lblLength + row);
        field.optKeyField->setAccessibleName(m.lblKeyField + row);
    }
}

// Copies the whole state of the model into the controls, both tabs included, whichever of them is
// in front. It reads the model and never changes it, so it can be called after any action.
void frmAtfFileProperties::refresh()
{
    const AtfFileProperties& m = m_model;
    // Setting the indexes below emits the same signals as a choice by the user. Without the flag,
    // the handlers would pass them to the model and call refresh again from inside itself.
    m_drawing = true;
    draw(m_txtATFname, m.txtATFname);
    draw(m_txtATFversion, m.txtATFversion);
    m_sstATF->setVisible(m.sstATFVisible);
    m_sstATF->setTabVisible(0, m.tabVisible[0]);
    m_sstATF->setTabVisible(1, m.tabVisible[1]);
    // Comes after the visibility, because hiding the current tab makes Qt move to another one;
    // setting the index last brings back the tab the model names.
    m_sstATF->setCurrentIndex(m.tab);

    // Needs the items InitialCaption has added, as an index the list does not have would leave
    // nothing selected.
    m_cboFormID->setCurrentIndex(m.formIndex);
    draw(m_txtFont, m.txtFont);
    draw(m_txtEsc, m.txtEsc);
    draw(m_txtNext, m.txtNext);
    draw(m_txtLookupFile, m.txtLookupFile);
    draw(m_txtNoMatch, m.txtNoMatch);
    for (int i = 1; i <= AtfFileProperties::Lines; ++i) {
        const LineControls& w = m_lines[size_t(i)];
        const AtfFileProperties::FormLine& line = m.lines[size_t(i)];
        draw(w.txtFormType, line.txtFormType);
        draw(w.txtPrompt, line.txtPrompt);
        draw(w.txtInputSource, line.txtInputSource);
        draw(w.txtMinLen, line.txtMinLen);
        draw(w.txtMaxLen, line.txtMaxLen);
        draw(w.txtLookupField, line.txtLookupField);
        // The button has no text that changes, so only its enabled state follows the model.
        w.cmdMore->setEnabled(line.cmdMoreEnabled);
    }

    m_cboLookupID->setCurrentIndex(m.lookupIndex);
    draw(m_txtLookupName, m.txtLookupName);
    draw(m_txtFieldNo, m.txtFieldNo);
    for (int k = 0; k < 2; ++k) {
        // Checked and enabled are set separately, so a button can show its choice while it is
        // greyed out. The setChecked call does not emit clicked and so starts no new redraw.
        m_optField[size_t(k)]->setChecked(m.optField[size_t(k)]);
        m_optField[size_t(k)]->setEnabled(m.optFieldEnabled[size_t(k)]);
    }
    // The label is greyed by a flag of its own, as draw handles only the box.
    m_lblDelimiter->setEnabled(m.lblDelimiterEnabled);
    draw(m_txtDelimiter, m.txtDelimiter);
    draw(m_txtDate, m.txtDate);
    draw(m_txtTime, m.txtTime);
    for (int i = 1; i <= AtfFileProperties::Fields; ++i) {
        const FieldControls& w = m_fields[size_t(i)];
        const AtfFileProperties::LookupField& field = m.fields[size_t(i)];
        draw(w.txtLookupType, field.txtLookupType);
        draw(w.txtFieldName, field.txtFieldName);
        draw(w.txtLength, field.txtLength);
        w.optKeyField->setChecked(field.optKeyField);
        w.optKeyField->setEnabled(field.optKeyFieldEnabled);
    }
    // Cleared only at the end, after the last control is set; a return added above would leave the
    // lists and tabs deaf to the user.
    m_drawing = false;
}

// Moves the focus to the list of the tab just opened, as the model's focus field names it. With
// any other value the focus stays where it is. Call it after selectTab.
void frmAtfFileProperties::focusAfterTabChange()
{
    if (m_model.focus == AtfFileProperties::Focus::cboFormID)
        m_cboFormID->setFocus();
    else if (m_model.focus == AtfFileProperties::Focus::cboLookupID)
        m_cboLookupID->setFocus();
}
