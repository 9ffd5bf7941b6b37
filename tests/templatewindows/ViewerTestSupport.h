/*
 * Builds template files for tests, opens them through the program's own loader, and flattens the
 * viewer's models into maps that can be compared. The results of form() and lookup() go into
 * ulv(), and load() writes that template to disk and opens it. On the other side, the controls()
 * overloads turn a model into control names with text and enabled state, and greyed() reduces such
 * a map to the names of the disabled controls.
 */
#pragma once

// Templates for the viewer tests, and the viewer's controls by name so that a model and a window
// can be compared control by control.

#include "UlvWriter.h"
#include "app/OpenTemplateCommand.h"
#include "support/TestSupport.h"
#include "template/AtfFileProperties.h"
#include "template/OpenTemplate.h"

#include <QMap>
#include <QMetaType>
#include <QTest>

#include <initializer_list>

namespace ViewerTest {

// A form whose line l has the type types[l - 1]; lines of types 1..6 are bound to lookup field l.
inline Ulv::Form form(std::initializer_list<int> types, int font = 0, int lookupFileCode = 0)
{
    Ulv::Form f;
    f.font = font;
    f.lookupFileCode = lookupFileCode;
    int l = 0;
    int lastInput = 0;
    for (int type : types) {
        // The list must not be longer than f.lines, since the index is not checked here.
        Ulv::Line& line = f.lines[size_t(l++)];
        line.type = type;
        // l was already raised above, so it is the one-based line number here. Types {1, 7, 3}
        // give the codes 1, 0, 3; a lookupFileCode of 3 or more leaves every line unbound.
        line.fieldCode = type >= 1 && type <= 6 && lookupFileCode < 3 ? l : 0;
        line.prompt = "Line " + QByteArray::number(l);
        if ((type >= 1 && type <= 5) || type == 9)
            lastInput = l;
    }
    // Type 6 is bound to a field but does not count as input here: {1, 6} gives 1. With no input
    // line at all, the last line is 8.
    f.lastLine = lastInput != 0 ? lastInput : 8;
    return f;
}

inline Ulv::Lookup lookup(int fieldNo, int delimiter = 0, int key = 1)
{
    Ulv::Lookup p;
    p.fieldNo = fieldNo;
    // Callers count keys from 1, the stored code from 0, so the default key is stored as 0.
    p.keyCode = key - 1;
    p.fieldDelimiter = delimiter;
    for (int f = 0; f < fieldNo; ++f)
        p.fields[size_t(f)] = {"Field " + QByteArray::number(f + 1), 6, 0};
    return p;
}

// The template with every form and lookup given; lookup n is lookups[n - 1].
inline Ulv::Template ulv(std::initializer_list<Ulv::Form> forms, std::initializer_list<Ulv::Lookup> lookups)
{
    // Forms and lookups that are not given keep their default-constructed state.
    Ulv::Template t;
    int n = 0;
    for (const Ulv::Form& f : forms)
        t.forms[size_t(n++)] = f;
    n = 0;
    for (const Ulv::Lookup& p : lookups)
        t.lookups[size_t(n++)] = p;
    return t;
}

// Writes and opens the template as the program opens one; false when the loader refused it.
inline bool load(TestProgram& program, const Ulv::Template& t)
{
    program.writeFile(QStringLiteral("t.ulv"), Ulv::write(t));
    // The result is tested only for being empty and then dropped.
    return !openTemplateFile(program.run(), program.path(QStringLiteral("t.ulv"))).isEmpty();
}

inline QString indexed(const char* name, int i)
{
    return QString::fromLatin1(name) + QLatin1Char('(') + QString::number(i) + QLatin1Char(')');
}

// The names name(first) .. name(last).
inline QStringList range(const char* name, int first, int last)
{
    // Both ends are included; a first above last gives an empty list.
    QStringList names;
    for (int i = first; i <= last; ++i)
        names << indexed(name, i);
    return names;
}

// Every control of the viewer whose text or state a template decides, by its name. Option buttons
// and buttons carry "1" as text when selected.
inline QMap<QString, ViewerBox> controls(const AtfFileProperties& v)
{
    // Inserting under an existing name replaces the entry, so each control needs a name of its
    // own.
    QMap<QString, ViewerBox> c;
    c.insert(QStringLiteral("txtATFname"), v.txtATFname);
    c.insert(QStringLiteral("txtATFversion"), v.txtATFversion);
    c.insert(QStringLiteral("txtFont"), v.txtFont);
    c.insert(QStringLiteral("txtEsc"), v.txtEsc);
    c.insert(QStringLiteral("txtNext"), v.txtNext);
    c.insert(QStringLiteral("txtLookupFile"), v.txtLookupFile);
    c.insert(QStringLiteral("txtNoMatch"), v.txtNoMatch);
    // Lines are counted from 1, so element 0 of v.lines is left out.
    for (int i = 1; i <= AtfFileProperties::Lines; ++i) {
        const AtfFileProperties::FormLine& line = v.lines[size_t(i)];
        c.insert(indexed("txtFormType", i), line.txtFormType);
        c.insert(indexed("txtPrompt", i), line.txtPrompt);
        c.insert(indexed("txtInputSource", i), line.txtInputSource);
        c.insert(indexed("txtMinLen", i), line.txtMinLen);
        c.insert(indexed("txtMaxLen", i), line.txtMaxLen);
        c.insert(indexed("txtLookupField", i), line.txtLookupField);
        // Only the enabled state counts for this button, so its text stays empty.
        c.insert(indexed("cmdMore", i), {QString(), line.cmdMoreEnabled});
    }
    c.insert(QStringLiteral("txtLookupName"), v.txtLookupName);
    c.insert(QStringLiteral("txtFieldNo"), v.txtFieldNo);
    // Unlike the lines and fields, these two are counted from 0: optField(0) and optField(1).
    for (int k = 0; k < 2; ++k)
        c.insert(indexed("optField", k),
                 {v.optField[size_t(k)] ? QStringLiteral("1") : QString(), v.optFieldEnabled[size_t(k)]});
    c.insert(QStringLiteral("lblDelimiter"), {QString(), v.lblDelimiterEnabled});
    c.insert(QStringLiteral("txtDelimiter"), v.txtDelimiter);
    c.insert(QStringLiteral("txtDate"), v.txtDate);
    c.insert(QStringLiteral("txtTime"), v.txtTime);
    for (int i = 1; i <= AtfFileProperties::Fields; ++i) {
        const AtfFileProperties::LookupField& row = v.fields[size_t(i)];
        c.insert(indexed("txtLookupType", i), row.txtLookupType);
        c.insert(indexed("txtFieldName", i), row.txtFieldName);
        c.insert(indexed("txtLength", i), row.txtLength);
        c.insert(indexed("optKeyField", i),
                 {row.optKeyField ? QStringLiteral("1") : QString(), row.optKeyFieldEnabled});
    }
    return c;
}

inline QMap<QString, ViewerBox> controls(const AtfFilePropertiesMore& m)
{
    const auto tick = [](const ViewerCheck& c) {
        return ViewerBox{c.checked ? QStringLiteral("1") : QString(), c.enabled};
    };
    QMap<QString, ViewerBox> c;
    c.insert(QStringLiteral("chkInitialize"), tick(m.chkInitialize));
    c.insert(QStringLiteral("txtInitialize"), m.txtInitialize);
    c.insert(QStringLiteral("chkPrefix"), tick(m.chkPrefix));
    c.insert(QStringLiteral("txtPrefix"), m.txtPrefix);
    c.insert(QStringLiteral("chkSuffix"), tick(m.chkSuffix));
    c.insert(QStringLiteral("txtSuffix"), m.txtSuffix);
    c.insert(QStringLiteral("chkExtractBarcode"), tick(m.chkExtractBarcode));
    c.insert(QStringLiteral("lblBarcodeStart"), {QString(), m.lblBarcodeStartEnabled});
    c.insert(QStringLiteral("txtBarcodeStart"), m.txtBarcodeStart);
    c.insert(QStringLiteral("lblBarcodeLength"), {QString(), m.lblBarcodeLengthEnabled});
    c.insert(QStringLiteral("txtBarcodeLength"), m.txtBarcodeLength);
    c.insert(QStringLiteral("chkLeading"), tick(m.chkLeading));
    c.insert(QStringLiteral("txtLeading"), m.txtLeading);
    c.insert(QStringLiteral("chkAutoEnter"), tick(m.chkAutoEnter));
    return c;
}

// Overload resolution picks the matching controls(), so a further model needs only an overload of
// its own.
template <typename Model>
QStringList greyed(const Model& model)
{
    QStringList names;
    const QMap<QString, ViewerBox> c = controls(model);
    for (auto it = c.cbegin(); it != c.cend(); ++it) {
        if (!it->enabled)
            names << it.key();
    }
    // The order is by text, not by number: txtPrompt(10) comes before txtPrompt(2). An expected
    // list put together with range() must be sorted before it is compared.
    names.sort();
    return names;
}

} // namespace ViewerTest

// Lets these types be columns of a data-driven test and be read back with QFETCH. The macro has to
// stand outside the namespace.
Q_DECLARE_METATYPE(Ulv::Template)
Q_DECLARE_METATYPE(Ulv::Line)
