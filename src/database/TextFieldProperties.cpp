/*
 * Holds the state and rules of the text export dialog apart from its widgets. Form_Load fills the
 * lists and proposes a layout from the lookups' delimiters, the click and type methods record the
 * user's entries, and cmdOK_Click checks these and stores them in the shared settings. A refused
 * entry leaves the dialog open, with focus naming the field to correct.
 */
#include "database/TextFieldProperties.h"

#include "reading/LeadingNumber.h"
#include "shell/ResourceText.h"
#include "template/Records.h"

void TextFieldProperties::InitialCaption()
{
    lblFrame1 = RT(318);
    optFieldCaption[0] = GetAccelerator(RT(319));
    optFieldCaption[1] = GetAccelerator(RT(320));
    lblDelimiter = RT(321);
    chkDelSpaceCaption = GetAccelerator(RT(322));
    cmdOKCaption = GetAccelerator(RT(323));
    cmdCancelCaption = GetAccelerator(RT(324));
}

void TextFieldProperties::Form_Load()
{
    InitialCaption();
    cboFixed = {RT(325), RT(326), RT(327), RT(328)};
    selectFixed(0);

    cboDelimiter.clear();
    int last = 0;
    for (int n = 1; n <= qMin(m_records.atf.LookupQuantity, 3); ++n) {
        const int delimiter = m_records.lookup[n].FieldDelimiter;
        // Zero means no delimiter and is passed over. Comparing with the last one added drops
        // neighbours only: 44, 0, 44 gives a single 44.
        if (delimiter != 0 && delimiter != last) {
            cboDelimiter.append(QString::number(delimiter));
            last = delimiter;
        }
    }
    // With three entries the first and third can still be equal: 44, 59, 44 becomes 44, 59.
    if (cboDelimiter.size() == 3 && cboDelimiter.at(2) == cboDelimiter.at(0))
        cboDelimiter.removeAt(2);

    TextExportSettings& settings = m_settings;
    if (!cboDelimiter.isEmpty()) {
        optField = 1;
        cboFixedEnabled = false;
        cboDelimiterText = cboDelimiter.first();
        // The proposal goes into the settings right away, before OK is pressed.
        settings.TextExportTrimSpaces = 0;
        settings.TextExportDelimiter = cboDelimiterText.toInt();
    } else {
        optField = 0;
        chkDelSpaceEnabled = false;
        cboDelimiter.append(QStringLiteral("44"));
        cboDelimiterText = cboDelimiter.first();
        cboDelimiterEnabled = false;
        settings.TextExportAlignment = 0;
        settings.TextExportDelimiter = 0;
    }
}

void TextFieldProperties::optField_Click(int index)
{
    optField = index == 1 ? 1 : 0;
    const bool delimited = optField == 1;
    cboFixedEnabled = !delimited;
    cboDelimiterEnabled = delimited;
    lblDelimiterEnabled = delimited;
    chkDelSpaceEnabled = delimited;
}

void TextFieldProperties::selectFixed(int index)
{
    // An index outside the list becomes -1, for which value() below returns an empty text.
    cboFixedIndex = index >= 0 && index < cboFixed.size() ? index : -1;
    cboFixedText = cboFixed.value(cboFixedIndex);
}

void TextFieldProperties::typeFixed(const QString& text)
{
    cboFixedText = text;
    // indexOf gives -1 for a text not in the list, and cmdOK_Click refuses that.
    cboFixedIndex = int(cboFixed.indexOf(text));
}

void TextFieldProperties::typeDelimiter(const QString& text)
{
    cboDelimiterText = text;
}

bool TextFieldProperties::cmdOK_Click()
{
    focus = Focus::None;
    TextExportSettings& settings = m_settings;
    if (optField == 0) {
        if (cboFixedIndex < 0) {
            m_dialogs.warning(caption, RT(329) + RT(199));
            focus = Focus::cboFixed;
            return false;
        }
        settings.TextExportDelimiter = 0;
        settings.TextExportAlignment = cboFixedIndex;
    } else {
        const double code = leadingNumber(cboDelimiterText);
        if (code < 0 || code > 255) {
            m_dialogs.warning(caption, RT(330) + RT(199) + RT(331));
            focus = Focus::cboDelimiter;
            return false;
        }
        // An empty entry names no character at all.
        bool digits = !cboDelimiterText.isEmpty();
        // Only plain digits pass, so signs, blanks and fractions such as "4.5" are refused and
        // int(code) below has no fraction to drop.
        for (QChar c : std::as_const(cboDelimiterText))
            digits = digits && c >= QLatin1Char('0') && c <= QLatin1Char('9');
        if (!digits) {
            m_dialogs.warning(caption, RT(330) + RT(199) + RT(213));
            focus = Focus::cboDelimiter;
            return false;
        }
        // The alignment keeps its former value, as the delimited layout doesn't read it.
        settings.TextExportDelimiter = int(code);
        settings.TextExportTrimSpaces = chkDelSpace ? 1 : 0;
    }
    closed = true;
    accepted = true;
    return true;
}

void TextFieldProperties::cmdCancel_Click()
{
    closed = true;
    accepted = false;
}
